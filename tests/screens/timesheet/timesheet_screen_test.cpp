/*
 * Drives the timesheet tab against the dev service through the shared fixture, whose clock stands
 * at Wednesday 16 December 2026, 12:00 in London, so the tab opens on the week of 14–20 Dec. The
 * tests check week navigation, the remembered view, copying last week's rows, the order the keys
 * take through the tab and its dialogs, sideways scrolling of the narrow grid, the calendar's day
 * buttons, the user's zone against the computer's, and the bounded layout of very long texts.
 * TimesheetScreenTest opens each tab through openTab and keeps it in tab for the weekLabel and
 * click helpers.
 */
#include "screens/long_records.h"
#include "screens/screenshot_folder.h"
#include "screens/timesheet/calendar/week_calendar.h"
#include "screens/timesheet/grid_dialogs.h"
#include "screens/timesheet/timesheet_screen.h"
#include "screens/timesheet/week_grid.h"
#include "support/drop_down.h"
#include "support/focus_chain.h"
#include "theme/theme.h"
#include "timesheet_fixture.h"
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

class TimesheetScreenTest : public TimesheetTest {
protected:
    // The scope is built once by openScope and shared by every tab opened in a test. EXPECT rather
    // than ASSERT lets a load that never ends record a failure while still returning the tab.
    TimesheetScreen *openTab(QSize size = QSize(1280, 800))
    {
        tab = showView(std::make_unique<TimesheetScreen>(openScope(), prefs, clock(), editors()), size);
        EXPECT_TRUE(waitUntil([&] { return !tab->loading(); }));
        return tab;
    }

    // Compares the label's accessible name, not its shown text; the expected strings use an en
    // dash between the days.
    QString weekLabel() const { return find<QLabel>(tab, QStringLiteral("weekLabel"))->accessibleName(); }
    void click(const char *name) { QTest::mouseClick(find<QAbstractButton>(tab, QLatin1String(name)), Qt::LeftButton); }

    // Overwritten by each openTab; earlier windows stay open until windows is cleared.
    TimesheetScreen *tab = nullptr;
};

TEST_F(TimesheetScreenTest, WeekNavigationCrossesMonthsAndYears)
{
    openTab();
    EXPECT_EQ(weekLabel(), QStringLiteral("14–20 Dec 2026"));
    EXPECT_FALSE(find<QPushButton>(tab, QStringLiteral("thisWeek"))->isEnabled());

    // Two weeks back from 14 Dec is 30 Nov, so the label spans two months and names the year once.
    click("previousWeek");
    click("previousWeek");
    EXPECT_EQ(weekLabel(), QStringLiteral("30 Nov – 6 Dec 2026"));
    EXPECT_EQ(tab->day(), at(2026, 11, 30)); // another week selects its Monday
    EXPECT_TRUE(find<QPushButton>(tab, QStringLiteral("thisWeek"))->isEnabled());

    // Returning to the current week selects today, 16 Dec, not its Monday.
    click("thisWeek");
    EXPECT_EQ(weekLabel(), QStringLiteral("14–20 Dec 2026"));
    EXPECT_EQ(tab->day(), at(2026, 12, 16)); // the current week selects today
    // Two weeks on from 14 Dec is 28 Dec, so the label crosses into 2027 and names both years.
    click("nextWeek");
    click("nextWeek");
    EXPECT_EQ(weekLabel(), QStringLiteral("28 Dec 2026 – 3 Jan 2027"));

    // Each week is loaded when shown.
    ASSERT_TRUE(waitUntil([&] { return !tab->loading(); }));
    // Passes when any request for entries asked from midnight of 28 Dec, taken in the user's zone
    // through iso.
    bool asked = false;
    for (const auto &r : requestsOf("GET /workspaces/{w}/time-entries")) {
        for (const auto &[k, v] : r.query)
            asked = asked || (k == "from" && v == iso(at(2026, 12, 28)));
    }
    EXPECT_TRUE(asked);
}

