/*
 * Tests buildWeekGrid, which takes a week's entries, the workspace's projects, the week's Monday,
 * extra row keys, the current instant and today's date, and returns rows of seven day cells with
 * row, day and week totals. The lines() helper flattens a grid into one string per row plus a days
 * line, so each case checks row order, cell text, cell modes and totals with a single comparison.
 * The tests run under test::UserZoneTest, whose zone the comments take to be London.
 */
#include "timesheet/week_grid_model.h"

#include "entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;
using test::at;
using test::entry;
using test::instant;

namespace {

// Builds a project with the given id and name; the completed flag defaults to false, and the Admin
// project below sets it to true.
Project project(std::int64_t id, const char *name, bool completed = false)
{
    Project p;
    p.id = id;
    p.name = QString::fromUtf8(name);
    p.isCompleted = completed;
    return p;
}

// An entry of a project the workspace's list names (the entry carries its name too).
TimeEntry on(const Project &p, std::int64_t id, WallClock start, std::optional<WallClock> end,
             std::optional<std::int64_t> taskId = std::nullopt)
{
    // The test helper builds the entry with the project id; the whole project is then copied in,
    // so a project missing from the workspace list can still name its row.
    TimeEntry e = entry(id, start, end, p.id, taskId);
    e.project = p;
    return e;
}

// One line per row, "Project / Task | seven cells | total", then the day
// totals and the week's. A cell is its text ("." when empty) with "*" when it
// lists its entries and "#" when it is read-only.
std::vector<std::string> lines(const WeekGridModel &grid)
{
    // Rows come out in the grid's own order, so the expected vectors also check sorting; a row
    // without a task name reads "No task".
    std::vector<std::string> out;
    for (const WeekGridRow &row : grid.rows) {
        std::string line = row.project.name.toStdString() + " / " +
                           row.key.taskName.value_or(QStringLiteral("No task")).toStdString() + " |";
        for (const WeekGridCell &cell : row.cells) {
            line += " " + (cell.shown.isEmpty() ? std::string(".") : cell.shown.toStdString());
            if (cell.mode == GridCellMode::listing)
                line += "*";
            if (cell.mode == GridCellMode::readOnly)
                line += "#";
        }
        out.push_back(line + " | " + row.totalText.toStdString());
    }
    std::string days = "days |";
    for (const WeekGridDay &day : grid.days)
        days += " " + day.totalText.toStdString();
    out.push_back(days + " | " + grid.weekTotalText.toStdString());
    return out;
}

// Every test in this suite uses this fixture's time zone for the WallClock values that at()
// builds.
class WeekGridModelTest : public test::UserZoneTest {};

TEST_F(WeekGridModelTest, RowsCellsAndTotalsOfAWeek)
{
    // The week of Monday 2 March 2026 (London, no clock change); now is
    // Wednesday 4 March at 12:00.
    const WallClock monday = at(2026, 3, 2);
    const Instant now = instant(at(2026, 3, 4, 12));
    const Project website = project(1, "website");
    const Project admin = project(2, "Admin", true);
    const Project blog = project(3, "Blog");
    const std::vector<Project> projects{website, admin};

    // extraRows are row keys handed to buildWeekGrid next to the entries, and expected is the full
    // output of lines() for that case.
    struct Case {
        const char *name;
        std::vector<TimeEntry> entries;
        std::vector<RowKey> extraRows;
        std::vector<std::string> expected;
    };
    // In the second case, website on Monday from 9:00 to 10:00 with task 7 is 1h 00m and Admin
    // from 14:00 to 15:15 is 1h 15m, so Monday is 2h 15m and the week is 2h 45m. Admin is
    // completed, so all of its cells are read-only, and it sorts before "website" because case is
    // ignored. In the third case, Tuesday's 1h plus 30m gives 1h 30m, and the entry running since
    // Wednesday 11:00 is counted up to now, 12:00, so it shows 1h 00m.
    const std::vector<Case> cases = {
        {"an empty week", {}, {}, {"days | – – – – – – – | –"}},
        {"rows by project then task, ignoring case, no task first",
         {on(website, 1, at(2026, 3, 2, 9), at(2026, 3, 2, 10), 7),
          on(website, 2, at(2026, 3, 3, 9), at(2026, 3, 3, 9, 30)),
          on(admin, 3, at(2026, 3, 2, 14), at(2026, 3, 2, 15, 15))},
         {},
         {"Admin / No task | 1h 15m# .# .# .# .# .# .# | 1h 15m", "website / No task | . 30m . . . . . | 30m",
          "website / Task 7 | 1h 00m . . . . . . | 1h 00m", "days | 2h 15m 30m – – – – – | 2h 45m"}},
        {"two entries or a running one make a listing cell",
         {on(website, 1, at(2026, 3, 3, 9), at(2026, 3, 3, 10)),
          on(website, 2, at(2026, 3, 3, 11), at(2026, 3, 3, 11, 30)), on(website, 3, at(2026, 3, 4, 11), std::nullopt)},
         {},
         {"website / No task | . 1h 30m* 1h 00m* . . . . | 2h 30m", "days | – 1h 30m 1h 00m – – – – | 2h 30m"}},
        {"entries of other weeks and under 30 seconds",
         {on(website, 1, at(2026, 3, 1, 23), at(2026, 3, 1, 23, 59)), on(website, 2, at(2026, 3, 9), at(2026, 3, 9, 1)),
          on(website, 3, at(2026, 3, 5, 9), at(2026, 3, 5, 9, 0, 29))},
         {},
         // The cell hides its 29 seconds; the totals count them.
         {"website / No task | . . . . . . . | 0m", "days | – – – 0m – – – | 0m"}},
        {"an added row shows empty; one of an unknown project is left out; an entry's own project counts",
         {on(blog, 1, at(2026, 3, 8, 20), at(2026, 3, 8, 21))},
         {RowKey{1, 9, QStringLiteral("Design")}, RowKey{42, std::nullopt, std::nullopt}},
         {"Blog / No task | . . . . . . 1h 00m | 1h 00m", "website / Design | . . . . . . . | –",
          "days | – – – – – – 1h 00m | 1h 00m"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Today is 4 March and the columns start at Monday 2 March, so today is column 2 in every
        // case.
        const WeekGridModel grid = buildWeekGrid(c.entries, projects, monday, c.extraRows, now, at(2026, 3, 4));
        EXPECT_EQ(lines(grid), c.expected);
        EXPECT_EQ(grid.todayColumn, 2);
    }
}

TEST_F(WeekGridModelTest, DaysNameThemselvesAndMarkTodayOnlyInItsWeek)
{
    const Project website = project(1, "Website");
    // Today, 8 March, is the Sunday of the week that starts on 2 March, so it falls in column 6
    // and that day carries the today flag.
    const WeekGridModel shown =
        buildWeekGrid({}, {website}, at(2026, 3, 2), {}, instant(at(2026, 3, 8, 23)), at(2026, 3, 8));
    EXPECT_EQ(shown.days[0].name, QStringLiteral("MON"));
    EXPECT_EQ(shown.days[6].name, QStringLiteral("SUN"));
    EXPECT_EQ(shown.days[6].number, QStringLiteral("8"));
    EXPECT_EQ(shown.todayColumn, 6);
    EXPECT_TRUE(shown.days[6].today);
    // The week of 23 February ends on 1 March, so 8 March is not in it and no column is marked as
    // today.
    const WeekGridModel past =
        buildWeekGrid({}, {website}, at(2026, 2, 23), {}, instant(at(2026, 3, 8, 23)), at(2026, 3, 8));
    EXPECT_EQ(past.todayColumn, std::nullopt);
}

TEST_F(WeekGridModelTest, AClockChangeDayCountsTheTimeThatElapsed)
{
    // 29 March 2026: London's clocks go from 01:00 to 02:00, so 00:30 to
    // 02:30 on the wall is one hour.
    const Project website = project(1, "Website");
    // The entry runs from 00:30 to 02:30 on the wall clock across the change, and the test expects
    // the cell, the day and the week each to show the one hour that elapsed.
    const WeekGridModel grid = buildWeekGrid({on(website, 1, at(2026, 3, 29, 0, 30), at(2026, 3, 29, 2, 30))},
                                             {website}, at(2026, 3, 23), {}, instant(at(2026, 3, 30)), at(2026, 3, 30));
    EXPECT_EQ(lines(grid), (std::vector<std::string>{"Website / No task | . . . . . . 1h 00m | 1h 00m",
                                                     "days | – – – – – – 1h 00m | 1h 00m"}));
    // The spoken label joins the project name and the long date of the cell's day, here column 6.
    EXPECT_EQ(grid.rows.at(0).cells[6].spokenLabel, QStringLiteral("Website, Sunday 29 March"));
}

} // namespace
