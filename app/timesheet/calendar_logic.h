#pragma once

// The week calendar's rules: minutes of the day, lanes of overlapping
// entries, untracked stretches of a working day, and the drag arithmetic.
// Pure functions on user-time wall-clock values; `now` is an argument.

#include "models/time_entry.h"
#include "utils/time_types.h"

#include <cstddef>
#include <vector>

namespace corvane {

// 0 when t's date is before `day`, 1440 when after it, else t's minute of the
// day (seconds dropped). An instant is turned into user time first.
int minutesIntoDay(WallClock t, WallClock day);
int minutesIntoDay(Instant t, WallClock day);
// `date` at 00:00 plus `minutes` (1440 is the next day's 00:00).
WallClock atMinutes(WallClock date, int minutes);
// x rounded to the nearest multiple of 5, halves away from zero.
int snapToStep(double x);

// One block of a day's layout.
struct LaidOutEntry {
    TimeEntry entry;
    int start = 0;     // 0 when the entry began on an earlier day
    int end = 0;       // 1440 when it goes on past the day; at least start + 1
    int lane = 0;      // from 0 within its overlap group
    int laneCount = 1; // lanes of its overlap group
    // The whole entry in user time (the running one ends at now).
    WallClock startsAt;
    WallClock endsAt;
};

// An entry's start and end in user time.
struct EntryTimes {
    WallClock start;
    WallClock end;
    friend bool operator==(const EntryTimes &, const EntryTimes &) = default;
};

// A stretch of a day in minutes, [start, end).
struct MinuteRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const MinuteRange &, const MinuteRange &) = default;
};

// One block of a day's layout without its entry: `index` is the entry's
// place in the list laid out.
struct DaySpan {
    std::size_t index = 0;
    int start = 0;
    int end = 0;
    int lane = 0;
    int laneCount = 1;
};

// The day's blocks (day at 00:00), sorted by start then longest first, each
// in the lowest lane free at its start.
std::vector<LaidOutEntry> layoutDay(WallClock day, const std::vector<TimeEntry> &entries, Instant now);
// The same from the entries' user times alone, for a caller that keeps the
// entries: the entries that miss the day have no span. A block drawn at
// least `drawnMinutes` tall holds its lane, and overlaps others, for that
// long, so that no block hides another as drawn; its span keeps the entry's
// own minutes.
std::vector<DaySpan> layoutDaySpans(WallClock day, const std::vector<EntryTimes> &times, int drawnMinutes = 1);

// The untracked stretches of 15 minutes or more within the working hours of
// `day`; today ends at now, days after today have none.
std::vector<MinuteRange> untrackedGaps(WallClock day, const std::vector<TimeEntry> &entries, Instant now, int workStart,
                                       int workEnd);
// The same from the day's layout (layoutDaySpans of `day` at `now`), for a
// caller that has it already.
std::vector<MinuteRange> untrackedGapsInLayout(WallClock day, const std::vector<DaySpan> &laidOut, Instant now,
                                               int workStart, int workEnd);

// The range drawn by a drag between two pointer minutes (either order),
// snapped; a tap or a short drag gives 30 minutes.
MinuteRange dragCreateRange(double a, double b);

// A block moved by `days` whole days and `minutes` of pointer travel: the
// start snapped to 5 minutes, the duration kept. A move that snaps back to
// where the block already stands gives the entry's own times unchanged.
EntryTimes dragMove(int days, WallClock end, WallClock start, double minutes);

// The date whose block holds the entry's end: the day before when the end is
// exactly at midnight (the entry is not laid out on that day), else the
// end's own date. Only that block can be resized.
WallClock dayHoldingEnd(WallClock end, WallClock start);

// The end after dragging the bottom edge of the block that holds it by
// `minutes`: snapped, at least 5 minutes after the start within that day and at
// most its next midnight. A resize that snaps back to where the end already
// stands gives the entry's own end unchanged.
WallClock dragResizeEnd(WallClock end, WallClock start, double minutes);

} // namespace corvane
