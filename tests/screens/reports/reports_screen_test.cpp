// The reports tab over the dev service: what it asks for, what it shows for
// an answer, a refusal or no connection, the filters and overlapping fetches.
#include "offline/sync_engine.h"
#include "screens/long_records.h"
#include "screens/reports/reports_screen.h"
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/workspace_home_screen.h"
#include "state/workspace_scope.h"
#include "support/focus_chain.h"
#include "support/menus.h"
#include "utils/async.h"
#include "widgets/entry_title.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <mutex>

using namespace corvane;
using namespace corvane::test;

namespace {

// The route every report fetch is matched against; the tests answer, fault and count requests
// under this one pattern.
constexpr const char *kReports = "GET /workspaces/{w}/reports";

// Turns milliseconds since the epoch into the UTC calendar date in ISO form, so a range built from
// the model's clock matches what a report body names; 0 gives "1970-01-01".
std::string dateOf(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date().toString(Qt::ISODate).toStdString();
}

class ReportsTest : public ScreensTest {
protected:
    // ScreensTest timings that these tests move out of the way.
    ReportsTest()
    {
        // Both are set to an hour, well past any wait in these tests, so work on those timings
        // does not come due while a test counts report requests.
        timings.periodic = 3600s;
        timings.debounce = 3600s;
    }

    // A report of the range with one project row of the seconds.
    static std::string reportBody(const std::string &from, const std::string &to, std::int64_t seconds,
                                  const std::string &name = "Website")
    {
        // The figures follow from the seconds at a rate of 45. For example, 5400 seconds gives
        // total_hours 1.5 and total_cost 67.5, which the first test reads back as "1h 30m" and
        // "£67.50".
        Json row = {{"project_id", 1},
                    {"project_name", name},
                    {"project_color", "#2563EB"},
                    {"total_hours", seconds / 3600.0},
                    {"hourly_rate", 45},
                    {"total_cost", 45.0 * seconds / 3600},
                    {"total_seconds", seconds},
                    {"billing_type", "hourly"}};
        // The entry rows start empty; withEntries and the long-text test push rows into this
        // array.
        Json body = {{"projectRows", Json::array({row})}, {"entryRows", Json::array()}, {"from", from}, {"to", to}};
        return body.dump();
    }

    // The report with `count` one-hour entry rows ("Entry 0", "Entry 1", ...) added.
    static std::string withEntries(const std::string &report, int count)
    {
        // Entry i gets id i + 1 and the description "Entry i". The rows are otherwise alike, so
        // the long-report test can check their order by description alone.
        Json body = Json::parse(report);
        for (int i = 0; i < count; ++i)
            body["entryRows"].push_back(entryRow(i + 1, "Website", "Ann Smith", "Entry " + std::to_string(i)));
        return body.dump();
    }

    // An hour's entry of the report's project on Tuesday 5 March.
    static Json entryRow(int id, const std::string &project, const std::string &user, const std::string &description)
    {
        // The date, times, project id and rate are fixed. Only the id and the three names vary, so
        // a test can swap in long names without touching the rest.
        return {{"id", id},
                {"date", "2024-03-05"},
                {"project_id", 1},
                {"project_name", project},
                {"project_color", "#2563EB"},
                {"user_name", user},
                {"description", description},
                {"started_at", "2024-03-05T09:00:00Z"},
                {"ended_at", "2024-03-05T10:00:00Z"},
                {"hours", 1},
                {"hourly_rate", 45},
                {"cost", 45}};
    }

    // Every report request answers with the body.
    void answer(std::string body)
    {
        // The body is captured by value, so it outlives the call. The request and path values are
        // ignored, and every report request, whatever its query, gets a 200 with the same body.
        service->setHandler(kReports, [body](const dev::LoggedRequest &, const std::vector<std::string> &) {
            return dev::Reply::json(200, body);
        });
    }