// The gap between the label and each arrow must be 6 pixels at both widths.
TEST_F(TimesheetScreenTest, TheWeekArrowsStayBesideTheLabelAtEveryWidth)
{
    for (const QSize size : {QSize(560, 820), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        openTab(size);
        QCoreApplication::processEvents();
        const QRect previous = find<QWidget>(tab, QStringLiteral("previousWeek"))->geometry();
        auto *labelWidget = find<QLabel>(tab, QStringLiteral("weekLabel"));
        const QRect label = labelWidget->geometry();
        const QRect next = find<QWidget>(tab, QStringLiteral("nextWeek"))->geometry();
        // The label is no wider than its text, and the arrows sit at its ends.
        EXPECT_LE(label.width(), labelWidget->sizeHint().width());
        // QRect::right() is left + width - 1, hence the extra 1: an arrow ending at x 99 and a
        // label starting at x 106 give 106 - 99 - 1 = 6.
        EXPECT_EQ(label.left() - previous.right() - 1, 6);
        EXPECT_EQ(next.left() - label.right() - 1, 6);
    }
}

TEST_F(TimesheetScreenTest, TheViewIsRememberedAndAnythingElseIsTheGrid)
{
    // Only the exact lowercase "calendar" chooses the calendar; a missing value, another case or
    // an unknown word gives the week grid.
    const std::pair<std::optional<const char *>, TimesheetView> cases[] = {
        {"calendar", TimesheetView::calendar},
        {std::nullopt, TimesheetView::week},
        {"Calendar", TimesheetView::week},
        {"month", TimesheetView::week},
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or("(none)"));
        if (stored)
            await(prefs->setString(TimesheetScreen::viewPreference, QString::fromUtf8(*stored)));
        else
            await(prefs->remove(TimesheetScreen::viewPreference));
        openTab();
        // Waits until the view matches instead of reading it once after opening.
        ASSERT_TRUE(waitUntil([&] { return tab->view() == expected; }));
        // Exactly one of the two views exists at a time.
        EXPECT_EQ(tab->calendar() != nullptr, expected == TimesheetView::calendar);
        EXPECT_EQ(tab->grid() != nullptr, expected == TimesheetView::week);
        // Closes this case's window before the next case opens its own tab.
        windows.clear();
    }
    // Switching by the buttons writes the preference each way.
    openTab();
    click("viewCalendar");
    EXPECT_EQ(tab->view(), TimesheetView::calendar);
    ASSERT_TRUE(tab->calendar());
    EXPECT_EQ(await(prefs->getString(TimesheetScreen::viewPreference)), QStringLiteral("calendar"));
    click("viewWeek");
    EXPECT_EQ(await(prefs->getString(TimesheetScreen::viewPreference)), QStringLiteral("week"));
}

