/*
 * Checks the timesheet's rules in the Europe/London user zone: how weeks and days are counted and
 * labelled, where entry start and end times come from (with running timers ending at now), which
 * entries count as one grid row, how typed durations are read and cell durations printed, and what
 * an edit typed into a grid cell becomes. planCellEdit is tested branch by branch in the order it
 * decides, and further tests pin down its behaviour over clock changes. Small helpers turn result
 * lists into ids, so each expectation also checks the order.
 */
#include "timesheet/timesheet_logic.h"

#include "entries.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace corvane;
using namespace std::chrono_literals;
using test::at;
using test::entry;
using test::instant;

namespace {

// Fixture that puts each test in the London zone.
class WeekRules : public test::UserZoneTest {};

// Keeps the order in which the rule returned its entries, so the expected id lists check the order
// too.
std::vector<std::int64_t> ids(const std::vector<TimeEntry> &entries)
{
    std::vector<std::int64_t> out;
    for (const auto &e : entries)
        out.push_back(e.id);
    return out;
}

} // namespace

// Weeks start on Monday at midnight: Sunday 20 Dec at 23:59 still belongs to the week of Monday 14
// Dec. Thursday 1 Jan 2026 belongs to the week of Monday 29 Dec 2025.
TEST_F(WeekRules, WeekStartAndDayArithmetic)
{
    EXPECT_EQ(weekStartFor(at(2026, 12, 20, 23, 59)), at(2026, 12, 14));
    EXPECT_EQ(weekStartFor(at(2026, 12, 14)), at(2026, 12, 14));
    EXPECT_EQ(weekStartFor(at(2026, 1, 1, 12)), at(2025, 12, 29));

    // An instant is placed in the user's week: Sunday 13 Dec 12:00 UTC is
    // already Monday 14 Dec in Auckland.
    setUserTimeZone(QStringLiteral("Pacific/Auckland"));
    // 12:00 UTC on 13 Dec is 01:00 on the 14th in Auckland, at UTC+13, which is already a Monday.
    EXPECT_EQ(weekStartFor(test::utc("2026-12-13T12:00:00Z")), at(2026, 12, 14));
    // Switched back at once, because the checks that follow read London times; TearDown also
    // resets the zone if an assertion ends the test early.
    setUserTimeZone(QStringLiteral("Europe/London"));
    // In London the same instant is Sunday noon, in the week of 7 Dec.
    EXPECT_EQ(weekStartFor(test::utc("2026-12-13T12:00:00Z")), at(2026, 12, 7));

    // Week and day steps give midnight of the resulting date: 5 Jan 2026 minus a week is 29 Dec
    // 2025.
    EXPECT_EQ(addWeeks(at(2026, 1, 5), -1), at(2025, 12, 29));
    // The time of day is dropped: 15:30 on 5 Jan plus two weeks gives midnight of 19 Jan.
    EXPECT_EQ(addWeeks(at(2026, 1, 5, 15, 30), 2), at(2026, 1, 19));
    // 23:59 plus one day gives midnight of the next date, here across a month end.
    EXPECT_EQ(addDays(at(2026, 1, 31, 23, 59), 1), at(2026, 2, 1));
    // 2026 is no leap year, so the day before 1 Mar is 28 Feb.
    EXPECT_EQ(addDays(at(2026, 3, 1), -1), at(2026, 2, 28));

    // A week over a clock change still spans seven calendar days.
    const auto days = weekDays(at(2026, 10, 19));
    // The week holds 25 Oct, which has 25 real hours, yet its days stay calendar dates.
    EXPECT_EQ(days.front(), at(2026, 10, 19));
    // The seventh day is midnight of 25 Oct, not a time shifted by the clock change.
    EXPECT_EQ(days[6], at(2026, 10, 25));
    // Adding a week lands on midnight of 26 Oct, not on 25 Oct at 23:00.
    EXPECT_EQ(addWeeks(at(2026, 10, 19), 1), at(2026, 10, 26));

    // Same date means same day, however far apart the times are within it.
    EXPECT_TRUE(isSameDay(at(2026, 12, 15), at(2026, 12, 15, 23, 59, 59)));
    EXPECT_FALSE(isSameDay(at(2026, 12, 15, 23, 59, 59), at(2026, 12, 16)));
}

