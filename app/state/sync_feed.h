#pragma once

#include "offline/record_kind.h"
#include "offline/sync_status.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace corvane {

// What the workspace state follows of a workspace's sync engine: its status
// (each change re-notifies the scope's listeners) and its revision, which
// rises whenever local data changed (each change makes the scope reload).
class SyncFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SyncStatus status() const = 0;
    virtual std::int64_t revision() const = 0;
    // Whole seconds of tracked time started in [from, to) still waiting to sync.
    virtual QCoro::Task<std::int64_t> unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to) = 0;
    // The id shown now by the time entry once shown as `id` (an entry made
    // offline shows its server id once it has one); none when not known.
    // The default knows none.
    virtual QCoro::Task<std::optional<std::int64_t>> currentEntryId(std::int64_t workspaceId, std::int64_t id);
    // The same for a record of any kind (a project, task or tag as well).
    virtual QCoro::Task<std::optional<std::int64_t>> currentId(RecordKind kind, std::int64_t workspaceId,
                                                               std::int64_t id);
    // Whether the workspace's lists are read from the service rather than
    // this computer's copy (until its first download has finished, or where
    // the service has no sync). The default reads this computer's.
    virtual bool readsFromService() const { return false; }

signals:
    void statusChanged();
    void revisionChanged();
};

class SyncEngine;

// The feed of a workspace's SyncEngine, for a scope in an offline session.
class EngineFeed : public SyncFeed {
    Q_OBJECT
public:
    explicit EngineFeed(SyncEngine &engine, QObject *parent = nullptr);
    ~EngineFeed() override;

    // None once the engine is gone.
    SyncEngine *engine() const;

    SyncStatus status() const override;
    std::int64_t revision() const override;
    // LocalStore::unsyncedSeconds of the engine's store.
    QCoro::Task<std::int64_t> unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to) override;
    // The server id, else the local id, of the store's entry known by `id`.
    QCoro::Task<std::optional<std::int64_t>> currentEntryId(std::int64_t workspaceId, std::int64_t id) override;
    // LocalStore::currentId of the engine's store.
    QCoro::Task<std::optional<std::int64_t>> currentId(RecordKind kind, std::int64_t workspaceId,
                                                       std::int64_t id) override;
    // As the local-first api decides it: until the engine is ready, or when
    // it found no sync on the service.
    bool readsFromService() const override;

private:
    QPointer<SyncEngine> m_engine;
};

} // namespace corvane
