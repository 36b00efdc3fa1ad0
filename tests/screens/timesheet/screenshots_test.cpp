// Renders the timesheet tab, as the grid and as the calendar, at the window's
// two reference sizes to PNG files, to be looked at: into
// $CORVANE_SCREENSHOT_DIR when set, else into a temporary folder.
#include "screens/screenshot_folder.h"
#include "screens/timesheet/calendar/week_calendar.h"
#include "screens/timesheet/timesheet_screen.h"
#include "screens/timesheet/week_grid.h"
#include "theme/theme.h"
#include "timesheet_fixture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

class TimesheetScreenshots : public TimesheetTest {
protected:
    TimesheetScreenshots()
    {
        // Wednesday 22:54 in London, when the computer's clock (Adelaide) is
        // at Thursday 09:24: today and the now line are Wednesday's.
        nowMs = ms(at(2026, 12, 16, 22, 54));
        model.setNow(nowMs);
        const std::string design = model.addTask(website, "Design");
        const std::string api = model.addProject(ws, "Mobile app", 60);
        const std::string done = model.addProject(ws, "Archive");
        const auto add = [&](const std::string &p, int day, int from, int to, const char *what) {
            const WallClock d = addDays(monday, day);
            return model.addEntry(ws, user, p, ms(d.addMinutes(from)), ms(d.addMinutes(to)), std::string(what));
        };
        model.editRecord(add(website, 0, 540, 660, "Landing page layout"), Json{{"task_uuid", design}});
        add(api, 0, 600, 690, "Sprint planning with the whole team");
        add(website, 0, 780, 900, "Copy edits");
        add(api, 1, 555, 615, "Stand-up");
        add(api, 1, 720, 1020, "Push notifications");
        add(website, 1, 840, 870, "Review");
        add(done, 1, 480, 530, "Old invoices");
        model.editRecord(done, Json{{"status", "completed"}});
        model.addEntry(ws, user, website, nowMs - 1'800'000, std::nullopt, std::string("Night fix"));
    }

    // Not blank: the accent is drawn somewhere.
    void save(QWidget *widget, const QString &name) { folder.save(widget, name, QColor(0xC2, 0x41, 0x0C)); }

    ScreenshotFolder folder;
};

TEST_F(TimesheetScreenshots, GridAndCalendar)
{
    for (QSize size : {QSize(1280, 800), QSize(560, 820)}) {
        const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        await(prefs->remove(TimesheetScreen::viewPreference));
        auto *tab = showView(std::make_unique<TimesheetScreen>(openScope(), prefs, clock(), editors()), size);
        ASSERT_TRUE(waitUntil([&] { return !tab->loading() && !tab->grid()->rows().empty(); }));
        save(tab, QStringLiteral("timesheet_grid") + suffix);
        tab->setView(TimesheetView::calendar);
        ASSERT_TRUE(tab->calendar());
        if (size.width() < kWeekViewMinWidth)
            tab->setDay(monday);
        save(tab, QStringLiteral("timesheet_calendar") + suffix);
        // Today's evening, with the running entry and the now line.
        tab->setDay(at(2026, 12, 16));
        QScrollBar *scroll = tab->calendar()->scrollArea()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        save(tab, QStringLiteral("timesheet_calendar_now") + suffix);
        windows.clear();
    }
}

// The focus ring as the keys reach the week's arrow, a cell of the grid, the
// calendar's switch and a block of the calendar's day.
TEST_F(TimesheetScreenshots, TheFocusRingOnTheHeaderAndACell)
{
    await(prefs->remove(TimesheetScreen::viewPreference));
    auto *tab = showView(std::make_unique<TimesheetScreen>(openScope(), prefs, clock(), editors()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return !tab->loading() && !tab->grid()->rows().empty(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
    tab->setAttribute(Qt::WA_KeyboardFocusChange);
    const std::pair<QWidget *, const char *> stops[] = {{tab->findChild<QWidget *>(QStringLiteral("previousWeek")),
                                                         "keys_timesheet_arrow_560x820"},
                                                        {tab->grid()->cell(0, 2), "keys_timesheet_cell_560x820"},
                                                        {tab->findChild<QWidget *>(QStringLiteral("viewCalendar")),
                                                         "keys_timesheet_switch_560x820"}};
    for (const auto &[widget, name] : stops) {
        ASSERT_TRUE(widget) << name;
        widget->setFocus(Qt::TabFocusReason);
        save(tab, QString::fromLatin1(name));
    }
    tab->setView(TimesheetView::calendar);
    ASSERT_TRUE(tab->calendar());
    tab->setDay(monday);
    QWidget *canvas = tab->calendar()->canvas();
    canvas->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas, Qt::Key_Down);
    save(tab, QStringLiteral("keys_timesheet_calendar_block_560x820"));
    windows.clear();
}

// The narrow grid after a duration typed into Friday and Tab, then Tab
// again: Saturday, then Sunday, in sight with the keys.
TEST_F(TimesheetScreenshots, TabBringsTheWeekendIntoSight)
{
    await(prefs->remove(TimesheetScreen::viewPreference));
    auto *tab = showView(std::make_unique<TimesheetScreen>(openScope(), prefs, clock(), editors()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return !tab->loading() && !tab->grid()->rows().empty(); }));
    tab->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
    // The first row that takes typed durations.
    const auto &rows = tab->grid()->rows();
    const int row = int(std::find_if(rows.begin(), rows.end(), [](const auto &r) { return !r.project.isCompleted; }) -
                        rows.begin());
    GridCell *friday = tab->grid()->cell(row, 4);
    QTest::mouseClick(friday, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return friday->field()->hasFocus(); }));
    QTest::keyClicks(friday->field(), QStringLiteral("1"));
    for (const auto &[day, name] :
         {std::pair(5, "keys_timesheet_grid_saturday_560x820"), std::pair(6, "keys_timesheet_grid_sunday_560x820")}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(tab->grid()->cell(row, day)->field()->hasFocus());
        save(tab, QString::fromLatin1(name));
    }
    EXPECT_TRUE(waitUntil([&] { return !friday->busy(); }));
    windows.clear();
}

} // namespace