// Last Tuesday has three entries on website, one of them with the Design task, and one on Old,
// which is then completed; the copy is expected to give two rows, and Old gives none.
TEST_F(TimesheetScreenTest, CopyingLastWeekAddsOneRowPerProjectAndTask)
{
    const WallClock lastTue = at(2026, 12, 8);
    const std::string design = model.addTask(website, "Design");
    const std::string old = model.addProject(ws, "Old");
    model.addEntry(ws, user, website, ms(lastTue.addMinutes(540)), ms(lastTue.addMinutes(600)));
    model.addEntry(ws, user, website, ms(lastTue.addMinutes(660)), ms(lastTue.addMinutes(700)));
    const std::string withTask =
        model.addEntry(ws, user, website, ms(lastTue.addMinutes(800)), ms(lastTue.addMinutes(860)));
    model.editRecord(withTask, Json{{"task_uuid", design}});
    model.addEntry(ws, user, old, ms(lastTue.addMinutes(900)), ms(lastTue.addMinutes(960)));
    model.editRecord(old, Json{{"status", "completed"}});
    openTab();

    // Each pass waits for the same count of two, so a second copy that added duplicates would fail
    // here.
    for (int i = 0; i < 2; ++i) { // the second copy adds nothing more
        click("gridCopyLastWeek");
        ASSERT_TRUE(waitUntil([&] { return tab->extraRows(monday).size() == 2; }));
    }
    const auto rows = tab->extraRows(monday);
    // One row carries the task and the other does not.
    EXPECT_EQ(rows[0].taskId.has_value() + rows[1].taskId.has_value(), 1);
    ASSERT_EQ(tab->grid()->rows().size(), 2u);
    EXPECT_EQ(tab->grid()->rows()[0].key.taskName, std::nullopt); // no task first
    EXPECT_EQ(tab->grid()->rows()[1].key.taskName, QStringLiteral("Design"));

    // The rows belong to their week: not shown in the next, back again after.
    click("nextWeek");
    // The copied rows belong to 14 Dec's week, so the next week starts empty.
    EXPECT_TRUE(tab->grid()->rows().empty());
    // From 21 Dec, last week is 14–20 Dec, which holds copied rows but no entries, so nothing is
    // copied and a notice is shown.
    click("gridCopyLastWeek");
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("No time last week to copy."); }));
    EXPECT_TRUE(tab->extraRows(addWeeks(monday, 1)).empty());
    click("previousWeek");
    EXPECT_EQ(tab->grid()->rows().size(), 2u);

    // Adding a row that is there already changes nothing.
    tab->addRow(rows[0]);
    EXPECT_EQ(tab->extraRows(monday).size(), 2u);
}

// The tab under the keys: the week's arrows and the view switch, then the
// grid's cells day by day (a row added after the first build too), then Add
// row and Copy; Tab leaves the last cell and Shift+Tab the first. The
// calendar's canvas follows the switch, after the day arrows in the day view.
TEST_F(TimesheetScreenTest, TabWalksTheHeaderTheCellsAndTheButtonsAsTheyRead)
{
    const WallClock lastTue = at(2026, 12, 8);
    // A single entry last Tuesday, copied, gives one row of seven empty cells added after the grid
    // was first built.
    model.addEntry(ws, user, website, ms(lastTue.addMinutes(540)), ms(lastTue.addMinutes(600)));
    openTab();
    click("gridCopyLastWeek");
    ASSERT_TRUE(waitUntil([&] { return tab->grid()->rows().size() == 1; }));
    QStringList cells;
    for (int d = 0; d < 7; ++d)
        cells << focusName(tab->grid()->cell(0, d));
    // thisWeek is left out: it is disabled in the current week and takes no focus.
    const QStringList header{"previousWeek", "nextWeek", "viewWeek", "viewCalendar"};
    const QStringList round = tabRound(find<QWidget>(tab, QStringLiteral("previousWeek")), 40);
    EXPECT_EQ(round.join(QStringLiteral(", ")).toStdString(),
              (header + cells + QStringList{"gridAddRow", "gridCopyLastWeek"})
                  .join(QStringLiteral(", "))
                  .toStdString());
    expectEachMetOnce(tab, round);
    // Shift+Tab from Monday's cell goes back to the view switch.
    tab->grid()->cell(0, 0)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusWalk(1, true), QStringList{"viewCalendar"});

    // In the wide calendar the whole week shows, and the canvas follows the switch directly.
    click("viewCalendar");
    ASSERT_TRUE(waitUntil([&] { return tab->calendar() && tab->calendar()->isVisible(); }));
    const QStringList weekRound = tabRound(find<QWidget>(tab, QStringLiteral("previousWeek")), 40);
    EXPECT_EQ(weekRound.join(QStringLiteral(", ")).toStdString(),
              (header + QStringList{"calendarCanvas"}).join(QStringLiteral(", ")).toStdString());
    // At 560 wide the calendar shows a single day, and its day arrows join the round before the
    // canvas.
    tab->resize(560, 820);
    ASSERT_TRUE(waitUntil([&] {
        auto *day = tab->findChild<QWidget *>(QStringLiteral("calendarPreviousDay"));
        return day && day->isVisible();
    }));
    const QStringList calendarRound = tabRound(find<QWidget>(tab, QStringLiteral("previousWeek")), 40);
    EXPECT_EQ(calendarRound.join(QStringLiteral(", ")).toStdString(),
              (header + QStringList{"calendarPreviousDay", "calendarNextDay", "calendarCanvas"})
                  .join(QStringLiteral(", "))
                  .toStdString());
    expectEachMetOnce(tab, calendarRound);
}

