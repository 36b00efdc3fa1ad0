// Renders the time tracker tab, the time entry dialog and the overlap prompt
// at 560 x 820 to PNG files, to be looked at: into $CORVANE_SCREENSHOT_DIR when
// set (see scripts/screenshots), else into a temporary folder.
#include "screens/entry/overlap_prompt.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "screens/long_records.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/tracker/time_entries_list.h"
#include "screens/tracker/timer_screen.h"
#include "screens/tracker_fixture.h"
#include "support/focus_chain.h"
#include "support/storage_faults.h"
#include "utils/async.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

class TrackerScreenshots : public TrackerTest {
protected:
    void save(QWidget *widget, const QString &name, QColor expected) const { shots.save(widget, name, expected); }

    ScreenshotFolder shots;
};

QCoro::Task<> ask(QWidget *context, std::vector<TimeEntry> entries)
{
    co_await confirmOverlap(context, std::move(entries));
}

TEST_F(TrackerScreenshots, TheTabTheDialogAndTheOverlapPrompt)
{
    signedInAuth();
    const std::string docs = model.addProject(ws, "Documentation for the client portal", 30);
    model.addTag(ws, "Billable", "#16A34A");
    const struct {
        int day, hour, minute, minutes;
        const std::string *project;
        const char *description;
    } week[] = {
        {7, 8, 30, 95, &website, "Fix the checkout layout on small screens"},
        {7, 10, 15, 40, &docs, "Review"},
        {6, 9, 0, 180, &website, "Sprint planning and estimates for the next release of the site"},
        {6, 13, 30, 75, &docs, ""},
        {5, 14, 0, 120, &website, "Design review"},
        {4, 9, 30, 60, &docs, "Onboarding notes"},
    };
    for (const auto &e : week) {
        const std::int64_t start = london(2024, 3, e.day, e.hour, e.minute);
        const std::optional<std::string> description = *e.description ? std::optional<std::string>(e.description)
                                                                      : std::nullopt;
        model.addEntry(ws, user, *e.project, start, start + e.minutes * kMinute, description);
    }
    model.addEntry(ws, user, website, now - 3725 * kSecond, std::nullopt, "Write the release notes");

    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] {
        return list->home() && list->home()->scope() && !list->home()->scope()->loading() &&
               list->home()->scope()->runningTimer();
    }));
    WorkspaceHomeScreen *home = list->home();
    home->selectTab(WorkspaceHomeScreen::timeTracker);
    ASSERT_TRUE(waitUntil([&] { return home->findChild<TimerScreen *>(); }));
    save(list, QStringLiteral("tracker_tab_560x820"), QColor(0x0F, 0x17, 0x2A));

    WorkspaceScope &scope = *home->scope();
    const TimeEntry edited = scope.timeEntries()->at(1);
    spawn(openTimeEntryForm(home, scope, clock(), edited));
    ModalDialog *form = shownDialog(QStringLiteral("timeEntryForm"));
    ASSERT_TRUE(form);
    save(list, QStringLiteral("tracker_dialog_560x820"), QColor(0xC2, 0x41, 0x0C));

    // Four entries of the loaded list, the running one among them.
    const std::vector<TimeEntry> overlapping(scope.timeEntries()->begin(), scope.timeEntries()->begin() + 4);
    spawn(ask(form, overlapping));
    ModalDialog *prompt = shownDialog(QStringLiteral("overlapDialog"));
    ASSERT_TRUE(prompt);
    save(list, QStringLiteral("tracker_overlap_560x820"), QColor(0xC2, 0x41, 0x0C));
    prompt->dismiss();
    form->dismiss();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    windows.clear();
    await(SessionCloser::instance().allClosed());
}

// The focus ring as the keys walk the tab: on the card's Task chip, on the
// Start button, on a row and on its continue button.
TEST_F(TrackerScreenshots, TheFocusRingOnTheCardAndARow)
{
    signedInAuth();
    model.addEntry(ws, user, website, london(2024, 3, 7, 9, 0), london(2024, 3, 7, 10, 30), "Design review");
    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
    ASSERT_TRUE(waitUntil([&] { return list->findChild<QWidget *>(QStringLiteral("timerAction")) != nullptr; }));
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    const QColor ring = colour(colours::focus);
    const std::pair<const char *, int> stops[] = {{"keys_card_task_560x820", 2},
                                                  {"keys_card_start_560x820", 3},
                                                  {"keys_row_560x820", 1},
                                                  {"keys_row_continue_560x820", 1}};
    find<QWidget>(list, QStringLiteral("timerDescription"))->setFocus(Qt::TabFocusReason);
    for (const auto &[name, presses] : stops) {
        focusWalk(presses);
        save(list, QString::fromLatin1(name), ring);
    }
    windows.clear();
    await(SessionCloser::instance().allClosed());
}

