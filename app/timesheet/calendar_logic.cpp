/*
 * Turns entries' user-time starts and ends into minute spans of one day, puts overlapping spans
 * into side-by-side lanes, finds the uncovered stretches of the working hours, and does the
 * snapping and clamping for drag-create, drag-move and resizing a block's bottom edge. layoutDay
 * and untrackedGaps turn entries into EntryTimes through timesOf and then share layoutDaySpans;
 * untrackedGapsInLayout takes those spans directly. Day positions are minutes from 0 to 1440, and
 * pointer travel is snapped to 5-minute steps.
 */
#include "timesheet/calendar_logic.h"

#include "timesheet/timesheet_logic.h"
#include "utils/user_time.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kDayMinutes = 1440;
constexpr int kStep = 5;
constexpr int kMinGap = 15;

int clampInt(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

// Only dates are compared, so any time on an earlier date gives 0 (e.g. 23:59 the day before) and
// any later date gives 1440.
int minutesIntoDay(WallClock t, WallClock day)
{
    const WallClock date = t.startOfDay();
    const WallClock d = day.startOfDay();
    if (date < d)
        return 0;
    if (date > d)
        return kDayMinutes;
    return t.minuteOfDay();
}

int minutesIntoDay(Instant t, WallClock day)
{
    return minutesIntoDay(toUserTime(t), day);
}

WallClock atMinutes(WallClock date, int minutes)
{
    return date.startOfDay().addMinutes(minutes);
}

// NaN and infinities give 0. Examples: 7.4 / 5 = 1.48 rounds to 1, giving 5; 12.5 / 5 = 2.5 rounds
// to 3, giving 15; -2.5 rounds to -5.
int snapToStep(double x)
{
    if (!std::isfinite(x))
        return 0;
    // Far beyond any minute of a day; keeps the conversion defined.
    x = std::clamp(x, -1.0e8, 1.0e8);
    return int(std::round(x / kStep)) * kStep;
}

namespace {

std::vector<EntryTimes> timesOf(const std::vector<TimeEntry> &entries, Instant now)
{
    std::vector<EntryTimes> times;
    times.reserve(entries.size());
    for (const TimeEntry &e : entries)
        times.push_back({entryStart(e), entryEnd(e, now)});
    return times;
}

} // namespace

// Blocks follow the sorted span order, not the input order; span.index maps each one back to its
// entry and full times.
std::vector<LaidOutEntry> layoutDay(WallClock day, const std::vector<TimeEntry> &entries, Instant now)
{
    const std::vector<EntryTimes> times = timesOf(entries, now);
    std::vector<LaidOutEntry> blocks;
    for (const DaySpan &span : layoutDaySpans(day, times)) {
        const EntryTimes &t = times[span.index];
        blocks.push_back(
            LaidOutEntry{entries[span.index], span.start, span.end, span.lane, span.laneCount, t.start, t.end});
    }
    return blocks;
}

std::vector<DaySpan> layoutDaySpans(WallClock day, const std::vector<EntryTimes> &times, int drawnMinutes)
{
    const WallClock dayStart = day.startOfDay();
    const WallClock nextDay = addDays(dayStart, 1);

    std::vector<DaySpan> blocks;
    blocks.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        const EntryTimes &t = times[i];
        // Ranges are half-open, so an entry ending exactly at this day's 00:00, or starting at the
        // next day's, gets no span.
        if (t.end <= dayStart || t.start >= nextDay)
            continue;
        const int s = minutesIntoDay(t.start, dayStart);
        // A block is always at least one minute tall, so 10:00:10–10:00:50 (both in minute 600)
        // becomes 600–601.
        const int m = std::max(minutesIntoDay(t.end, dayStart), s + 1);
        blocks.push_back(DaySpan{i, s, m, 0, 1});
    }
    // Ties on start put the longer block first, so it takes the lower lane. The sort is stable, so
    // identical spans keep their input order.
    std::stable_sort(blocks.begin(), blocks.end(), [](const DaySpan &a, const DaySpan &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });

    // A group is a run of blocks, in start order, whose drawn extents chain into one another;
    // groupEnd is the latest drawn end so far. Starting at -1 means the first block never closes a
    // group.
    std::size_t groupBegin = 0;
    int groupEnd = -1;
    // The group's lanes and where each one's last member ends as drawn:
    // members join a lane in start order, so its last member ends latest.
    std::vector<int> laneEnds;
    // laneCount is only known once no later block can join the group and add a lane, so it is
    // written to all members when the group closes.
    auto closeGroup = [&](std::size_t groupStop) {
        for (std::size_t i = groupBegin; i < groupStop; ++i)
            blocks[i].laneCount = int(laneEnds.size());
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        DaySpan &b = blocks[i];
        // With drawnMinutes 20, a span 600–605 keeps its lane until 620.
        const int drawnEnd = std::max(b.end, b.start + drawnMinutes);
        // A block starting at or after every drawn end so far touches none of them and begins a
        // new group; i > groupBegin keeps the first block from closing an empty group.
        if (b.start >= groupEnd && i > groupBegin) {
            closeGroup(i);
            groupBegin = i;
            laneEnds.clear();
        }
        // The lowest lane no member still holds at this start (a member that
        // ends exactly here frees its lane).
        const auto free = std::find_if(laneEnds.begin(), laneEnds.end(), [&](int end) { return end <= b.start; });
        // Example: A 540–600, B 540–570, C 570–630. A takes lane 0, B lane 1 (laneEnds 600, 570),
        // and C reuses lane 1 because 570 <= 570. All three get laneCount 2.
        b.lane = int(free - laneEnds.begin());
        if (free == laneEnds.end())
            laneEnds.push_back(drawnEnd);
        else
            *free = drawnEnd;
        groupEnd = std::max(groupEnd, drawnEnd);
    }
    // Closes the last group; with no blocks there is none to close.
    if (groupBegin < blocks.size())
        closeGroup(blocks.size());
    return blocks;
}