    // Ann's home on the reports tab, its first fetch done.
    ReportsScreen *reports(std::function<void()> beforeTab = {})
    {
        // Ann is signed in and the workspace list is shown at 560 x 820 before waiting for the
        // home's scope to finish loading.
        signedInAuth();
        list = show(std::make_unique<WorkspaceListScreen>(*auth, opener()), QSize(560, 820));
        EXPECT_TRUE(
            waitUntil([&] { return list->home() && list->home()->scope() && !list->home()->scope()->loading(); }));
        // The wait lasts until the sync engine is ready and idle, so its start-up work is done
        // before the tab is opened and the report requests are the only ones counted.
        if (list->session()) {
            SyncEngine &engine = list->session()->engineFor(ws);
            EXPECT_TRUE(waitUntil([&] { return engine.ready() && !engine.isRunning(); }));
        }
        // The hook runs after the home is loaded but before the tab exists. A test that stops the
        // service here makes the tab's first fetch meet no connection.
        if (beforeTab)
            beforeTab();
        list->home()->selectTab(WorkspaceHomeScreen::reports);
        auto *screen = list->home()->findChild<ReportsScreen *>();
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a pointer.
        EXPECT_TRUE(screen);
        if (screen) {
            // A screen that never leaves loading fails here, and is still returned.
            EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
        }
        return screen;
    }

    // Picks the menu item of the pill by its text.
    static void choose(ReportsScreen *screen, const QString &pill, const QString &item)
    {
        // A missing or disabled pill fails here. An ASSERT only leaves this helper, so the
        // caller's following wait then fails as well.
        auto *button = find<ReportFilterPill>(screen, pill);
        ASSERT_TRUE(button) << pill.toStdString();
        ASSERT_TRUE(button->isEnabled()) << pill.toStdString();
        button->click();
        ASSERT_TRUE(button->shownMenu());
        // The match is on the action's raw text, so a name holding "&" must be given as Qt stores
        // it in a menu, with the "&" doubled.
        for (QAction *action : button->shownMenu()->actions()) {
            if (action->text() == item) {
                action->trigger();
                // The menu is closed after the trigger so that no popup is left open for the next
                // step.
                button->shownMenu()->close();
                return;
            }
        }
        // The item was not found, and the menu is still open.
        FAIL() << "no item " << item.toStdString() << " on " << pill.toStdString();
    }

    // Set by reports(); it stays null in a test that has not called it.
    WorkspaceListScreen *list = nullptr;
};

TEST_F(ReportsTest, TheFirstFetchNamesNoRangeAndTheButtonShowsTheServicesRange)
{
    answer(reportBody("2024-03-04", "2024-03-10", 5400));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // Exactly one report request: the tab's first fetch, with no second one from the filters or
    // the range button.
    const auto asked = requestsOf(kReports);
    ASSERT_EQ(asked.size(), 1u);
    // The first fetch sends no query at all, so the service picks the range; the button and
    // from()/to() then take it from the answer.
    EXPECT_FALSE(asked[0].hasQuery) << asked[0].rawQuery;
    EXPECT_EQ(find<QPushButton>(screen, QStringLiteral("reportRange"))->text(),
              QStringLiteral("4 Mar 2024 – 10 Mar 2024"));
    EXPECT_EQ(screen->from(), QDate(2024, 3, 4));
    EXPECT_EQ(screen->to(), QDate(2024, 3, 10));
    // 5400 seconds is 1 hour 30 minutes, and the billable figure is 45 × 1.5 = 67.50.
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("1h 30m"));
    EXPECT_EQ(textOf(screen, QStringLiteral("reportBillable")), QStringLiteral("£67.50"));
    // The entries are all synced, so no unsynced notice is built.
    EXPECT_FALSE(find<QWidget>(screen, QStringLiteral("reportUnsynced")));

