#pragma once

// Which earlier entry the running timer continues ("resumed from"), kept in
// the workspace's preferences so it survives a restart, and followed across
// the id changes of the timer and the entry when they sync.

#include "models/time_entry.h"
#include "platform/preferences.h"
#include "utils/time_types.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ResumedFromTracker {
public:
    // What a restore reads from its owner. `gone` tells that the owner (and
    // with it the tracker) was deleted or disposed; the others are read only
    // while it is not.
    struct Owner {
        std::function<bool()> gone;
        std::function<std::optional<TimeEntry>()> runningTimer;
        std::function<std::shared_ptr<const std::vector<TimeEntry>>()> timeEntries;
        // The id the service gave an entry known by `id`; empty when no engine follows the workspace.
        std::function<QCoro::Task<std::optional<std::int64_t>>(std::int64_t id)> currentEntryId;
    };

    ResumedFromTracker(std::shared_ptr<Preferences> prefs, std::int64_t workspaceId);

    std::optional<std::int64_t> entryId() const { return m_entryId; }

    // Marks `runningTimer` as continuing `entry` (known by `entryId`), or
    // clears the mark when either is none, and stores it.
    QCoro::Task<> set(std::optional<std::int64_t> entryId, std::optional<TimeEntry> runningTimer,
                      std::optional<TimeEntry> entry = std::nullopt);
    // Reads the stored mark and keeps it when it still names the running
    // timer, under the ids they have now; else removes it. A set() made while
    // it waits has the final word.
    QCoro::Task<> restore(Owner owner);

private:
    // What identifies an entry across a change of its id: the id it was known
    // by, its start and its project.
    struct EntryKey {
        std::int64_t id = 0;
        Instant startedAt;
        std::int64_t projectId = 0;

        static EntryKey of(const TimeEntry &entry) { return {entry.id, entry.startedAt, entry.projectId}; }
        bool sameEntry(const TimeEntry &entry) const
        {
            return entry.startedAt == startedAt && entry.projectId == projectId;
        }
    };

    std::shared_ptr<Preferences> m_prefs;
    std::int64_t m_workspaceId;
    std::optional<std::int64_t> m_entryId;
    // The running entry and the continued entry the stored record was written
    // for, so the record survives their ids changing.
    std::optional<EntryKey> m_timer;
    std::optional<EntryKey> m_entry;
    // Counts the records set, so a restore that awaited does not act on a
    // record read before a newer one was set.
    std::uint64_t m_sets = 0;
};

} // namespace corvane