std::vector<MinuteRange> untrackedGaps(WallClock day, const std::vector<TimeEntry> &entries, Instant now, int workStart,
                                       int workEnd)
{
    return untrackedGapsInLayout(day, layoutDaySpans(day.startOfDay(), timesOf(entries, now)), now, workStart, workEnd);
}

std::vector<MinuteRange> untrackedGapsInLayout(WallClock day, const std::vector<DaySpan> &laidOut, Instant now,
                                               int workStart, int workEnd)
{
    const WallClock dayStart = day.startOfDay();
    const WallClock today = startOfDay(now);
    // Days after today have no gaps. On today the bound is now's minute, capped at workEnd: with
    // now at 14:07 and workEnd 1020 it is 847.
    if (dayStart > today)
        return {};
    const int bound = dayStart == today ? std::min(workEnd, minutesIntoDay(now, dayStart)) : workEnd;

    std::vector<MinuteRange> covered;
    covered.reserve(laidOut.size());
    for (const DaySpan &b : laidOut)
        covered.push_back({b.start, b.end});
    // Overlapping spans are merged by moving the cursor, which needs them in start order.
    std::stable_sort(covered.begin(), covered.end(),
                     [](const MinuteRange &a, const MinuteRange &b) { return a.start < b.start; });

    std::vector<MinuteRange> gaps;
    int cursor = workStart;
    // cursor is where covered time ends so far. Example: workStart 540, spans 550–600 and 610–700,
    // bound 1020: both 10-minute holes are under 15 and skipped, so the only gap is 700–1020.
    for (const MinuteRange &r : covered) {
        if (cursor >= bound)
            break;
        if (r.start > cursor) {
            const int end = std::min(r.start, bound);
            if (end - cursor >= kMinGap)
                gaps.push_back({cursor, end});
        }
        // A span nested inside earlier coverage never moves the cursor back.
        cursor = std::max(cursor, r.end);
    }
    // If the covered time runs past the bound, this difference is negative and no trailing gap is
    // added.
    if (bound - cursor >= kMinGap)
        gaps.push_back({cursor, bound});
    return gaps;
}

// Example: a = b = 1438 snaps to 1440, and the tap makes the end 1470. Clamping then gives a start
// of 1435 and an end of 1440, so a block always stays at least 5 minutes long and inside the day.
MinuteRange dragCreateRange(double a, double b)
{
    int start = snapToStep(std::min(a, b));
    int end = snapToStep(std::max(a, b));
    if (end - start < kStep)
        end = start + 30;
    start = clampInt(start, 0, kDayMinutes - kStep);
    end = clampInt(end, start + kStep, kDayMinutes);
    return {start, end};
}

EntryTimes dragMove(int days, WallClock end, WallClock start, double minutes)
{
    // The duration is measured between the wall-clock values, and the moved entry keeps it as is.
    const std::int64_t duration = start.msTo(end);
    const int from = minutesIntoDay(start, start.startOfDay());
    const int minute = clampInt(snapToStep(from + minutes), 0, kDayMinutes - kStep);
    // The current minute is compared after the same snapping, so small pointer travel leaves the
    // times untouched. A 10:02 start with 0 travel stays at 10:02 instead of jumping to 10:00, but
    // 1 minute of travel (603) snaps to 10:05.
    if (days == 0 && minute == clampInt(snapToStep(from), 0, kDayMinutes - kStep))
        return {start, end};
    const WallClock newStart = atMinutes(addDays(start, days), minute);
    return {newStart, newStart.addMs(duration)};
}

WallClock dayHoldingEnd(WallClock end, WallClock start)
{
    const WallClock endDay = end.startOfDay();
    // An entry from 22:00 to the next 00:00 is held by the earlier date. An end at midnight equal
    // to its start keeps its own date.
    return end == endDay && end > start ? addDays(endDay, -1) : endDay;
}

WallClock dragResizeEnd(WallClock end, WallClock start, double minutes)
{
    const WallClock day = dayHoldingEnd(end, start);
    const int e = minutesIntoDay(end, day);
    // If the start is on an earlier date, minutesIntoDay gives 0, so the lowest end is 00:05.
    const int lowest = std::min(minutesIntoDay(start, day) + kStep, kDayMinutes);
    const int minute = clampInt(snapToStep(e + minutes), lowest, kDayMinutes);
    // As in dragMove, a drag that snaps back to the current minute returns the stored end
    // unchanged and unsnapped.
    if (minute == clampInt(snapToStep(e), lowest, kDayMinutes))
        return end;
    return atMinutes(day, minute);
}

} // namespace corvane