// In the narrow window the days scroll sideways: each cell the keys reach,
// by Tab, Shift+Tab or the arrows, is scrolled fully into sight, ring and all.
TEST_F(TimesheetScreenTest, TheKeysBringTheirCellIntoSight)
{
    // One entry on Monday from 9:00 to 10:00 gives the single row.
    model.addEntry(ws, user, website, ms(monday.addMinutes(540)), ms(monday.addMinutes(600)));
    openTab(QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return tab->grid()->rows().size() == 1; }));
    QWidget *window = tab->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *days = find<QScrollArea>(tab, QStringLiteral("gridDaysScroll"));
    // True only when the whole cell lies within the viewport; a cell partly cut off counts as out
    // of sight.
    const auto inSight = [&](int day) {
        GridCell *cell = tab->grid()->cell(0, day);
        const QRect shown(cell->mapTo(days->viewport(), QPoint(0, 0)), cell->size());
        return days->viewport()->rect().contains(shown);
    };
    // At 560 wide Sunday must start out of sight, or the test proves nothing about scrolling.
    ASSERT_FALSE(inSight(6)) << "the window is too wide to scroll";
    GridCell *friday = tab->grid()->cell(0, 4);
    QTest::mouseClick(friday, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return friday->field()->hasFocus(); }));
    // Typing 1 into Friday's cell later shows as one hour, checked after the steps.
    QTest::keyClicks(friday->field(), QStringLiteral("1"));
    // Tab reaches Saturday and Sunday, Shift+Tab returns to Saturday, the left arrow walks back to
    // Monday and the right arrow ends on Tuesday.
    const struct {
        Qt::Key key;
        int day;
    } steps[] = {{Qt::Key_Tab, 5},  {Qt::Key_Tab, 6},  {Qt::Key_Backtab, 5}, {Qt::Key_Left, 4}, {Qt::Key_Left, 3},
                 {Qt::Key_Left, 2}, {Qt::Key_Left, 1}, {Qt::Key_Left, 0},    {Qt::Key_Right, 1}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.day);
        // The cell selects its text on the next turn, which lets the arrows leave it.
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), step.key);
        ASSERT_TRUE(tab->grid()->cell(0, step.day)->field()->hasFocus());
        EXPECT_TRUE(inSight(step.day));
    }
    // Friday's typed value is saved once the keys leave it, shown as 1h 00m.
    EXPECT_TRUE(waitUntil([&] { return tab->grid()->cell(0, 4)->shown() == QStringLiteral("1h 00m"); }));

    // Scrolled away with the keys still on Tuesday: the keys coming back with
    // the window or from a popup leave the grid where it is; Tab brings it back.
    QScrollBar *sideways = days->horizontalScrollBar();
    // Only a Tab focus scrolls Tuesday back into sight; focus returning with the window or from a
    // popup leaves the scroll where it was.
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::TabFocusReason}) {
        SCOPED_TRACE(reason);
        // Scrolled fully right, Tuesday is out of sight before each reason is tried.
        sideways->setValue(sideways->maximum());
        ASSERT_FALSE(inSight(1));
        // The focus-in event is sent straight to Tuesday's field, so only its reason differs
        // between cases.
        QFocusEvent back(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(tab->grid()->cell(0, 1)->field(), &back);
        EXPECT_EQ(inSight(1), reason == Qt::TabFocusReason);
    }
}

