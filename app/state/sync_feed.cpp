/*
 * The base SyncFeed's id lookups know no ids and always answer none. EngineFeed forwards its
 * engine's statusChanged and revisionChanged signals and reads status, revision and unsynced
 * seconds from it. The engine is held through a QPointer, so once it is deleted each call falls
 * back to an initial status, revision 0, 0 seconds or none. Id lookups run as jobs on the store's
 * database and are awaited by the caller.
 */
#include "state/sync_feed.h"

#include "offline/local_database.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"

namespace corvane {

QCoro::Task<std::optional<std::int64_t>> SyncFeed::currentEntryId(std::int64_t, std::int64_t)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::int64_t>> SyncFeed::currentId(RecordKind, std::int64_t, std::int64_t)
{
    co_return std::nullopt;
}

EngineFeed::EngineFeed(SyncEngine &engine, QObject *parent) : SyncFeed(parent), m_engine(&engine)
{
    connect(&engine, &SyncEngine::statusChanged, this, &SyncFeed::statusChanged);
    connect(&engine, &SyncEngine::revisionChanged, this, [this] { emit revisionChanged(); });
}

EngineFeed::~EngineFeed() = default;

SyncEngine *EngineFeed::engine() const
{
    return m_engine;
}

SyncStatus EngineFeed::status() const
{
    return m_engine ? m_engine->status() : SyncStatus::initial();
}

std::int64_t EngineFeed::revision() const
{
    return m_engine ? m_engine->revision() : 0;
}

bool EngineFeed::readsFromService() const
{
    // False when the engine is gone, so the scope then uses this computer's copy.
    return m_engine && (!m_engine->ready() || m_engine->unsupported());
}

QCoro::Task<std::int64_t> EngineFeed::unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to)
{
    if (!m_engine)
        co_return 0;
    auto counting = m_engine->store().outbox().unsyncedSeconds(workspaceId, from, to);
    co_return co_await std::move(counting);
}

QCoro::Task<std::optional<std::int64_t>> EngineFeed::currentEntryId(std::int64_t workspaceId, std::int64_t id)
{
    if (!m_engine)
        co_return std::nullopt;
    // The job uses the store on the worker: its session finishes every job
    // (closing the database) before it deletes the store.
    LocalStore *store = &m_engine->store();
    // A missing or deleted row gives none. Otherwise the row's server id is returned when it has
    // one, and its local id while it has not synced yet.
    auto looking = store->database().run([store, workspaceId, id](Connection &db) -> std::optional<std::int64_t> {
        const std::optional<EntryRow> row = store->entryRowById(db, workspaceId, id);
        if (!row || row->deleted)
            return std::nullopt;
        return row->serverId ? *row->serverId : row->localId;
    });
    co_return co_await std::move(looking);
}

QCoro::Task<std::optional<std::int64_t>> EngineFeed::currentId(RecordKind kind, std::int64_t workspaceId,
                                                               std::int64_t id)
{
    if (!m_engine)
        co_return std::nullopt;
    // As in currentEntryId, the session finishes the job before the store goes.
    LocalStore *store = &m_engine->store();
    // The mapping for each record kind is left to LocalStore::currentId.
    auto looking = store->database().run(
        [store, kind, workspaceId, id](Connection &db) { return store->currentId(db, kind, workspaceId, id); });
    co_return co_await std::move(looking);
}

} // namespace corvane
