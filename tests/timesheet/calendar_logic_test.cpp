/*
 * Checks the calendar view's rules in the Europe/London user zone: how wall-clock times map to
 * minutes of a day, how minute values snap to a five-minute grid, how a day's entries fall into
 * overlap groups and lanes, where untracked gaps lie within working hours, and where drags create,
 * move or resize entries. Each test builds entries with the shared builders, passes them through
 * one rule and compares the result with hand-worked minutes. Layout results are reduced to Block
 * values, so a failure prints id, minutes and lanes together.
 */
#include "timesheet/calendar_logic.h"
#include "timesheet/timesheet_logic.h"

#include "entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;
using test::at;
using test::entry;
using test::instant;
using test::utc;

namespace {

// Fixture whose reference day is midnight of 15 Dec 2026; the base class sets the London zone
// before each test, so every at() value below is London wall-clock time.
class CalendarRules : public test::UserZoneTest {
protected:
    const WallClock day = at(2026, 12, 15); // a Tuesday
};

// The parts of a laid-out entry that the expectations compare; the defaulted equality checks all
// five fields, so a wrong lane count fails as surely as a wrong minute.
struct Block {
    std::int64_t id;
    int start, end, lane, laneCount;
    friend bool operator==(const Block &, const Block &) = default;
};

// Lets gtest print a Block as "{id: start-end lane n/count}" in failure messages; it is found by
// argument lookup because it sits in the same unnamed namespace as Block.
std::ostream &operator<<(std::ostream &os, const Block &b)
{
    return os << "{" << b.id << ": " << b.start << "-" << b.end << " lane " << b.lane << "/" << b.laneCount << "}";
}

// Keeps the order that the layout returns, so every expectation also checks that blocks come back
// sorted by start and, at equal starts, longer first.
std::vector<Block> blocks(const std::vector<LaidOutEntry> &laid)
{
    std::vector<Block> out;
    for (const auto &b : laid)
        out.push_back({b.entry.id, b.start, b.end, b.lane, b.laneCount});
    return out;
}

// Builds an entry from raw UTC instants rather than from wall-clock fields, which is the only way
// to put an entry on a chosen side of a skipped or repeated hour.
TimeEntry between(std::int64_t id, const char *fromIso, const char *toIso)
{
    TimeEntry e;
    e.id = id;
    e.startedAt = utc(fromIso);
    e.endedAt = utc(toIso);
    return e;
}

} // namespace

namespace corvane {
// Declared in the library's namespace so argument lookup finds it when an EXPECT_EQ on MinuteRange
// values fails.
std::ostream &operator<<(std::ostream &os, const MinuteRange &r)
{
    return os << r.start << "-" << r.end;
}
// Prints both ends as UTC ISO text, so two entries that differ only by a clock-change hour still
// print differently.
std::ostream &operator<<(std::ostream &os, const EntryTimes &t)
{
    return os << t.start.asUtcFields().toString(Qt::ISODate).toStdString() << " to "
              << t.end.asUtcFields().toString(Qt::ISODate).toStdString();
}
} // namespace corvane