// The label writes the month once when the week stays inside one month, with an unspaced dash. It
// uses a spaced dash and both month names across months, and both years across a year end.
TEST_F(WeekRules, WeekLabel)
{
    EXPECT_EQ(formatWeekLabel(at(2026, 12, 7)), QStringLiteral("7–13 Dec 2026"));
    EXPECT_EQ(formatWeekLabel(at(2026, 11, 30)), QStringLiteral("30 Nov – 6 Dec 2026"));
    EXPECT_EQ(formatWeekLabel(at(2026, 12, 28)), QStringLiteral("28 Dec 2026 – 3 Jan 2027"));
    EXPECT_EQ(formatWeekLabel(at(2026, 8, 31)), QStringLiteral("31 Aug – 6 Sep 2026"));
}

// now is 16:00 on 15 Dec.
TEST_F(WeekRules, EntryTimesAndRunningTimer)
{
    const auto now = instant(at(2026, 12, 15, 16, 0));
    const auto stopped = entry(1, at(2026, 12, 15, 9, 0), at(2026, 12, 15, 10, 0));
    const auto running = entry(2, at(2026, 12, 15, 14, 0), std::nullopt);
    // A stopped entry's start and end are its stored instants, read as London wall-clock times.
    EXPECT_EQ(entryStart(stopped), at(2026, 12, 15, 9, 0));
    EXPECT_EQ(entryEnd(stopped, now), at(2026, 12, 15, 10, 0));
    // A running entry has no stored end, so its end is now.
    EXPECT_EQ(entryEnd(running, now), at(2026, 12, 15, 16, 0));

    // In summer the instants are an hour behind the user's wall clock.
    EXPECT_EQ(entryStart(entry(3, at(2026, 7, 1, 9, 0), at(2026, 7, 1, 10, 0))), at(2026, 7, 1, 9, 0));
    // 09:00 BST is 08:00 UTC, which shows that the builder stores real instants.
    EXPECT_EQ(entry(3, at(2026, 7, 1, 9, 0), std::nullopt).startedAt, test::utc("2026-07-01T08:00:00Z"));

    const std::vector<TimeEntry> loaded{stopped, running};
    // The running entry is already in the loaded list, so it is not added a second time.
    EXPECT_EQ(ids(entriesWithRunning(loaded, running)), (std::vector<std::int64_t>{1, 2}));
    // It is missing, so it is added after the loaded entries.
    EXPECT_EQ(ids(entriesWithRunning({stopped}, running)), (std::vector<std::int64_t>{1, 2}));
    // Without a running entry the list comes back as it was.
    EXPECT_EQ(ids(entriesWithRunning(loaded, std::nullopt)), (std::vector<std::int64_t>{1, 2}));
}

// Rows are told apart by project id and task id alone; the task name rides along but takes no part
// in equality or hashing.
TEST(RowKeyTest, IdentityIgnoresTaskName)
{
    // A key for project 7 with no task.
    const RowKey noTask{7, std::nullopt, std::nullopt};
    // The same project with task 3.
    const RowKey task{7, 3, QStringLiteral("Design")};
    // Task 3 again, under a new name.
    const RowKey renamed{7, 3, QStringLiteral("Design v2")};
    // Renaming a task leaves it the same row.
    EXPECT_EQ(task, renamed);
    // The hash agrees with equality, so renamed keys fall into the same bucket.
    EXPECT_EQ(std::hash<RowKey>{}(task), std::hash<RowKey>{}(renamed));
    // With no task id, a stray name changes nothing.
    EXPECT_EQ(noTask, (RowKey{7, std::nullopt, QStringLiteral("x")}));
    EXPECT_NE(noTask, task);
    EXPECT_NE(task, (RowKey{8, 3, QStringLiteral("Design")}));
    EXPECT_NE(task, (RowKey{7, 4, QStringLiteral("Design")}));

    // The renamed key collapses into the task key, so four inserts leave three rows.
    const std::unordered_set<RowKey> rows{noTask, task, renamed, RowKey{8, std::nullopt, std::nullopt}};
    EXPECT_EQ(rows.size(), 3u);

    // Project 7, task 3, whose name the builder sets to "Task 3".
    auto e = test::entry(1, test::at(2026, 12, 15, 9), test::at(2026, 12, 15, 10), 7, 3);
    // RowKey::of copies the project id, task id and task name from the entry.
    const auto key = RowKey::of(e);
    EXPECT_EQ(key.projectId, 7);
    EXPECT_EQ(key.taskId, 3);
    EXPECT_EQ(key.taskName, QStringLiteral("Task 3"));
    e.task.reset();
    // Once the entry has no task, its key equals the no-task key, and the name is empty as well.
    EXPECT_EQ(RowKey::of(e), noTask);
    EXPECT_FALSE(RowKey::of(e).taskName);
}