TEST_F(TimesheetScreenTest, TheCalendarsDayButtonsMoveTheTabAcrossWeeks)
{
    // The stored preference opens the calendar, which at 560 wide shows one day, not the week.
    await(prefs->setString(TimesheetScreen::viewPreference, QStringLiteral("calendar")));
    openTab(QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return tab->calendar() != nullptr; }));
    ASSERT_FALSE(tab->calendar()->showsWeek());
    // Next day from Sunday 20 Dec moves both the day and the week to Monday 21 Dec.
    tab->setDay(at(2026, 12, 20));
    QTest::mouseClick(find<QAbstractButton>(tab->calendar(), QStringLiteral("calendarNextDay")), Qt::LeftButton);
    EXPECT_EQ(tab->weekStart(), at(2026, 12, 21));
    EXPECT_EQ(tab->day(), at(2026, 12, 21));

    // From the keyboard: the keys stay on the arrow while the days go by.
    auto *previous = find<QAbstractButton>(tab->calendar(), QStringLiteral("calendarPreviousDay"));
    tab->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab->window()));
    // Return on the previous-day arrow steps back to 20 then 19 Dec, moving the week back to 14
    // Dec while the keys stay on the arrow.
    previous->setFocus(Qt::TabFocusReason);
    for (const WallClock day : {at(2026, 12, 20), at(2026, 12, 19)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(tab->day(), day);
        EXPECT_EQ(focusName(QApplication::focusWidget()), QStringLiteral("calendarPreviousDay"));
    }
    EXPECT_EQ(tab->weekStart(), at(2026, 12, 14));
}

// The computer's zone (Adelaide) is ahead of the user's (London): late in a
// London evening the computer's date is already the next day, or the next week.
TEST_F(TimesheetScreenTest, TodayAndTheNowLineAreTheUsersWhenTheComputersZoneIsAhead)
{
    // At 22:54 in London, Wednesday is column 2 and Sunday column 6; on Sunday the computer's date
    // already falls in the following week.
    const struct {
        const char *what;
        WallClock now;
        int column;
    } cases[] = {{"Wednesday evening", at(2026, 12, 16, 22, 54), 2}, {"Sunday evening", at(2026, 12, 20, 22, 54), 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        nowMs = ms(c.now);
        // Checks the premise: the computer's own date must be later than the user's, or the case
        // tests nothing.
        ASSERT_GT(QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date(), c.now.date());
        model.setNow(nowMs);
        // A running entry started 30 minutes before now, with no end.
        const std::string running = model.addEntry(ws, user, website, nowMs - 30 * 60'000, std::nullopt);
        // Cleared so each case opens on the grid.
        await(prefs->remove(TimesheetScreen::viewPreference));
        openTab();

        // Even when the computer is on Monday 21 Dec, the week shown is the user's.
        EXPECT_EQ(weekLabel(), QStringLiteral("14–20 Dec 2026"));
        EXPECT_EQ(tab->day(), c.now.startOfDay());
        EXPECT_FALSE(find<QPushButton>(tab, QStringLiteral("thisWeek"))->isEnabled());
        ASSERT_TRUE(tab->grid());
        EXPECT_EQ(tab->grid()->todayColumn(), std::optional(c.column));

        tab->setView(TimesheetView::calendar);
        WeekCalendar *calendar = tab->calendar();
        ASSERT_TRUE(calendar);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the header's earlier labels
        // Only today's day label is drawn in the accent colour.
        for (int d = 0; d < 7; ++d) {
            auto *day = find<QWidget>(calendar, QStringLiteral("calendarDay%1").arg(d));
            const QColor ink =
                find<QLabel>(day, QStringLiteral("calendarDayLabel"))->palette().color(QPalette::WindowText);
            EXPECT_EQ(ink == colour(colours::accent), d == c.column) << d;
        }
        // The running entry ends at now, in the column the now line crosses at
        // 22:54 (not at the computer's 09:24).
        const auto blocks = layoutCalendarBlocks(calendar->scene());
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].dayIndex, c.column);
        // The running entry's block ends at now: 22 × 60 + 54 = 1374 minutes.
        EXPECT_EQ(blocks[0].end, 22 * 60 + 54);
        const QImage canvas = calendar->canvas()->grab().toImage();
        const auto accentAt = [&](int day, int minute) {
            const QPoint p = calendar->canvasPoint(day, minute, 0) + QPoint(1, 0);
            return QColor(canvas.pixel(p)) == colour(colours::accent);
        };
        for (int d = 0; d < 7; ++d) {
            // The now line crosses only today's column at 22:54, and no column at the computer's
            // 09:24.
            EXPECT_EQ(accentAt(d, 22 * 60 + 54), d == c.column) << d;
            EXPECT_FALSE(accentAt(d, 9 * 60 + 24)) << d;
        }

        // Closes the tab and drops the scope so the next case loads afresh with its own now.
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scope->dispose();
        scope.reset();
        // Deleting the running entry keeps the next case at exactly one block.
        model.deleteRecord(running);
    }
}