// Minutes count whole wall-clock minutes from the day's midnight and drop seconds: 13:47:59 gives
// 13 × 60 + 47 = 827. A time before the day clamps to 0, and the next midnight is 1440.
TEST_F(CalendarRules, MinutesAndSnapping)
{
    EXPECT_EQ(minutesIntoDay(at(2026, 12, 15, 13, 47, 59), day), 827);
    EXPECT_EQ(minutesIntoDay(at(2026, 12, 15), day), 0);
    EXPECT_EQ(minutesIntoDay(at(2026, 12, 14, 23, 59), day), 0);
    EXPECT_EQ(minutesIntoDay(at(2026, 12, 16), day), 1440);
    // 12:00 UTC on 1 July is 13:00 BST, so the minute is 13 × 60 = 780 and not 720.
    EXPECT_EQ(minutesIntoDay(utc("2026-07-01T12:00:00Z"), at(2026, 7, 1)), 780); // 13:00 in London
    EXPECT_EQ(atMinutes(day, 570), at(2026, 12, 15, 9, 30));
    // Only the date of the first argument matters: a day value 100 minutes past midnight still
    // gives midnight for minute 0.
    EXPECT_EQ(atMinutes(day.addMinutes(100), 0), day);
    EXPECT_EQ(atMinutes(day, 1440), at(2026, 12, 16));

    // Snapping goes to the nearest multiple of five, with halves rounded away from zero: 7.5 is
    // 1.5 steps, which becomes 2 steps, or 10, and −2.5 gives −5. 577.5 is 115.5 steps, which
    // becomes 116, or 580.
    const struct {
        double x;
        int snapped;
    } cases[] = {{7.4, 5}, {7.5, 10}, {2.4, 0}, {2.5, 5}, {-2.5, -5}, {-2.4, 0}, {0, 0}, {1437.5, 1440}, {577.5, 580}};
    for (const auto &c : cases)
        EXPECT_EQ(snapToStep(c.x), c.snapped) << c.x;
    // A value that is not a number, and an infinite one, both give 0 instead of an undefined
    // conversion to int.
    EXPECT_EQ(snapToStep(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(snapToStep(std::numeric_limits<double>::infinity()), 0);
    // Very large finite values are capped at 100,000,000 rather than overflowing int.
    EXPECT_EQ(snapToStep(1e300), 100'000'000);
}

// Entries that overlap, directly or through a chain, form a group. Each entry takes the lowest
// lane that is free at its start, and every member reports the group's lane count.
TEST_F(CalendarRules, LanesOfOverlapGroups)
{
    const Instant now = instant(at(2026, 12, 15, 18, 0));
    const auto a = entry(1, at(2026, 12, 15, 9, 0), at(2026, 12, 15, 10, 0));
    const auto b = entry(2, at(2026, 12, 15, 9, 30), at(2026, 12, 15, 11, 0));
    const auto c = entry(3, at(2026, 12, 15, 10, 0), at(2026, 12, 15, 10, 30));
    const auto d = entry(4, at(2026, 12, 15, 11, 0), at(2026, 12, 15, 12, 0));

    // Entries given in reverse order still come out sorted by start: a 540–600 and b 570–660
    // overlap, so they take lanes 0 and 1 of 2.
    EXPECT_EQ(blocks(layoutDay(day, {b, a}, now)), (std::vector<Block>{{1, 540, 600, 0, 2}, {2, 570, 660, 1, 2}}));
    // c begins at 600, just as a ends, so it reuses lane 0 and stays in the group through b. d
    // begins at 660, just as b ends, so it starts a new group with a single lane.
    EXPECT_EQ(blocks(layoutDay(day, {d, c, b, a}, now)),
              (std::vector<Block>{{1, 540, 600, 0, 2}, {2, 570, 660, 1, 2}, {3, 600, 630, 0, 2}, {4, 660, 720, 0, 1}}));

    // Equal starts: the longer block first. Three at once: three lanes.
    const auto longer = entry(5, at(2026, 12, 15, 9, 0), at(2026, 12, 15, 11, 0));
    // At 555–585 this entry overlaps both 540–660 and 540–600, so it needs a third lane.
    const auto third = entry(6, at(2026, 12, 15, 9, 15), at(2026, 12, 15, 9, 45));
    // Both 5 and 1 start at 540; 5 runs to 660, so it comes first and takes lane 0.
    EXPECT_EQ(blocks(layoutDay(day, {a, third, longer}, now)),
              (std::vector<Block>{{5, 540, 660, 0, 3}, {1, 540, 600, 1, 3}, {6, 555, 585, 2, 3}}));

    // A lane freed inside a group is reused while the group keeps its count.
    const auto e = entry(7, at(2026, 12, 15, 10, 15), at(2026, 12, 15, 10, 45));
    // e starts at 615, after a freed lane 1 at 600, so it takes lane 1. Entry 5 keeps the group
    // open until 660, so the count stays 2.
    EXPECT_EQ(blocks(layoutDay(day, {longer, a, e}, now)),
              (std::vector<Block>{{5, 540, 660, 0, 2}, {1, 540, 600, 1, 2}, {7, 615, 645, 1, 2}}));
}

// An entry shorter than the minimum drawn height holds its lane until start + 20. For example,
// 841–843 is drawn until 861, so an entry at 847 still needs a second lane.
TEST_F(CalendarRules, ShortBlocksHoldTheirLanesForTheirDrawnLength)
{
    // Entries as (start, end) minutes of the day, blocks drawn at least 20
    // minutes tall; a block's id is its entry's place in the list.
    const struct {
        const char *name;
        std::vector<std::pair<int, int>> entries;
        std::vector<Block> laid;
    } cases[] = {
        {"two minutes apart", {{847, 849}, {841, 843}}, {{1, 841, 843, 0, 2}, {0, 847, 849, 1, 2}}},
        {"the drawn end touches the next start", {{840, 845}, {860, 880}}, {{0, 840, 845, 0, 1}, {1, 860, 880, 0, 1}}},
        {"the drawn end passes the next start", {{840, 845}, {859, 880}}, {{0, 840, 845, 0, 2}, {1, 859, 880, 1, 2}}},
        {"a chain of short ones",
         {{840, 841}, {850, 851}, {865, 866}},
         {{0, 840, 841, 0, 2}, {1, 850, 851, 1, 2}, {2, 865, 866, 0, 2}}},
        {"short inside a long one, then a lane freed",
         {{540, 600}, {590, 592}, {600, 630}},
         {{0, 540, 600, 0, 2}, {1, 590, 592, 1, 2}, {2, 600, 630, 0, 2}}},
        {"twenty minutes and more as before",
         {{540, 560}, {560, 600}, {590, 620}},
         {{0, 540, 560, 0, 1}, {1, 560, 600, 0, 2}, {2, 590, 620, 1, 2}}},
    };
    // Each case names itself in the failure trace so a broken row is identified.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EntryTimes> times;
        for (const auto &[start, end] : c.entries)
            times.push_back({atMinutes(day, start), atMinutes(day, end)});
        std::vector<Block> laid;
        // The third argument is the minimum drawn length in minutes. Each span's index is the
        // entry's position in the input, which lets the expectations show the sort order. Worked
        // through: 840–845 is drawn until 860, which touches 860 and stays separate, but overlaps
        // 859.
        for (const DaySpan &span : layoutDaySpans(day, times, 20))
            laid.push_back({std::int64_t(span.index), span.start, span.end, span.lane, span.laneCount});
        EXPECT_EQ(laid, c.laid);
    }
}

// The clock shows 16 Dec, 16:20, so the running entry is drawn up to then.
TEST_F(CalendarRules, BlocksAcrossMidnightShortAndRunning)
{
    const Instant now = instant(at(2026, 12, 16, 16, 20));
    // Runs from 23:00 on the 15th to 01:00 on the 16th, so it must appear on both days, cut at
    // midnight.
    const auto night = entry(1, at(2026, 12, 15, 23, 0), at(2026, 12, 16, 1, 0));
    // Ends exactly at the next midnight, so it must not appear on the 16th.
    const auto toMidnight = entry(2, at(2026, 12, 15, 22, 0), at(2026, 12, 16, 0, 0));
    // Has zero length, yet is still drawn one minute tall, 600–601.
    const auto instantaneous = entry(3, at(2026, 12, 15, 10, 0), at(2026, 12, 15, 10, 0));
    // Lasts ten seconds and drops its seconds to minute 720; one minute tall, like the zero-length
    // one.
    const auto seconds = entry(4, at(2026, 12, 15, 12, 0, 40), at(2026, 12, 15, 12, 0, 50));
    // Started at 15:00 on the 16th with no end; its end is taken as now.
    const auto running = entry(5, at(2026, 12, 16, 15, 0), std::nullopt);
    const std::vector<TimeEntry> all{night, toMidnight, instantaneous, seconds, running};

    // On the 15th the two late entries are cut at 1440 and overlap, so they take two lanes; the
    // 22:00 one comes first because it starts earlier.
    EXPECT_EQ(blocks(layoutDay(day, all, now)), (std::vector<Block>{{3, 600, 601, 0, 1},
                                                                    {4, 720, 721, 0, 1},
                                                                    {2, 1320, 1440, 0, 2},
                                                                    {1, 1380, 1440, 1, 2}}));
    // On the 16th, the night entry shows its part after midnight, 0–60. The running one spans 900
    // to now, 16:20, which is minute 980.
    EXPECT_EQ(blocks(layoutDay(addDays(day, 1), all, now)),
              (std::vector<Block>{{1, 0, 60, 0, 1}, {5, 900, 980, 0, 1}}));
    // By the 17th nothing remains: the night entry ended on the 16th and the running one ends at
    // now.
    EXPECT_TRUE(layoutDay(addDays(day, 2), all, now).empty());
}

TEST_F(CalendarRules, ShortAndLongDaysUseWallClockMinutes)
{
    // 29 Mar 2026: London skips 01:00-02:00. 00:30 GMT to 02:30 BST is one
    // hour of time, drawn from minute 30 to 150.
    const Instant springNow = utc("2026-03-29T12:00:00Z");
    // On this day London skips 01:00–02:00, so wall-clock minutes and elapsed time part.
    const auto spring = at(2026, 3, 29);
    // 00:30 UTC is 00:30 GMT, and 01:30 UTC is 02:30 BST.
    const auto overGap = between(1, "2026-03-29T00:30:00Z", "2026-03-29T01:30:00Z");
    // 02:00–03:00 UTC is 03:00–04:00 BST, which is minutes 180–240.
    const auto after = between(2, "2026-03-29T02:00:00Z", "2026-03-29T03:00:00Z"); // 03:00-04:00 BST
    // Blocks are placed by wall-clock minutes: the one real hour over the gap is drawn 120 minutes
    // long, 30–150.
    EXPECT_EQ(blocks(layoutDay(spring, {overGap, after}, springNow)),
              (std::vector<Block>{{1, 30, 150, 0, 1}, {2, 180, 240, 0, 1}}));

    // 25 Oct 2026: 01:00-02:00 happens twice. An entry in each pass shares
    // the same minutes, so they are drawn side by side.
    const Instant autumnNow = utc("2026-10-25T12:00:00Z");
    // On this day London repeats 01:00–02:00.
    const auto autumn = at(2026, 10, 25);
    // 00:10–00:50 UTC is still BST, so the wall-clock minutes are 70–110.
    const auto firstPass = between(3, "2026-10-25T00:10:00Z", "2026-10-25T00:50:00Z");  // 01:10-01:50 BST
    // 01:20–01:40 UTC is GMT after the change, so the wall-clock minutes are 80–100. That falls
    // inside the first entry's minutes, though the two never overlapped in real time.
    const auto secondPass = between(4, "2026-10-25T01:20:00Z", "2026-10-25T01:40:00Z"); // 01:20-01:40 GMT
    // From midnight BST on the 25th to midnight GMT on the 26th: 25 real hours on one calendar
    // day.
    const auto wholeDay = between(5, "2026-10-24T23:00:00Z", "2026-10-26T00:00:00Z");   // 25 hours
    // Overlap is judged on wall-clock minutes, so the two passes share a group and sit side by
    // side.
    EXPECT_EQ(blocks(layoutDay(autumn, {secondPass, firstPass}, autumnNow)),
              (std::vector<Block>{{3, 70, 110, 0, 2}, {4, 80, 100, 1, 2}}));
    // Twenty-five hours fill exactly one day, 0–1440, and are not cut at 24 real hours.
    EXPECT_EQ(blocks(layoutDay(autumn, {wholeDay}, autumnNow)), (std::vector<Block>{{5, 0, 1440, 0, 1}}));
    // It ends exactly at midnight of the 26th, so that day shows none of it.
    EXPECT_TRUE(layoutDay(at(2026, 10, 26), {wholeDay}, autumnNow).empty());

    // Gaps on those days follow the same minutes: today at 04:00 BST on the
    // short day is minute 240, though only three hours have passed.
    EXPECT_EQ(untrackedGaps(spring, {}, utc("2026-03-29T03:00:00Z"), 0, 1440), (std::vector<MinuteRange>{{0, 240}}));
    // On the short day, 03:00 UTC is 04:00 BST, minute 240, so the gap runs 0–240. On the long
    // day, now is 12:00 GMT, minute 720. The two passes together cover 70–110, which leaves 0–70
    // and 110–720.
    EXPECT_EQ(untrackedGaps(autumn, {firstPass, secondPass}, autumnNow, 0, 1440),
              (std::vector<MinuteRange>{{0, 70}, {110, 720}}));
}

// Working hours here are 540–1050, that is, 09:00–17:30. A gap is kept only if it lasts at least
// 15 minutes, and the hours of overlapping entries are merged first.
TEST_F(CalendarRules, UntrackedGaps)
{
    const auto past = at(2026, 12, 14);
    // The static counter persists across calls, so each entry from on() gets a fresh id starting
    // at 101.
    const auto on = [](int h1, int m1, int h2, int m2) {
        static std::int64_t id = 100;
        return entry(++id, at(2026, 12, 14, h1, m1), at(2026, 12, 14, h2, m2));
    };
    // 11:20 on the 15th, so the whole of the 14th lies in the past and is checked to 17:30.
    const Instant now = instant(at(2026, 12, 15, 11, 20));
    using Gaps = std::vector<MinuteRange>;

    const struct {
        const char *what;
        std::vector<TimeEntry> entries;
        Gaps gaps;
    } pastDays[] = {
        {"no entries", {}, {{540, 1050}}},
        {"one entry", {on(10, 0, 12, 0)}, {{540, 600}, {720, 1050}}},
        {"ten minutes between", {on(9, 0, 9, 50), on(10, 0, 17, 30)}, {}},
        {"14 minutes dropped", {on(9, 0, 10, 0), on(10, 14, 17, 30)}, {}},
        {"15 minutes kept", {on(9, 0, 10, 0), on(10, 15, 17, 30)}, {{600, 615}}},
        {"touching", {on(9, 0, 12, 0), on(12, 0, 17, 30)}, {}},
        {"overlapping count once", {on(11, 0, 13, 0), on(10, 0, 12, 0)}, {{540, 600}, {780, 1050}}},
        {"outside hours", {on(7, 0, 8, 0), on(18, 0, 19, 0)}, {{540, 1050}}},
        {"over the start", {on(8, 0, 9, 30)}, {{570, 1050}}},
        {"over the end", {on(9, 0, 17, 0), on(17, 10, 18, 0)}, {}},
        {"from the day before",
         {entry(1, at(2026, 12, 13, 23, 0), at(2026, 12, 14, 9, 30)), on(16, 0, 17, 30)},
         {{570, 960}}},
    };
    // Traces: "14 minutes dropped" leaves 600–614, below 15. "over the end" leaves 17:00–17:10,
    // which is 10 minutes. "from the day before" covers from minute 0 to 570 on this day.
    for (const auto &c : pastDays)
        EXPECT_EQ(untrackedGaps(past, c.entries, now, 540, 1050), c.gaps) << c.what;

    // Today ends at now; days after today have none.
    const auto today = at(2026, 12, 15);
    // Today's gaps stop at now: 11:20 is minute 680.
    EXPECT_EQ(untrackedGaps(today, {}, now, 540, 1050), (Gaps{{540, 680}}));
    // 09:00–09:10 is only 10 minutes, so it is dropped.
    EXPECT_EQ(untrackedGaps(today, {}, instant(at(2026, 12, 15, 9, 10)), 540, 1050), Gaps{});
    // 09:00–09:15 is exactly 15 minutes, so it is kept.
    EXPECT_EQ(untrackedGaps(today, {}, instant(at(2026, 12, 15, 9, 15)), 540, 1050), (Gaps{{540, 555}}));
    // Now lies before the working hours, so nothing has been missed yet.
    EXPECT_EQ(untrackedGaps(today, {}, instant(at(2026, 12, 15, 8, 0)), 540, 1050), Gaps{});
    // Now lies after the working hours, so all of them count.
    EXPECT_EQ(untrackedGaps(today, {}, instant(at(2026, 12, 15, 20, 0)), 540, 1050), (Gaps{{540, 1050}}));
    const auto running = entry(2, at(2026, 12, 15, 10, 0), std::nullopt);
    // The running entry counts as tracked up to now, so only 09:00–10:00 is left.
    EXPECT_EQ(untrackedGaps(today, {running}, now, 540, 1050), (Gaps{{540, 600}}));
    // A day after today has no gaps.
    EXPECT_EQ(untrackedGaps(at(2026, 12, 16), {}, now, 540, 1050), Gaps{});
    // Here too: the 16th at midnight is still ahead of 23:59 on the 15th.
    EXPECT_EQ(untrackedGaps(at(2026, 12, 16, 0, 0), {}, instant(at(2026, 12, 15, 23, 59)), 540, 1050), Gaps{});

    // Working hours that are empty or inverted leave nothing.
    EXPECT_EQ(untrackedGaps(past, {}, now, 600, 600), Gaps{});
    // Start equal to end, or after it, gives no hours to search.
    EXPECT_EQ(untrackedGaps(past, {}, now, 900, 600), Gaps{});
}

// Both values are minute positions of press and release, in either order. When both snap to the
// same step, the result is a 30-minute block from there, pulled back to end by 1440.
TEST(DragRules, CreateRange)
{
    // Traces: 602 and 602 both snap to 600, giving 600–630. 847 and 791 snap to 845 and 790. 1438
    // gives 1435–1440. −20 clamps to 0, and 3 snaps to 5, giving 0–5. 601 and 603 snap to 600 and
    // 605, which differ, so the short range stands.
    const struct {
        double a, b;
        MinuteRange range;
    } cases[] = {
        {600, 600, {600, 630}},     {602, 602, {600, 630}},     {610, 540, {540, 610}},
        {847, 791, {790, 845}},     {1440, 1440, {1435, 1440}}, {1438, 1438, {1435, 1440}},
        {1420, 1440, {1420, 1440}}, {-20, 3, {0, 5}},           {0, 2, {0, 30}},
        {601, 602, {600, 630}},     {601, 603, {600, 605}},     {600, 606, {600, 605}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dragCreateRange(c.a, c.b), c.range) << c.a << ", " << c.b;
}

// The arguments are a day offset, the end, the start, and the dragged minutes. The minutes snap to
// the grid and the entry keeps its length.
TEST_F(CalendarRules, DragMove)
{
    // Anchors used by several cases: a 90-minute entry from 09:00 to 10:30.
    const auto nine = at(2026, 12, 15, 9, 0);
    const auto half10 = at(2026, 12, 15, 10, 30);
    // 42 snaps to 40: one day on, 09:40–11:10.
    EXPECT_EQ(dragMove(1, half10, nine, 42), (EntryTimes{at(2026, 12, 16, 9, 40), at(2026, 12, 16, 11, 10)}));
    // 37.5 is 7.5 steps, which rounds up to 40.
    EXPECT_EQ(dragMove(0, half10, nine, 37.5), (EntryTimes{at(2026, 12, 15, 9, 40), at(2026, 12, 15, 11, 10)}));
    // Two days back and 30 minutes up: 08:30–10:00 on the 13th.
    EXPECT_EQ(dragMove(-2, half10, nine, -30), (EntryTimes{at(2026, 12, 13, 8, 30), at(2026, 12, 13, 10, 0)}));
    // A week-long move with no vertical drag keeps the times and shifts only the date.
    EXPECT_EQ(dragMove(6, half10, nine, 0), (EntryTimes{at(2026, 12, 21, 9, 0), at(2026, 12, 21, 10, 30)}));
    // Runs past midnight; clamped to the day's last step at the bottom and to
    // midnight at the top.
    EXPECT_EQ(dragMove(0, at(2026, 12, 15, 23, 45), at(2026, 12, 15, 23, 0), 60),
              (EntryTimes{at(2026, 12, 15, 23, 55), at(2026, 12, 16, 0, 40)}));
    // The start clamps to midnight and the 90-minute length is kept, so the entry ends at 01:30.
    EXPECT_EQ(dragMove(0, half10, nine, -2000), (EntryTimes{at(2026, 12, 15, 0, 0), at(2026, 12, 15, 1, 30)}));

    // Off the five-minute grid: a release that snaps back where the block
    // stands keeps the entry's own times, so nothing is saved.
    const auto offStart = at(2026, 12, 15, 9, 3, 20);
    // Both ends lie off the grid: 09:03:20–10:01:10.
    const auto offEnd = at(2026, 12, 15, 10, 1, 10);
    // Small drags that snap back to the block's place return the stored times unchanged.
    for (double m : {0.0, 1.9, 2.4, -0.5})
        EXPECT_EQ(dragMove(0, offEnd, offStart, m), (EntryTimes{offStart, offEnd})) << m;
    // The start snaps to 09:10, a shift of 6 minutes 40 seconds, and the end moves by the same
    // amount, to 10:07:50.
    EXPECT_EQ(dragMove(0, offEnd, offStart, 5), (EntryTimes{at(2026, 12, 15, 9, 10), at(2026, 12, 15, 10, 7, 50)}));
    // A move to another day also snaps the start, to 09:05, a shift of 1:40, so the end becomes
    // 10:02:50.
    EXPECT_EQ(dragMove(1, offEnd, offStart, 0), (EntryTimes{at(2026, 12, 16, 9, 5), at(2026, 12, 16, 10, 2, 50)}));
}

// The arguments are the end, the start and the dragged minutes. The new end snaps to the grid,
// stays at least 5 minutes after the start and goes no further than the next midnight.
TEST_F(CalendarRules, DragResizeEnd)
{
    // An hour-long entry, 09:00–10:00, for the basic cases.
    const auto nine = at(2026, 12, 15, 9, 0);
    const auto ten = at(2026, 12, 15, 10, 0);
    // 10:00 − 70 would fall before the start, so the end clamps to start + 5, which is 09:05.
    EXPECT_EQ(dragResizeEnd(ten, nine, -70), at(2026, 12, 15, 9, 5));
    // A drag far down stops at the next midnight.
    EXPECT_EQ(dragResizeEnd(ten, nine, 1000), at(2026, 12, 16));
    // 32 snaps to 30.
    EXPECT_EQ(dragResizeEnd(ten, nine, 32), at(2026, 12, 15, 10, 30));
    // No drag keeps the end as it is.
    EXPECT_EQ(dragResizeEnd(ten, nine, 0), ten);

    // Across midnight: the end's own day is resized; the rest is kept.
    const auto lateStart = at(2026, 12, 15, 23, 0);
    // Ends at 01:00 on the 16th, after starting at 23:00 on the 15th.
    const auto nextOne = at(2026, 12, 16, 1, 0);
    // The end lies on the 16th, so the block being dragged is the 16th's part.
    EXPECT_EQ(dayHoldingEnd(nextOne, lateStart), at(2026, 12, 16));
    // Resizing acts within the end's own day: 01:00 + 30 gives 01:30.
    EXPECT_EQ(dragResizeEnd(nextOne, lateStart, 30), at(2026, 12, 16, 1, 30));
    // 01:00 − 20 gives 00:40.
    EXPECT_EQ(dragResizeEnd(nextOne, lateStart, -20), at(2026, 12, 16, 0, 40));
    // A large upward drag stops five minutes into the end's day, 00:05, rather than reaching back
    // to the start.
    EXPECT_EQ(dragResizeEnd(nextOne, lateStart, -300), at(2026, 12, 16, 0, 5));
    // No drag across midnight keeps the end.
    EXPECT_EQ(dragResizeEnd(nextOne, lateStart, 0), nextOne);

    // Ending exactly at midnight: the block that holds the end is the day before.
    const auto midnight = at(2026, 12, 16);
    // An end exactly at midnight belongs to the day before, whose block it closes.
    EXPECT_EQ(dayHoldingEnd(midnight, at(2026, 12, 15, 22, 0)), at(2026, 12, 15));
    // Resizing from there: 30 minutes up gives 23:30 on the 15th.
    EXPECT_EQ(dragResizeEnd(midnight, at(2026, 12, 15, 22, 0), -30), at(2026, 12, 15, 23, 30));
    // Dragging down cannot pass that day's end, so the end stays at midnight.
    EXPECT_EQ(dragResizeEnd(midnight, at(2026, 12, 15, 22, 0), 30), midnight);
    // A zero-length entry at midnight belongs to the day it starts on.
    EXPECT_EQ(dayHoldingEnd(midnight, midnight), midnight);
    // For an ordinary entry, the holding day is just the end's own date.
    EXPECT_EQ(dayHoldingEnd(ten, nine), at(2026, 12, 15));

    // Off the grid: snapping back where the end stands keeps it.
    const auto offEnd = at(2026, 12, 15, 10, 3, 30);
    // Nudges that snap back to the end's place keep 10:03:30 unchanged.
    for (double m : {0.0, 1.0, 2.4, -0.5})
        EXPECT_EQ(dragResizeEnd(offEnd, nine, m), offEnd) << m;
    // A real drag snaps to the grid: 10:03:30 + 5 = 10:08:30, which lands on 10:10.
    EXPECT_EQ(dragResizeEnd(offEnd, nine, 5), at(2026, 12, 15, 10, 10));
    // A short entry already under five minutes is not stretched by a tap.
    const auto shortEnd = at(2026, 12, 15, 9, 2);
    // The end is only 2 minutes after the start, below the 5-minute minimum, but a tap leaves it
    // as it is.
    EXPECT_EQ(dragResizeEnd(shortEnd, nine, 0), shortEnd);
    // 09:02 + 10 = 09:12, which snaps to 09:10.
    EXPECT_EQ(dragResizeEnd(shortEnd, nine, 10), at(2026, 12, 15, 9, 10));
}
