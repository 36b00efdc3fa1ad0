#include "api/entry_list_update.h"

#include <algorithm>

namespace corvane {

std::vector<TimeEntry> withEntryChanges(const std::vector<TimeEntry> &list, EntryListUpdate update)
{
    // A changed entry replaces what was listed under its id.
    std::vector<std::int64_t> dropped = std::move(update.gone);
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
        for (; next != changed.end() && next->startedAt >= entry.startedAt; ++next)
            out.push_back(std::move(*next));
        out.push_back(entry);
    }
    for (; next != changed.end(); ++next)
        out.push_back(std::move(*next));
    return out;
}

} // namespace corvane