    // A picked range is asked for next, with the filters kept.
    screen->setRange(QDate(2024, 2, 1), QDate(2024, 2, 29));
    // A second request, and the screen idle again, means the new range's fetch has answered.
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kReports).size() == 2 && !screen->loading(); }));
    // Dates go in ISO form, from before to; no filter parameters are sent while every filter is on
    // "All".
    EXPECT_EQ(requestsOf(kReports)[1].rawQuery, "from=2024-02-01&to=2024-02-29");
}

// Tab walks the filters, the range and the summary as they read and stops at
// nothing that shows no ring; Enter on a filter opens its menu.
TEST_F(ReportsTest, TabWalksTheFiltersAndTheSummaryInReadingOrder)
{
    // The app theme is loaded so that focus rings are drawn as in the app; the round is judged by
    // what shows a ring.
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    answer(reportBody("2024-03-04", "2024-03-10", 5400));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    auto *pill = find<ReportFilterPill>(screen, QStringLiteral("reportProjectFilter"));
    ASSERT_TRUE(pill);
    WorkspaceHomeScreen *home = list->home();
    // The tab round is collected by tabbing from the sync status chip back around to it.
    const QStringList round = tabRound(find<QWidget>(home, QStringLiteral("syncStatusChip")));
    for (const QString &name : round)
        EXPECT_FALSE(name.startsWith(QStringLiteral("QScrollArea"))) << "a stop that shows nothing";
    // Only the relative order of these names is checked; other stops may sit between them.
    expectInOrder(round, {"syncStatusChip", "tab_reports", "moreButton", "reportRange", "reportProjectFilter",
                          "reportTagFilter"});
    EXPECT_NO_FATAL_FAILURE(expectTabRound(home, round));

    // The pill gets tab focus, as a keyboard user would give it, before Return is pressed.
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pill->shownMenu() && pill->shownMenu()->isVisible(); }));
    // The menu is closed so the test leaves no popup behind.
    pill->shownMenu()->close();
}

TEST_F(ReportsTest, TimeWaitingToSyncInTheRangeIsNamedAboveTheSummary)
{
    // The range runs from seven days before now to one day after, so the entry made three hours
    // ago falls inside it.
    const std::int64_t now = model.now();
    // The service reports 0 seconds, so any time the screen names as unsynced can only come from
    // the local store.
    answer(reportBody(dateOf(now - 7 * 86'400'000), dateOf(now + 86'400'000), 0));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // 1h 05m recorded on this computer and not sent yet.
    LocalStore &store = list->session()->store();
    (void)await(store.createEntry(ws, TimeEntryFields{}
                                          .withDescription(QStringLiteral("Offline work"))
                                          .withProjectId(model.record(website)["id"].get<std::int64_t>())
                                          .withStartedAt(Instant::fromMs(now - 3 * 3'600'000))
                                          .withEndedAt(Instant::fromMs(now - 3 * 3'600'000 + 65 * 60'000))));
    // The report is fetched again after the local entry exists, so the screen recounts what waits
    // to sync.
    spawn(screen->load());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->unsyncedSeconds() > 0; }));
    // 65 minutes is 3900 seconds: the entry runs from now − 3h to 65 minutes later.
    EXPECT_EQ(screen->unsyncedSeconds(), 65 * 60);
    EXPECT_EQ(textOf(screen, QStringLiteral("reportUnsynced")),
              QStringLiteral("Doesn't include 1h 05m waiting to sync."));
}

// The failure card's texts.
QStringList failureTexts(ReportsScreen *screen)
{
    // An empty list both when no failure card exists and when its labels are all blank.
    QStringList texts;
    if (auto *failure = find<QWidget>(screen, QStringLiteral("reportsFailure"))) {
        for (QLabel *l : failure->findChildren<QLabel *>()) {
            // Blank labels are skipped, so only visible wording is compared, in findChildren
            // order.
            if (!l->text().isEmpty())
                texts << l->text();
        }
    }
    return texts;
}

TEST_F(ReportsTest, WithoutAConnectionTheFirstFetchShowsTheOfflineCardAndTryAgainRecovers)
{
    // The service is stopped before the tab opens, so the very first fetch has no connection.
    ReportsScreen *screen = reports([&] { service->stop(); });
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->offline());
    EXPECT_EQ(failureTexts(screen),
              QStringList({QStringLiteral("Reports need a connection"),
                           QStringLiteral("Your time is saved on this computer and syncs when you're back online. "
                                          "Can't reach Corvane. Check your connection and try again.")}));

    // With the service back, "Try again" alone must bring the report.
    startService();
    answer(reportBody("2024-03-04", "2024-03-10", 60));
    find<QPushButton>(screen, QStringLiteral("reportsTryAgain"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->report(); }));
    EXPECT_FALSE(find<QWidget>(screen, QStringLiteral("reportsFailure")));
    EXPECT_FALSE(screen->offline());
    // 60 seconds shows as "1m".
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("1m"));

    // A failed reload keeps the report on screen, with no message.
    service->fault(kReports, 2, dev::Reply::json(500, R"({"message":"Broken","code":"server"})"));
    spawn(screen->load());
    ASSERT_TRUE(waitUntil([&] { return requestsOf(kReports).size() == 2 && !screen->loading(); }));
    // The service's message is kept in error(), yet no card replaces a report that is already
    // shown.
    EXPECT_EQ(screen->error(), std::optional(QStringLiteral("Broken")));
    EXPECT_TRUE(failureTexts(screen).isEmpty());
    // The earlier figures stay.
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("1m"));
}