TEST(DurationInput, Patterns)
{
    // nullopt means the text is refused. Decimal hours round to the nearest minute, with halves
    // up: 1.025 h is 61.5 min, giving 62, and 0.975 h is 58.5 min, giving 59. The cap is 1440
    // minutes: 24.008 h is 1440.48 min, giving 1440, while 24.01 h is 1440.6, giving 1441, which
    // is refused. A bare "90" reads as hours and is refused. A colon form needs exactly two minute
    // digits below 60.
    const struct {
        const char *text;
        std::optional<int> minutes;
    } cases[] = {
        // empty
        {"", 0},
        {"   ", 0},
        // hours and minutes with a colon
        {"1:30", 90},
        {"0:05", 5},
        {"10:00", 600},
        {"24:00", 1440},
        {"  1:30  ", 90},
        {"0001:30", 90},
        {"1:60", std::nullopt},
        {"1:5", std::nullopt},
        {"1:305", std::nullopt},
        {"1:30m", std::nullopt},
        // decimal hours, comma decimals, optional unit, exact rounding
        {"8", 480},
        {"1.5", 90},
        {"1,5", 90},
        {".5", 30},
        {",5", 30},
        {"1,25", 75},
        {"2h", 120},
        {"2H", 120},
        {"1,5 H", 90},
        {"1 hr", 60},
        {"3 hrs", 180},
        {"1 hour", 60},
        {"1.5hours", 90},
        {"1.25 hours", 75},
        {"1\th", 60},
        {"1.025", 62},
        {"1.025h", 62},
        {"0.975", 59},
        {"0.0083333", 0},
        {"0.00833334", 1},
        {"0.008", 0},
        {"0", 0},
        {"24", 1440},
        {"24.008", 1440},
        {"24.01", std::nullopt},
        {"25", std::nullopt},
        {"90", std::nullopt},
        {"1.", std::nullopt},
        {"1.5.5", std::nullopt},
        {"1e3", std::nullopt},
        // whole minutes need a unit
        {"90m", 90},
        {"45 min", 45},
        {"2 mins", 2},
        {"1 minute", 1},
        {"30 MINUTES", 30},
        {"0m", 0},
        {"1440m", 1440},
        {"1441m", std::nullopt},
        // hours with a unit, then minutes
        {"1h30", 90},
        {"1h 30m", 90},
        {"1 h 30 min", 90},
        {"2 hours 15 minutes", 135},
        {"1h 59m", 119},
        {"1h 60m", std::nullopt},
        {"24h 0m", 1440},
        {"24h 1m", std::nullopt},
        {"1m30", std::nullopt},
        // no duration
        {"abc", std::nullopt},
        {"h", std::nullopt},
        {"-1", std::nullopt},
        {"-0:30", std::nullopt},
        {"+1", std::nullopt},
        {"1 1", std::nullopt},
        // digit runs beyond 64 bits are refused, not overflowed
        {"99999999999999999999999:00", std::nullopt},
        {"99999999999999999999999m", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"18446744073709551617h 0m", std::nullopt},
        {"00000000000000000000000000000001:00", 60},
    };
    // Every row runs through the parser, and the message names the text that failed.
    for (const auto &c : cases) {
        const auto got = parseDurationInput(QString::fromUtf8(c.text));
        // A duration is compared in whole minutes.
        if (c.minutes)
            EXPECT_EQ(got, std::chrono::minutes(*c.minutes)) << '"' << c.text << '"';
        else
            EXPECT_FALSE(got) << '"' << c.text << "\" gave " << got->count();
    }
    // Only ASCII digits count.
    EXPECT_FALSE(parseDurationInput(QStringLiteral("\u0661:30")));
    // Digits from other scripts are refused before a unit, as well as before a colon.
    EXPECT_FALSE(parseDurationInput(QStringLiteral("\u0665m")));
    // Unicode white space is trimmed around the text and separates a number
    // from its unit inside it; a zero-width space is no white space.
    EXPECT_EQ(parseDurationInput(QStringLiteral("\u00a02h\u3000")), 120min);
    // A no-break space may separate a number from its unit.
    EXPECT_EQ(parseDurationInput(QStringLiteral("1,5\u00a0h")), 90min);
    // The separators between the parts may differ from one another.
    EXPECT_EQ(parseDurationInput(QStringLiteral("1\u202fh\u00a030")), 90min);
    // A wide space before a minutes unit works too.
    EXPECT_EQ(parseDurationInput(QStringLiteral("90\u3000min")), 90min);
    // A zero-width character between the number and the unit makes the text unreadable.
    EXPECT_FALSE(parseDurationInput(QStringLiteral("1\u200bh")));
}

