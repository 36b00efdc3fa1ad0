/*
 * Groups time entries by the user-time day they start on, newest day first and newest start first
 * within each day, and sums the seconds of those starting this week or later. groupByDay makes one
 * pass when the input is already newest first, and otherwise rebuilds the groups through a sorted
 * map. Each group holds pointers into the caller's vector, so that vector must outlive the groups
 * and stay unchanged.
 */
#include "screens/tracker/day_groups.h"

#include "utils/user_time.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace corvane {

std::int64_t DayGroup::totalSeconds() const
{
    std::int64_t total = 0;
    for (const TimeEntry *entry : entries)
        total += entry->durationSeconds.value_or(0);
    return total;
}

namespace {

std::vector<DayGroup> groupInAnyOrder(const std::vector<TimeEntry> &entries)
{
    // std::greater keys the map newest day first; stable_sort keeps entries with equal starts in
    // their input order.
    std::map<WallClock, std::vector<const TimeEntry *>, std::greater<>> days;
    for (const TimeEntry &entry : entries)
        days[startOfDay(entry.startedAt)].push_back(&entry);
    std::vector<DayGroup> groups;
    groups.reserve(days.size());
    for (auto &[day, list] : days) {
        std::stable_sort(list.begin(), list.end(),
                         [](const TimeEntry *a, const TimeEntry *b) { return a->startedAt > b->startedAt; });
        groups.push_back(DayGroup{day, std::move(list)});
    }
    return groups;
}

} // namespace

std::vector<DayGroup> groupByDay(const std::vector<TimeEntry> &entries)
{
    // Listed newest first, as the scope lists them, each day's entries follow
    // one another and one pass groups them; any other order goes by a map.
    std::vector<DayGroup> groups;
    for (const TimeEntry &entry : entries) {
        const WallClock day = startOfDay(entry.startedAt);
        if (!groups.empty() && groups.back().day == day) {
            // A start later than the day's last entry breaks newest-first order, so the whole list
            // is regrouped.
            if (groups.back().entries.back()->startedAt < entry.startedAt)
                return groupInAnyOrder(entries);
            groups.back().entries.push_back(&entry);
        } else if (groups.empty() || day < groups.back().day) {
            groups.push_back(DayGroup{day, {&entry}});
        } else {
            // A day later than the last group's, as in Monday's entries followed by Tuesday's,
            // means the list is not newest first.
            return groupInAnyOrder(entries);
        }
    }
    return groups;
}

std::int64_t thisWeekSeconds(const std::vector<TimeEntry> &entries, WallClock now)
{
    const WallClock weekStart = startOfWeek(now);
    std::int64_t total = 0;
    for (const TimeEntry &entry : entries) {
        // Entries starting after `now` count too; running ones add 0.
        if (startOfDay(entry.startedAt) >= weekStart)
            total += entry.durationSeconds.value_or(0);
    }
    return total;
}

} // namespace corvane