TEST_F(ReportsTest, ARefusalOfTheFirstFetchShowsTheServicesMessage)
{
    // A 403 on the first fetch; the body's message is what the card shows.
    service->fault(kReports, 1, dev::Reply::json(403, R"({"message":"Reports are for owners.","code":"forbidden"})"));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // A refusal is not counted as being offline.
    EXPECT_FALSE(screen->offline());
    EXPECT_EQ(failureTexts(screen),
              QStringList({QStringLiteral("Couldn't load report"), QStringLiteral("Reports are for owners.")}));
}

TEST_F(ReportsTest, FilterChoicesKeepOrClearTheOtherFiltersAsTheyShould)
{
    // A task under the website project, a second project and a tag, so that each filter has
    // something to pick.
    const std::string design = model.addTask(website, "Design");
    const std::string other = model.addProject(ws, "Other", 0);
    const std::string urgent = model.addTag(ws, "Urgent");
    // The model is keyed by uuid, while queries carry the service's numeric ids, so each uuid is
    // mapped to its id.
    const auto idOf = [&](const std::string &uuid) { return model.record(uuid)["id"].get<std::int64_t>(); };
    answer(reportBody("2024-03-04", "2024-03-10", 60));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);

    // Without a project the task pill is off.
    auto *taskPill = find<ReportFilterPill>(screen, QStringLiteral("reportTaskFilter"));
    EXPECT_FALSE(taskPill->isEnabled());
    EXPECT_EQ(taskPill->text(), QStringLiteral("All tasks"));
    // The tooltip says why the pill is off.
    EXPECT_EQ(taskPill->toolTip(), QStringLiteral("Choose a project to filter by task"));

    const auto lastQuery = [&] { return requestsOf(kReports).back().rawQuery; };
    // The count starts at 1 for the first fetch done in reports(); each step expects exactly one
    // more request.
    std::size_t asked = 1;
    const auto step = [&](const QString &pill, const QString &item) {
        choose(screen, pill, item);
        ++asked;
        // Waiting for that exact count shows that each choice sends one fetch, neither none nor
        // two.
        ASSERT_TRUE(waitUntil([&] { return requestsOf(kReports).size() == asked && !screen->loading(); }));
    };
    // The query keeps the order range, project, task, tag, whatever order the filters were picked
    // in.
    const std::string range = "from=2024-03-04&to=2024-03-10";
    const std::string w = "&project_id=" + std::to_string(idOf(website));
    const std::string t = "&task_id=" + std::to_string(idOf(design));
    const std::string g = "&tag_id=" + std::to_string(idOf(urgent));

    step(QStringLiteral("reportTagFilter"), QStringLiteral("Urgent"));
    EXPECT_EQ(lastQuery(), range + g);
    step(QStringLiteral("reportProjectFilter"), QStringLiteral("Website"));
    EXPECT_EQ(lastQuery(), range + w + g);
    // The task menu lists the project's tasks only once the scope has loaded them, so Design is
    // not there before this.
    ASSERT_TRUE(waitUntil([&] { return list->home()->scope()->hasLoadedTasks(idOf(website)); }));
    step(QStringLiteral("reportTaskFilter"), QStringLiteral("Design"));
    EXPECT_EQ(lastQuery(), range + w + t + g);
    EXPECT_EQ(find<ReportFilterPill>(screen, QStringLiteral("reportTaskFilter"))->text(), QStringLiteral("Design"));
    EXPECT_TRUE(find<ReportFilterPill>(screen, QStringLiteral("reportTaskFilter"))->isActive());
    // Another project drops the task and keeps the tag.
    step(QStringLiteral("reportProjectFilter"), QStringLiteral("Other"));
    // The task id is gone from the query because Design belongs to Website, not to Other.
    EXPECT_EQ(lastQuery(), range + "&project_id=" + std::to_string(idOf(other)) + g);
    step(QStringLiteral("reportTagFilter"), QStringLiteral("All tags"));
    EXPECT_EQ(lastQuery(), range + "&project_id=" + std::to_string(idOf(other)));
    step(QStringLiteral("reportProjectFilter"), QStringLiteral("All projects"));
    // With every filter back on "All", the query is the range alone.
    EXPECT_EQ(lastQuery(), range);
    EXPECT_EQ(find<ReportFilterPill>(screen, QStringLiteral("reportProjectFilter"))->text(),
              QStringLiteral("All projects"));
}

