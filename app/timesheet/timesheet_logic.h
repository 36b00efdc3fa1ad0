#pragma once

// The timesheet's rules: week arithmetic, entry times in user time, grid row
// identity, typed cell durations and what they ask for, and overlap finding.
// Pure functions: the current time is always an argument.

#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace corvane {

// Week arithmetic on wall-clock values in user time; results are at 00:00.
// Weeks run from Monday. An instant is turned into user time first.
WallClock weekStartFor(WallClock t);
WallClock weekStartFor(Instant t);
// The calendar date n weeks / n days after d (n may be negative), at 00:00.
WallClock addWeeks(WallClock d, int n);
WallClock addDays(WallClock d, int n);
// Monday to Sunday of the week starting at `monday`, each at 00:00.
std::array<WallClock, 7> weekDays(WallClock monday);
// "7–13 Dec 2026", "30 Nov – 6 Dec 2026", "28 Dec 2026 – 3 Jan 2027".
QString formatWeekLabel(WallClock monday);

// An entry's start and end in user time; a running entry ends at `now`.
WallClock entryStart(const TimeEntry &entry);
WallClock entryEnd(const TimeEntry &entry, Instant now);
bool isSameDay(WallClock a, WallClock b);
// Whole seconds (truncated) an entry really lasted, a running one up to
// `now`: on a clock-change day this differs from the wall-clock difference.
std::int64_t elapsedSeconds(const TimeEntry &entry, Instant now);
// The user time `minutes` of real time after `start`.
WallClock afterElapsed(WallClock start, std::chrono::minutes minutes);

// The loaded entries with the running timer appended, unless a loaded entry
// already has its id (then it is not counted twice).
std::vector<TimeEntry> entriesWithRunning(const std::vector<TimeEntry> &loaded,
                                          const std::optional<TimeEntry> &running);

// The instants to save for an entry given new user-time start and end: none
// when both equal the entry's own; a kept time is the stored instant, not one
// rebuilt from the wall clock (which is ambiguous in a repeated hour).
struct EntryInstants {
    Instant start;
    Instant end;
    friend bool operator==(const EntryInstants &, const EntryInstants &) = default;
};
std::optional<EntryInstants> changedTimes(const TimeEntry &entry, WallClock start, WallClock end, Instant now);

// The entry's description, project, tags and task with new times.
TimeEntryFields fieldsWithTimes(const TimeEntry &entry, EntryInstants times);

// The user-time date of the clock's instant at 00:00: the views' today, as
// every entry is placed in user time.
WallClock userToday(const Clock &clock);

// The identity of a grid row: a project and an optional task. The task name
// is for display only and takes no part in equality or hashing.
struct RowKey {
    std::int64_t projectId = 0;
    std::optional<std::int64_t> taskId;
    std::optional<QString> taskName;

    static RowKey of(const TimeEntry &entry);

    friend bool operator==(const RowKey &a, const RowKey &b)
    {
        return a.projectId == b.projectId && a.taskId == b.taskId;
    }
    std::size_t hash() const;
};

inline std::size_t qHash(const RowKey &key, std::size_t seed = 0)
{
    return key.hash() ^ seed;
}

// The ids records show now in place of the local ids they were first shown
// by (a record made offline shows the service's id once it has synced).
// Projects and tasks share the store's local ids, so one map holds both.
class CurrentIds {
public:
    // The id `id` is known by now: itself unless learnt otherwise.
    std::int64_t of(std::int64_t id) const;
    void learn(std::int64_t localId, std::int64_t current);
    bool knows(std::int64_t localId) const { return m_current.contains(localId); }

    // The key, or the entry's project and task, with their current ids.
    RowKey key(RowKey key) const;
    TimeEntry entry(TimeEntry entry) const;

private:
    std::unordered_map<std::int64_t, std::int64_t> m_current;
};

// What a value typed into a grid cell asks for.
struct DeleteCellEntry { // clear the cell: delete its single stopped entry
    TimeEntry entry;
};
struct ResizeCellEntry { // a new end for the single stopped entry; its start is kept
    TimeEntry entry;
    WallClock newEnd;
    std::vector<TimeEntry> overlaps;
};
struct CreateCellEntry { // a new entry for the empty cell
    WallClock start;
    WallClock end;
    std::vector<TimeEntry> overlaps;
};
struct ShowCellEntries { // list the cell's entries instead
    std::vector<TimeEntry> entries;
};
struct ReadOnlyCell {};    // the row's project is completed
struct InvalidDuration {}; // the text is no duration
struct NoChange {};        // nothing to save

using CellEdit = std::variant<DeleteCellEntry, ResizeCellEntry, CreateCellEntry, ShowCellEntries, ReadOnlyCell,
                              InvalidDuration, NoChange>;

// Start for a new entry on `day`: the latest end of the entries that start on
// that date (a running one ends now; the result may fall on the next date),
// else 09:00 of that date.
WallClock nextFreeStart(WallClock day, const std::vector<TimeEntry> &entries, Instant now);

// The entries overlapping [start, end), sorted by start; ranges that only
// touch do not overlap. The entry with id `ignoreId` is skipped.
std::vector<TimeEntry> findOverlaps(WallClock start, WallClock end, const std::vector<TimeEntry> &entries, Instant now,
                                    std::optional<std::int64_t> ignoreId = std::nullopt);

// The text a grid cell shows: empty under 30 seconds, else formatDurationHm.
QString formatCellDuration(std::chrono::milliseconds duration);

// A typed duration in whole minutes, at most 24 hours: "1.5", "1,5", ".5 h",
// "1:30", "90m", "1h 30m", "2 hours 15 minutes". A bare number is hours; an
// empty text is zero; anything else is none.
std::optional<std::chrono::minutes> parseDurationInput(const QString &text);

// What typing `text` into a cell asks for. `entries`: every loaded entry plus
// the running one; `cellEntries`: the row's entries on `day`; `readOnly`: the
// row's project is completed.
CellEdit planCellEdit(const std::vector<TimeEntry> &entries, const std::vector<TimeEntry> &cellEntries, WallClock day,
                      const QString &text, Instant now, bool readOnly);

} // namespace corvane

template <> struct std::hash<corvane::RowKey> {
    std::size_t operator()(const corvane::RowKey &k) const noexcept { return k.hash(); }
};
