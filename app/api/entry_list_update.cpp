/*
 * Merges a partial update into a newest-first entry list. Entries that are gone or changed are
 * dropped from the old list. The changed entries, sorted newest first, are then merged into what
 * remains in one pass. Last, each run of equal start times is reordered by where its ids stand in
 * update.ties.
 */
#include "api/entry_list_update.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace corvane {

std::vector<TimeEntry> withEntryChanges(const std::vector<TimeEntry> &list, EntryListUpdate update)
{
    // A changed entry replaces what was listed under its id.
    std::vector<std::int64_t> dropped = std::move(update.gone);
    // Dropping changed ids lets an edited entry's old copy fall out even when its start moved.
    for (const TimeEntry &entry : update.changed)
        dropped.push_back(entry.id);
    std::sort(dropped.begin(), dropped.end());
    std::vector<TimeEntry> &changed = update.changed;
    std::stable_sort(changed.begin(), changed.end(),
                     [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt > b.startedAt; });

    std::vector<TimeEntry> out;
    out.reserve(list.size() + changed.size());
    auto next = changed.begin();
    for (const TimeEntry &entry : list) {
        if (std::binary_search(dropped.begin(), dropped.end(), entry.id))
            continue;
        // >= puts a changed entry before a kept one with the same start. For starts [10, 5] and a
        // change starting at 5, the output is 10, the change, then the old 5.
        for (; next != changed.end() && next->startedAt >= entry.startedAt; ++next)
            out.push_back(std::move(*next));
        out.push_back(entry);
    }
    // Changed entries older than every kept one go at the end.
    for (; next != changed.end(); ++next)
        out.push_back(std::move(*next));

    // Entries that start together take the order the ties give them.
    std::unordered_map<std::int64_t, std::size_t> tieRank;
    for (const std::vector<std::int64_t> &tie : update.ties) {
        for (std::size_t i = 0; i < tie.size(); ++i)
            tieRank[tie[i]] = i;
    }
    if (tieRank.empty())
        return out;
    const auto rankOf = [&](const TimeEntry &entry) {
        const auto found = tieRank.find(entry.id);
        // Ids named in no tie rank last, and stable_sort keeps them in merge order.
        return found == tieRank.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    for (auto run = out.begin(); run != out.end();) {
        const Instant start = run->startedAt;
        const auto end =
            std::find_if(run + 1, out.end(), [&](const TimeEntry &entry) { return entry.startedAt != start; });
        if (end - run > 1)
            std::stable_sort(run, end, [&](const TimeEntry &a, const TimeEntry &b) { return rankOf(a) < rankOf(b); });
        run = end;
    }
    return out;
}

} // namespace corvane