TEST_F(ReportsTest, ARefreshOfTheWorkspaceKeepsTheScrollPlace)
{
    // 30 entry rows make the page tall enough to scroll.
    answer(withEntries(reportBody("2024-03-04", "2024-03-10", 36000), 30));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    auto *area = find<QScrollArea>(screen, QStringLiteral("reportsScroll"));
    QScrollBar *bar = area->verticalScrollBar();
    // Wait for a maximum past 600, so the value set next is not clamped.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 600; }));
    bar->setValue(600);
    // The page widget is kept, so a rebuild can be told apart from an update in place.
    const QWidget *built = area->widget();
    // Nothing the page names from changed (the sync status, say): it stays as built.
    emit list->home()->scope()->changed();
    // Two rounds of events, so that work the signal queued, and anything it queues in turn, has
    // run before checking.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(area->widget(), built);
    EXPECT_EQ(bar->value(), 600);
    // A project renamed on another device comes with a sync: rebuilt in the same place.
    ASSERT_TRUE(model.editRecord(website, {{"name", "Web shop"}}));
    // The sync brings the renamed project, and the page is rebuilt from it.
    spawn(list->session()->engineFor(ws).syncNow());
    ASSERT_TRUE(waitUntil([&] { return area->widget() != built; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Rebuilt, yet scrolled to 600 as before.
    EXPECT_EQ(bar->value(), 600);
}

// The descriptions of the entry rows built so far, top to bottom.
QStringList entryRowTexts(ReportsScreen *screen)
{
    QStringList texts;
    // Rows without an EntryTitle add nothing, so the list holds descriptions only.
    for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("reportEntryRow"))) {
        if (auto *title = row->findChild<EntryTitle *>())
            texts << title->text();
    }
    return texts;
}

// A long report builds the rows near the view, the rest as they scroll into
// it, in the report's order; the figures count every row from the start.
TEST_F(ReportsTest, ALongReportBuildsItsEntryRowsAsTheyComeIntoView)
{
    // 200 one-hour rows against 200 hours in the summary.
    answer(withEntries(reportBody("2024-03-04", "2024-03-10", 200 * 3600), 200));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->report()->entryRows.size(), 200u);
    // The total comes from the report's figures, not from the rows built, so it is complete before
    // any scrolling.
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("200h 00m"));
    QCoreApplication::processEvents();
    const QStringList first = entryRowTexts(screen);
    ASSERT_FALSE(first.isEmpty());
    // Fewer than 60 rows are built at first, against 200 in the report.
    EXPECT_LT(first.size(), 60);
    EXPECT_EQ(first.front(), QStringLiteral("Entry 0"));

    QScrollBar *bar = find<QScrollArea>(screen, QStringLiteral("reportsScroll"))->verticalScrollBar();
    // Each poll scrolls to the bottom again, since the maximum grows as more rows are built.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return entryRowTexts(screen).size() == 200;
    }));
    const QStringList all = entryRowTexts(screen);
    // Row i must read "Entry i": the rows are built in the report's order, with none skipped or
    // repeated.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], QStringLiteral("Entry %1").arg(i));
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("200h 00m"));
}

