#pragma once

#include "models/time_entry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// A reader's entry list brought up to date: the whole list, or what changed
// since the reader's last read.
struct EntryListUpdate {
    // The whole list, newest first; when set the other parts are empty.
    std::optional<std::vector<TimeEntry>> all;
    // Entries listed now that were written since: new, edited or renamed.
    std::vector<TimeEntry> changed;
    // Ids listed before that are no longer listed under that id.
    std::vector<std::int64_t> gone;
    // For each start a changed entry shares with other listed entries, the
    // ids listed at that start, in the whole list's order.
    std::vector<std::vector<std::int64_t>> ties;
    // Names this read for the next one; none when the next must be whole.
    std::optional<std::uint64_t> token;
};

// `list` (newest first) with the changes of `update` applied, newest first.
// Entries that start together go in the order `update.ties` gives them; where
// it names none, a changed entry goes before the others, as a new one is
// listed. `update` must not carry a whole list.
std::vector<TimeEntry> withEntryChanges(const std::vector<TimeEntry> &list, EntryListUpdate update);

} // namespace corvane