// Cell text rounds to the nearest minute, with 30 s going up: 29.999 s gives 0, which is shown as
// empty, while 89 s is 1.48 min, giving "1m", and 90 s gives "2m". Zero and negative durations are
// empty. From an hour on, minutes take two digits, and 24 hours stay in hours.
TEST(CellDuration, Format)
{
    const struct {
        std::chrono::milliseconds d;
        const char *text;
    } cases[] = {
        {0ms, ""},   {-5000ms, ""},  {29s, ""},         {29999ms, ""},     {30s, "1m"},      {89s, "1m"},
        {90s, "2m"}, {59min, "59m"}, {3600s, "1h 00m"}, {5400s, "1h 30m"}, {24h, "24h 00m"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatCellDuration(c.d), QString::fromUtf8(c.text)) << c.d.count();
}

// Fixture: the day is midnight of 15 Dec, and now is 16:00 that day.
class EntryRules : public test::UserZoneTest {
protected:
    const WallClock day = at(2026, 12, 15);
    const Instant now = instant(at(2026, 12, 15, 16, 0));
};

// With nothing on the day, a new entry starts at 09:00 of that date.
TEST_F(EntryRules, NextFreeStart)
{
    EXPECT_EQ(nextFreeStart(day, {}, now), at(2026, 12, 15, 9, 0));
    // The day argument's time of day, 11:40 here, is ignored.
    EXPECT_EQ(nextFreeStart(day.addMinutes(700), {}, now), at(2026, 12, 15, 9, 0));

    const auto a = entry(1, at(2026, 12, 15, 11, 0), at(2026, 12, 15, 12, 30));
    const auto b = entry(2, at(2026, 12, 15, 8, 0), at(2026, 12, 15, 10, 0), 2);
    const auto otherDay = entry(3, at(2026, 12, 14, 13, 0), at(2026, 12, 14, 18, 0));
    // The latest end among the day's entries, whatever their project, is 12:30. The entry on the
    // 14th is skipped.
    EXPECT_EQ(nextFreeStart(day, {a, b, otherDay}, now), at(2026, 12, 15, 12, 30));

    const auto running = entry(4, at(2026, 12, 15, 13, 0), std::nullopt);
    // A running entry ends at now, 16:00, which is later than 12:30.
    EXPECT_EQ(nextFreeStart(day, {a, running}, now), at(2026, 12, 15, 16, 0));

    // Started the day before: does not count; started that day and running
    // past midnight: its end on the next date is the start.
    const auto fromYesterday = entry(5, at(2026, 12, 14, 23, 0), at(2026, 12, 15, 10, 0));
    // An entry that started on the 14th is ignored, though it ends on the 15th.
    EXPECT_EQ(nextFreeStart(day, {fromYesterday}, now), at(2026, 12, 15, 9, 0));
    const auto intoTomorrow = entry(6, at(2026, 12, 15, 23, 0), at(2026, 12, 16, 1, 0));
    // An entry that starts on the 15th and ends at 01:00 on the 16th makes that end the start,
    // even on another date.
    EXPECT_EQ(nextFreeStart(day, {a, intoTomorrow}, now), at(2026, 12, 16, 1, 0));
}

// Ranges are half-open: an entry that ends at the range's start, or starts at its end, does not
// overlap. Results come back sorted by start.
TEST_F(EntryRules, FindOverlaps)
{
    const auto nine = at(2026, 12, 15, 9, 0);
    const auto ten = at(2026, 12, 15, 10, 0);
    const auto later = entry(1, ten, at(2026, 12, 15, 11, 0));
    const auto across = entry(2, at(2026, 12, 15, 9, 30), at(2026, 12, 15, 10, 30));
    const auto around = entry(3, at(2026, 12, 15, 8, 0), at(2026, 12, 15, 11, 0));
    const auto before = entry(4, at(2026, 12, 15, 8, 0), nine);

    // One entry starts at 10:00, where the range ends, and the other ends at 09:00, where it
    // starts; neither overlaps.
    EXPECT_TRUE(findOverlaps(nine, ten, {later, before}, now).empty());
    // 3 starts at 08:00 and 2 at 09:30, so 3 comes first.
    EXPECT_EQ(ids(findOverlaps(nine, ten, {later, across, around, before}, now)), (std::vector<std::int64_t>{3, 2}));
    // The last argument names an entry to leave out, here 3, so an entry being edited does not
    // collide with itself.
    EXPECT_EQ(ids(findOverlaps(nine, ten, {across, around}, now, 3)), (std::vector<std::int64_t>{2}));

    // At this now, the running entry that began at 09:00 covers 09:00–09:30.
    const Instant nineThirty = instant(at(2026, 12, 15, 9, 30));
    const auto running = entry(5, nine, std::nullopt);
    // Counts overlaps of the given range with the running entry only.
    const auto find = [&](WallClock s, WallClock e) { return findOverlaps(s, e, {running}, nineThirty).size(); };
    // 09:20–09:40 meets the running entry's 09:20–09:30.
    EXPECT_EQ(find(at(2026, 12, 15, 9, 20), at(2026, 12, 15, 9, 40)), 1u);
    // One minute past its start is enough.
    EXPECT_EQ(find(at(2026, 12, 15, 8, 0), at(2026, 12, 15, 9, 1)), 1u);
    EXPECT_EQ(find(at(2026, 12, 15, 9, 30), at(2026, 12, 15, 10, 0)), 0u); // starts at now
    // Ending exactly at its start does not overlap.
    EXPECT_EQ(find(at(2026, 12, 15, 8, 0), nine), 0u);
}

// The week holds four entries: 1 and 2 on one row (10:00–11:30 and 12:00–12:45), 3 running from
// 14:00, and 4 on project 2 (11:00–11:45).
TEST_F(EntryRules, PlanCellEditBranchesInOrder)
{
    const auto stopped = entry(1, at(2026, 12, 15, 10, 0), at(2026, 12, 15, 11, 30)); // 90 min
    const auto second = entry(2, at(2026, 12, 15, 12, 0), at(2026, 12, 15, 12, 45));  // same row
    const auto running = entry(3, at(2026, 12, 15, 14, 0), std::nullopt);             // to now, 16:00
    const auto otherRow = entry(4, at(2026, 12, 15, 11, 0), at(2026, 12, 15, 11, 45), 2);
    const std::vector<TimeEntry> all{stopped, second, running, otherRow};

    // Passes the whole week, the cell's own entries, the day, the typed text, now and whether the
    // project is read-only.
    const auto plan = [&](const std::vector<TimeEntry> &cell, const char *text, bool readOnly = false) {
        return planCellEdit(all, cell, day, QString::fromUtf8(text), now, readOnly);
    };

    // 1. completed project, whatever the text and the cell
    EXPECT_TRUE(std::holds_alternative<ReadOnlyCell>(plan({}, "abc", true)));
    // It also wins over a cell holding several entries with valid text.
    EXPECT_TRUE(std::holds_alternative<ReadOnlyCell>(plan({stopped, second}, "2", true)));
    // 2. two or more entries
    const auto list = plan({stopped, second}, "abc");
    // A cell with two entries is shown as a list before its text is read, so unreadable text does
    // not matter there.
    ASSERT_TRUE(std::holds_alternative<ShowCellEntries>(list));
    // Both entries are listed, in their given order.
    EXPECT_EQ(ids(std::get<ShowCellEntries>(list).entries), (std::vector<std::int64_t>{1, 2}));
    // 3. unreadable text, also when the only entry runs
    EXPECT_TRUE(std::holds_alternative<InvalidDuration>(plan({stopped}, "1:5")));
    // Unreadable text is reported before the check for a running entry.
    EXPECT_TRUE(std::holds_alternative<InvalidDuration>(plan({running}, "abc")));
    // A bare 90 means 90 hours, which is over the cap.
    EXPECT_TRUE(std::holds_alternative<InvalidDuration>(plan({}, "90")));
    // 4. empty cell, zero
    for (const char *zero : {"0", "", "  ", "0.008", "0:00"})
        EXPECT_TRUE(std::holds_alternative<NoChange>(plan({}, zero))) << zero;
    // 5. empty cell: after the latest end of the day, overlaps found
    const auto create = plan({}, "2");
    // Two hours typed into an empty cell create an entry.
    ASSERT_TRUE(std::holds_alternative<CreateCellEntry>(create));
    // The plan holds the new start, the new end and the entries it overlaps.
    const auto &c = std::get<CreateCellEntry>(create);
    // The latest end of the day counts the running entry up to now.
    EXPECT_EQ(c.start, at(2026, 12, 15, 16, 0)); // the running entry ends now
    // 16:00 + 2 h.
    EXPECT_EQ(c.end, at(2026, 12, 15, 18, 0));
    // Nothing else lies after 16:00, so no overlaps.
    EXPECT_TRUE(c.overlaps.empty());
    const auto createBefore =
        planCellEdit({stopped, second, otherRow, running}, {}, addDays(day, 1), QStringLiteral("1"), now, false);
    // The 16th has no entries, so the new entry starts at 09:00.
    EXPECT_EQ(std::get<CreateCellEntry>(createBefore).start, at(2026, 12, 16, 9, 0));
    // 6. the single entry runs
    const auto runningList = plan({running}, "2");
    // A single running entry is listed rather than resized.
    ASSERT_TRUE(std::holds_alternative<ShowCellEntries>(runningList));
    // Only the running entry is listed.
    EXPECT_EQ(ids(std::get<ShowCellEntries>(runningList).entries), (std::vector<std::int64_t>{3}));
    // 7. zero deletes the single stopped entry
    for (const char *zero : {"0", ""}) {
        // Zero, or an empty text, in a cell holding one stopped entry deletes that entry.
        const auto del = plan({stopped}, zero);
        // The message names the text that failed.
        ASSERT_TRUE(std::holds_alternative<DeleteCellEntry>(del)) << zero;
        // The deletion targets the cell's only entry.
        EXPECT_EQ(std::get<DeleteCellEntry>(del).entry.id, 1);
    }
    // 8. the entry's own length in whole minutes
    for (const char *same : {"1.5", "1:30", "90m", "1h 30m"})
        EXPECT_TRUE(std::holds_alternative<NoChange>(plan({stopped}, same))) << same;
    // 90.5 minutes round to 91.
    const auto halfUp = entry(5, at(2026, 12, 15, 10, 0), at(2026, 12, 15, 11, 30, 30));   // 90.5 min
    // 90.48 minutes round to 90.
    const auto halfDown = entry(6, at(2026, 12, 15, 10, 0), at(2026, 12, 15, 11, 30, 29)); // 90.48 min
    // Typing the rounded length changes nothing.
    EXPECT_TRUE(std::holds_alternative<NoChange>(plan({halfUp}, "91m")));
    // 90 differs from the rounded 91, so the entry is resized.
    EXPECT_TRUE(std::holds_alternative<ResizeCellEntry>(plan({halfUp}, "90m")));
    // Rounded down to 90, it matches.
    EXPECT_TRUE(std::holds_alternative<NoChange>(plan({halfDown}, "90m")));
    // 9. a new end from the kept start; the entry itself is no overlap, a
    // touching one neither
    const auto resize = plan({stopped}, "2");
    // Two hours for the 90-minute entry is a resize.
    ASSERT_TRUE(std::holds_alternative<ResizeCellEntry>(resize));
    // The plan holds the entry, its new end and the entries it overlaps.
    const auto &r = std::get<ResizeCellEntry>(resize);
    // The cell's only entry is the one resized.
    EXPECT_EQ(r.entry.id, 1);
    // The start stays at 10:00, so the new end is 12:00.
    EXPECT_EQ(r.newEnd, at(2026, 12, 15, 12, 0));
    // 4 (11:00–11:45) overlaps. Entry 2 starts at 12:00, touching the new end, so it is left out.
    EXPECT_EQ(ids(r.overlaps), (std::vector<std::int64_t>{4}));
    // At 2:15 the end is 12:15, which overlaps 2 as well; the list is ordered by start, 11:00 then
    // 12:00.
    EXPECT_EQ(ids(std::get<ResizeCellEntry>(plan({stopped}, "2:15")).overlaps), (std::vector<std::int64_t>{4, 2}));
}

TEST_F(EntryRules, ChangedTimesKeepStoredInstants)
{
    // 01:30 on 25 Oct 2026 occurs twice in London; this entry starts in the
    // second pass (GMT). Rebuilding it from the wall clock gives the first.
    TimeEntry e;
    // A bare entry with only an id and stored times.
    e.id = 9;
    // 01:30 UTC on this day is 01:30 GMT, after the clock has gone back.
    e.startedAt = test::utc("2026-10-25T01:30:00Z");
    // 03:00 UTC is 03:00 GMT.
    e.endedAt = test::utc("2026-10-25T03:00:00Z");
    // The wall-clock start, 01:30, is ambiguous.
    const auto start = entryStart(e);
    // The stored end, read as wall-clock time.
    const auto end = entryEnd(e, now);
    // Read back, the start is 01:30 on the wall clock.
    ASSERT_EQ(start, at(2026, 10, 25, 1, 30));
    // Converting 01:30 back gives the BST pass, 00:30 UTC, which is not the stored instant.
    ASSERT_NE(fromUserTime(start), e.startedAt);

    // Unchanged wall-clock times give no change, so nothing is saved and the start is not shifted
    // by an hour.
    EXPECT_FALSE(changedTimes(e, start, end, now));
    // Only the end changes.
    const auto longer = changedTimes(e, start, at(2026, 10, 25, 3, 30), now);
    // A change has been found.
    ASSERT_TRUE(longer);
    // An untouched start keeps its stored instant, not the one rebuilt from the wall clock.
    EXPECT_EQ(longer->start, e.startedAt);
    // 03:30 is after the change, so it is GMT, and the UTC time is also 03:30.
    EXPECT_EQ(longer->end, test::utc("2026-10-25T03:30:00Z"));

    // Only the start changes.
    const auto moved = changedTimes(e, at(2026, 10, 25, 5, 0), end, now);
    // A change has been found.
    ASSERT_TRUE(moved);
    // The new start is converted from the wall clock: 05:00 GMT.
    EXPECT_EQ(moved->start, test::utc("2026-10-25T05:00:00Z"));
    // The untouched end keeps its stored instant exactly.
    EXPECT_EQ(moved->end, *e.endedAt);
}

// now lies in December, long after this day, so the stopped entry is read as it is stored.
TEST_F(EntryRules, ClockChangeDayCountsRealElapsedTime)
{
    // 29 Mar 2026 in London: 01:00 jumps to 02:00. 00:30 to 03:30 on the
    // wall clock is two real hours.
    const auto e = entry(7, at(2026, 3, 29, 0, 30), at(2026, 3, 29, 3, 30));
    // Midnight of the short day.
    const WallClock sunday = at(2026, 3, 29);
    // Elapsed time is real time: two hours, not the three shown on the wall clock.
    EXPECT_EQ(elapsedSeconds(e, now), 2 * 3600);
    // The cell shows the two real hours.
    EXPECT_EQ(formatCellDuration(std::chrono::seconds(elapsedSeconds(e, now))), QStringLiteral("2h 00m"));
    // Typing the real length, 2, changes nothing.
    EXPECT_TRUE(std::holds_alternative<NoChange>(planCellEdit({e}, {e}, sunday, QStringLiteral("2"), now, false)));

    // Three hours typed.
    const auto three = planCellEdit({e}, {e}, sunday, QStringLiteral("3"), now, false);
    // The entry is resized.
    ASSERT_TRUE(std::holds_alternative<ResizeCellEntry>(three));
    // The new end is three real hours after the stored start: 03:30 UTC, which is 04:30 BST on the
    // wall clock.
    EXPECT_EQ(fromUserTime(std::get<ResizeCellEntry>(three).newEnd), e.startedAt.addSecs(3 * 3600));

    // A new entry typed into an empty cell of the day lasts the typed real time.
    const auto create = planCellEdit({}, {}, sunday, QStringLiteral("4"), now, false);
    // A new entry is created.
    ASSERT_TRUE(std::holds_alternative<CreateCellEntry>(create));
    // The plan holds its start and end.
    const auto &c = std::get<CreateCellEntry>(create);
    // Measured between instants, start to end is exactly four real hours, whatever the wall clock
    // shows.
    EXPECT_EQ(fromUserTime(c.start).secsTo(fromUserTime(c.end)), 4 * 3600);
}
