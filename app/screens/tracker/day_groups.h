#pragma once

// The time tracker's entries grouped by day and the week's total.

#include "models/time_entry.h"
#include "utils/time_types.h"

#include <cstdint>
#include <vector>

namespace corvane {

// Entries of one day (user time), newest start first; they point into the
// list given to groupByDay.
struct DayGroup {
    WallClock day;
    std::vector<const TimeEntry *> entries;
    // Running entries count 0.
    std::int64_t totalSeconds() const;
};

// The entries grouped by their start's day in user time, newest day first.
std::vector<DayGroup> groupByDay(const std::vector<TimeEntry> &entries);
// Seconds of the entries starting in the user-time week of `now` or later.
std::int64_t thisWeekSeconds(const std::vector<TimeEntry> &entries, WallClock now);

} // namespace corvane