// A busy day of 500 entries scrolled to its middle: the rows built there as
// the list came down, the day's header above them totalling the whole day.
TEST_F(TrackerScreenshots, ABusyDayScrolledToItsMiddle)
{
    signedInAuth();
    model.seedEntries(ws, user, website, 500, london(2024, 3, 7, 0, 0), 60 * kSecond, 80 * kSecond);
    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
    TimerScreen *screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = list->home()->findChild<TimerScreen *>()) != nullptr; }));
    QScrollBar *bar = screen->findChild<QScrollArea *>()->verticalScrollBar();
    while (screen->entriesList()->shownRows() < 255) {
        const int before = screen->entriesList()->shownRows();
        bar->setValue(bar->maximum());
        ASSERT_TRUE(waitUntil([&] { return screen->entriesList()->shownRows() > before; }));
    }
    // The last rows built at the foot of the window: the next batch comes below them.
    bar->setValue(bar->maximum() - bar->pageStep() / 2);
    save(list, QStringLiteral("tracker_busy_day_middle_560x820"), colour(colours::border));
    windows.clear();
    await(SessionCloser::instance().allClosed());
}

// A Stop that the full disk refused: the timer still runs, with the reason
// below the card. The disk is a small tmpfs, which needs root to mount.
TEST_F(TrackerScreenshots, AStopOnAFullDisk)
{
    SmallDisk disk(dir.path(), 4 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    signedInAuth();
    model.addEntry(ws, user, website, now - 2 * kHour, now - kHour, "Fix the checkout layout on small screens");
    model.addEntry(ws, user, website, now - 3725 * kSecond, std::nullopt, "Write the release notes");
    auto *list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] {
        return list->home() && list->home()->scope() && !list->home()->scope()->loading() &&
               list->home()->scope()->runningTimer() && list->session()->engineFor(ws).ready();
    }));
    auto *screen = list->home()->findChild<TimerScreen *>();
    ASSERT_TRUE(screen);
    disk.fill();
    spawn(screen->toggleTimer());
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && screen->error(); }));
    EXPECT_TRUE(list->home()->scope()->runningTimer());
    save(list, QStringLiteral("tracker_stop_disk_full_560x820"), QColor(0xB9, 0x1C, 0x1C));
    windows.clear();
    await(SessionCloser::instance().allClosed());
}

// The tab with an entry described in 200,000 characters and names of 10,000,
// and the card's project menu over 500 projects, one named with markup and "&".
TEST_F(TrackerScreenshots, LongTextsAndTheProjectMenuOfAWholeCatalogue)
{
    const LongRecords records(model, ws);
    records.addEntry(model, ws, user, now - 2 * kHour, now - kHour);
    model.addEntry(ws, user, website, now - 4 * kHour, now - 3 * kHour, "Design review");
    model.addProject(ws, "<b>html</b> & \"quotes\"");
    for (int i = 1; i <= 497; ++i)
        model.addProject(ws, "Project " + std::to_string(1000 + i));
    loadScope(Mode::offline);
    auto *screen = show(std::make_unique<TimerScreen>(*scope, clock()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return screen->entriesList()->shownRows() == 2; }));
    save(screen, QStringLiteral("tracker_long_texts_560x820"), QColor(0x0F, 0x17, 0x2A));

    find<QAbstractButton>(screen, QStringLiteral("projectButton"))->click();
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    save(menu, QStringLiteral("tracker_project_menu_500_top"), QColor(0x0F, 0x17, 0x2A));
    QTest::keyClick(menu, Qt::Key_End);
    save(menu, QStringLiteral("tracker_project_menu_500_end"), QColor(0x0F, 0x17, 0x2A));
    menu->close();
}

} // namespace