// Leaving the tab gives what its rows held back to the system, as loads do.
TEST_F(ReportsTest, LeavingTheTabGivesItsMemoryBack)
{
    answer(withEntries(reportBody("2024-03-04", "2024-03-10", 40 * 3600), 40));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    WorkspaceScope *scope = list->home()->scope();
    int released = 0;
    // A zero delay and a counter, so each release shows up at once as a count.
    scope->setMemoryRelease(0ms, [&released] { ++released; });
    // A release still due from the home's load comes now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The count is reset after the pending release, so only the one from leaving the tab is
    // counted.
    released = 0;
    list->home()->selectTab(WorkspaceHomeScreen::timeTracker);
    // Leaving the tab destroys the reports screen.
    EXPECT_FALSE(list->home()->findChild<ReportsScreen *>());
    // Exactly one release, and no more.
    EXPECT_TRUE(waitUntil([&] { return released == 1; }, 5s));
}

TEST_F(ReportsTest, AnOlderSlowerAnswerNeverReplacesANewerOne)
{
    // The fetch for January is slow; the one asked for after it is quick.
    service->setHandler(kReports, [](const dev::LoggedRequest &request, const std::vector<std::string> &) {
        // Only the January query is slowed, by 800 ms before its reply starts; every other query
        // answers at once.
        if (request.rawQuery.find("from=2024-01-01") != std::string::npos) {
            dev::Reply slow = dev::Reply::json(200, reportBody("2024-01-01", "2024-01-31", 60, "Old"));
            slow.delayBeforeHead = 800ms;
            return slow;
        }
        return dev::Reply::json(200, reportBody("2024-03-04", "2024-03-10", 7200, "New"));
    });
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // Counts fetch endings, so the test waits for both fetches, including the slow one.
    QSignalSpy ended(screen, &ReportsScreen::fetchEnded);
    // January is asked for first and March straight after, so the January answer arrives last.
    screen->setRange(QDate(2024, 1, 1), QDate(2024, 1, 31));
    screen->setRange(QDate(2024, 3, 4), QDate(2024, 3, 10));
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }));
    EXPECT_FALSE(screen->loading());
    ASSERT_TRUE(screen->report());
    // The late January answer ("Old") is dropped; the March one ("New") stays.
    EXPECT_EQ(screen->report()->projectRows.at(0).projectName, QStringLiteral("New"));
    EXPECT_EQ(screen->from(), QDate(2024, 3, 4));
    // 7200 seconds shows as "2h 00m".
    EXPECT_EQ(textOf(screen, QStringLiteral("reportTotalTime")), QStringLiteral("2h 00m"));
}

