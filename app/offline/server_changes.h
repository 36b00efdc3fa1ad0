#pragma once

// Applies the service's records, deletions and merges to the store's tables,
// inside the caller's transaction (the sync engine's per-page transaction).
// A record that holds a queued change keeps the local version and only
// learns its server id and copy.

#include "offline/local_database.h"
#include "offline/outbox.h"
#include "offline/record_kind.h"
#include "offline/store_snapshot.h"
#include "utils/clock.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace corvane {

// Part of a LocalStore, which it must not outlive (it holds the store's clock
// and outbox by reference; its coroutine forms hold itself by reference).
class ServerChanges {
public:
    ServerChanges(LocalDatabase &database, std::int64_t userId, const Clock &clock, const LocalOutbox &outbox);
    ServerChanges(const ServerChanges &) = delete;
    ServerChanges &operator=(const ServerChanges &) = delete;

    // One page of changes; adds the uuids of its time entries to `seen`.
    void applyChanges(Connection &db, std::int64_t workspaceId, const Json &page, std::set<std::string> &seen) const;
    // After a full download: drops the service's entries it no longer listed.
    void dropEntriesNotIn(Connection &db, std::int64_t workspaceId, const std::set<std::string> &seen) const;
    // A project, task or tag (time entries go through putServerEntry).
    void putServerRecord(Connection &db, std::int64_t workspaceId, RecordKind kind, const Json &record,
                         bool force = false) const;
    void putServerEntry(Connection &db, std::int64_t workspaceId, const Json &record, bool force = false,
                        StoreSnapshot *snapshot = nullptr) const;
    void forget(Connection &db, RecordKind kind, const std::string &uuid) const;
    // The service stored the local record `oldUuid` as `record` under another uuid.
    void mergeInto(Connection &db, std::int64_t workspaceId, RecordKind kind, const std::string &oldUuid,
                   const Json &record) const;
    // Replaces a tag in the entries' tag lists; none removes it.
    void rewriteEntryTags(Connection &db, const std::string &oldUuid, const std::optional<std::string> &newUuid) const;
    // Removes everything stored for the workspace; gives how many queued changes went.
    std::int64_t forgetWorkspace(Connection &db, std::int64_t workspaceId) const;
    std::set<std::int64_t> localWorkspaceIds(Connection &db) const;

    QCoro::Task<std::int64_t> forgetWorkspace(std::int64_t workspaceId);
    QCoro::Task<std::set<std::int64_t>> localWorkspaceIds();

private:
    // Writes the service's time entries of one operation (a page or a single
    // record): the upsert is prepared once, and one value set serves every
    // row, its texts keeping their buffers from row to row.
    class EntryWriter {
    public:
        // `snapshot` none: loaded when first needed; `queued` none: the outbox is asked per record.
        EntryWriter(const ServerChanges &changes, Connection &db, std::int64_t workspaceId,
                    const StoreSnapshot *snapshot, const std::set<std::string> *queued);
        // Writes one record unless it is unusable; gives its "uuid" text when it has one.
        const std::string *put(const Json &record, bool force);

    private:
        const StoreSnapshot &snapshot();

        const ServerChanges &m_changes;
        Connection &m_db;
        std::int64_t m_workspaceId;
        const StoreSnapshot *m_snapshot;
        std::optional<StoreSnapshot> m_ownSnapshot;
        const std::set<std::string> *m_queued;
        LocalEntriesCompanion m_values;
        Entries::Upsert m_upsert;
    };

    std::int64_t now() const { return m_clock(); }
    std::optional<std::string> projectUuidForServerId(Connection &db, std::int64_t workspaceId,
                                                      std::int64_t serverId) const;

    LocalDatabase &m_database;
    std::int64_t m_userId;
    const Clock &m_clock;
    const LocalOutbox &m_outbox;
};

} // namespace corvane