// Add row from the keys: Tab goes Project, Task, Cancel, Add row; a task made
// in the picker gives the keys back to the Task chip; Add row leaves them on
// the new row's first cell.
TEST_F(TimesheetScreenTest, AddRowKeepsTheKeysInReadingOrderAndHandsThemToTheNewRow)
{
    openTab();
    QWidget *window = tab->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    find<QWidget>(tab, QStringLiteral("gridAddRow"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("addRowDialog"))) != nullptr; }));
    // Tab goes through the dialog's four widgets in reading order.
    EXPECT_NO_FATAL_FAILURE(expectTabRound(dialog, {"addRowProject", "addRowTask", "addRowCancel", "addRowConfirm"}));

    find<QWidget>(dialog, QStringLiteral("addRowTask"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ModalDialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
    // Typing a new name and Return makes a task in the picker, which then closes.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Icons"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    auto *add = static_cast<AddRowDialog *>(dialog);
    ASSERT_TRUE(waitUntil([&] { return add->task().has_value(); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the picker is gone, focus returns to the Task chip, with its ring shown.
    ASSERT_EQ(focusName(QApplication::focusWidget()), QStringLiteral("addRowTask"));
    EXPECT_TRUE(showsFocusRing(QApplication::focusWidget()));
    EXPECT_EQ(focusWalk(1), QStringList{"addRowCancel"});

    find<QWidget>(dialog, QStringLiteral("addRowConfirm"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tab->grid()->rows().size() == 1; }));
    QCoreApplication::processEvents();
    // focusOwner maps the focused widget to the cell holding it, so focus in the cell's field
    // counts as the cell.
    EXPECT_TRUE(waitUntil([&] { return focusOwner(QApplication::focusWidget()) == tab->grid()->cell(0, 0); }))
        << focusName(focusOwner(QApplication::focusWidget())).toStdString();
}

// An entry deleted from a cell's list: the keys go to the next entry's Delete
// button, and to the dialog's Done once no entry is left.
TEST_F(TimesheetScreenTest, AfterADeleteInACellsListTheKeysStayInTheList)
{
    const WallClock tue = at(2026, 12, 15);
    // Two entries on Tuesday give one row whose Tuesday cell holds both.
    model.addEntry(ws, user, website, ms(tue.addMinutes(9 * 60)), ms(tue.addMinutes(10 * 60)), "First");
    model.addEntry(ws, user, website, ms(tue.addMinutes(11 * 60)), ms(tue.addMinutes(12 * 60)), "Second");
    openTab();
    QWidget *window = tab->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(tab->grid()->rows().size(), 1u);
    GridCell *cell = tab->grid()->cell(0, 1);
    cell->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ModalDialog *list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = shownDialog(QStringLiteral("cellEntriesDialog"))) != nullptr; }));
    // Counts the entries left after each delete, first one and then none.
    for (const int left : {1, 0}) {
        SCOPED_TRACE(left);
        QWidget *remove = find<QWidget>(list, QStringLiteral("cellDeleteEntry"));
        ASSERT_TRUE(remove);
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Return);
        ModalDialog *ask = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog(QStringLiteral("confirmDialog"))) != nullptr; }));
        find<QWidget>(ask, QStringLiteral("confirmButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Waits for the scope's entries to shrink before looking at focus.
        ASSERT_TRUE(waitUntil([&] { return int(scope->timeEntries()->size()) == left; }));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        // While an entry remains, focus lands on its Delete button; with none left it goes to
        // Done.
        EXPECT_EQ(focusName(keys), left ? QStringLiteral("cellDeleteEntry") : QStringLiteral("cellDone"));
        // Either way focus stays inside the list dialog.
        EXPECT_TRUE(list->isAncestorOf(keys));
    }
}