// With 500 projects the project filter's menu stays on the screen in one
// column and scrolls: the keys and the wheel reach the last project, which is
// then picked; names show in it as typed, "&" too.
TEST_F(ReportsTest, TheProjectFilterOfAWholeCatalogueScrollsOnTheScreenAndShowsNamesAsTyped)
{
    // Names with markup, a single "&" and a doubled "&&", which must show exactly as typed, not as
    // rich text or shortcut markers.
    const QStringList typed{QStringLiteral("<b>html</b> & \"quotes\""), QStringLiteral("R&D"), QStringLiteral("&&Co")};
    for (const QString &name : typed)
        model.addProject(ws, name.toStdString());
    // The 499 added here join the catalogue's existing projects. The 501 actions checked below are
    // "All projects" and then 500 projects.
    for (int i = 1; i <= 496; ++i)
        model.addProject(ws, "Project " + std::to_string(1000 + i));
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    answer(reportBody("2024-03-04", "2024-03-10", 60));
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // The pill is looked up each time rather than held, and the menu is returned only once it is
    // visible.
    const auto openMenu = [&] {
        auto *pill = find<ReportFilterPill>(screen, QStringLiteral("reportProjectFilter"));
        pill->click();
        QMenu *menu = pill->shownMenu();
        EXPECT_TRUE(menu && waitUntil([&] { return menu->isVisible(); }));
        return menu;
    };

    QMenu *menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 501) << "all projects, then each";
    expectNamesShownAsTyped(menu, typed);
    expectMenuOnScreen(menu);
    ASSERT_TRUE(wheelToLastEntry(menu));
    expectKeysReachEveryEntry(menu);
    // The last entry's text as the menu shows it, for comparison with the pill after picking.
    const QString last = shownMenuText(menu->actions().back()->text());
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return find<ReportFilterPill>(screen, QStringLiteral("reportProjectFilter"))->text() == last; }));
    // A name on the pill marks no shortcut either.
    ReportsScreen *shown = list->home()->findChild<ReportsScreen *>();
    // "R&&D" is how a menu holds the name R&D, since Qt reads a single "&" as a shortcut marker.
    choose(shown, QStringLiteral("reportProjectFilter"), QStringLiteral("R&&D"));
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    auto *pill = find<ReportFilterPill>(shown, QStringLiteral("reportProjectFilter"));
    // The pill shows the single "&" as typed.
    ASSERT_TRUE(waitUntil([&] { return pill && pill->text() == QStringLiteral("R&D"); }));
    // An "&" on the pill must not give it a keyboard shortcut.
    EXPECT_TRUE(pill->shortcut().isEmpty()) << pill->shortcut().toString().toStdString();
}

// A report of a project and a task named in 10,000 characters and an entry
// described in 200,000: its rows, the filter pills and the project filter's
// menu lay out no more of them than they show.
TEST_F(ReportsTest, LongTextsAreMeasuredNoFurtherThanTheyShow)
{
    // LongRecords puts its long project and task into the model under the workspace.
    const LongRecords records(model, ws);
    const std::string name = LongRecords::name.toStdString();
    // The same long name serves as the project, the task and the user, so every pill and row meets
    // it.
    Json body = Json::parse(reportBody("2024-03-04", "2024-03-10", 3600, name));
    Json row = entryRow(1, name, name, LongRecords::description.toStdString());
    // The entry's task name is added here, on top of what entryRow gives.
    row["task_name"] = name;
    body["entryRows"].push_back(row);
    answer(body.dump());
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    ReportsScreen *screen = reports();
    ASSERT_TRUE(screen);
    // Checks that each label in the rows lays out no more text than it shows.
    expectShownTextsBounded(screen);
    auto *pill = find<ReportFilterPill>(screen, QStringLiteral("reportProjectFilter"));
    pill->click();
    ASSERT_TRUE(pill->shownMenu());
    expectMenuTextsBounded(pill->shownMenu());
    // Closed so that no popup outlives the test.
    pill->shownMenu()->close();
}

} // namespace