// The Add row dialog's project list opens whole: five projects, each in view,
// with no scroll arrow and no blank row (at every scale the tests run at).
TEST_F(TimesheetScreenTest, TheAddRowProjectListShowsEveryProject)
{
    // These four with the fixture's website project make five, as asserted below.
    for (const char *name : {"Brand book", "Client portal", "Internal", "Marketing"})
        model.addProject(ws, name);
    openTab(QSize(560, 820));
    QTest::mouseClick(find<QWidget>(tab, QStringLiteral("gridAddRow")), Qt::LeftButton);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("addRowDialog"))) != nullptr; }));
    auto *combo = find<QComboBox>(dialog, QStringLiteral("addRowProject"));
    ASSERT_EQ(combo->count(), 5);
    ASSERT_TRUE(openDropDown(combo));
    EXPECT_NO_FATAL_FAILURE(expectWholeDropDown(combo));
    ScreenshotFolder shots;
    // The file name carries the device pixel ratio, so each scale the tests run at writes its own
    // image; white must appear somewhere in the image.
    shots.save(withDropDown(tab->window(), combo),
               QStringLiteral("add_row_projects_560x820_%1x").arg(qApp->devicePixelRatio()), QColor(Qt::white));
    combo->hidePopup();
}

// Entries described in 200,000 characters, with names of 10,000: the grid's
// row names, a cell's list of entries and the calendar's blocks lay out no
// more of them than they show.
TEST_F(TimesheetScreenTest, LongTextsAreMeasuredNoFurtherThanTheyShow)
{
    // Two entries on Wednesday, 9:00 to 10:00 and 11:00 to 12:00, carry the long texts.
    const LongRecords records(model, ws);
    for (const int hour : {9, 11})
        records.addEntry(model, ws, user, ms(at(2026, 12, 16, hour)), ms(at(2026, 12, 16, hour + 1)));
    openTab();
    expectShownTextsBounded(tab);
    GridCell *cell = nullptr;
    // The loop keeps the last cell in listing mode, if there are several.
    for (GridCell *candidate : tab->findChildren<GridCell *>()) {
        if (candidate->mode() == GridCell::Mode::listing)
            cell = candidate;
    }
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton);
    ModalDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(QStringLiteral("cellEntriesDialog"))) != nullptr; }));
    expectShownTextsBounded(dialog);
    // The dialog is closed before switching, so the calendar check sees only the tab.
    dialog->dismiss();
    tab->setView(TimesheetView::calendar);
    ASSERT_TRUE(waitUntil([&] { return tab->calendar() && tab->calendar()->isVisible() && !tab->loading(); }));
    expectShownTextsBounded(tab);
}

} // namespace
