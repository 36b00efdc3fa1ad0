#pragma once

// The queue of local changes waiting for the service, the refused ones and
// the sync notices, over the store's LocalDatabase.
//
// As in LocalStore, each operation has a synchronous form taking the worker's
// Connection (to run inside the caller's job or transaction) and a coroutine
// form that runs it as one job.

#include "models/time_entry.h"
#include "offline/local_database.h"
#include "offline/record_kind.h"
#include "offline/store_snapshot.h"
#include "offline/tables.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A refused change as the sync panel shows it.
struct AttentionItem {
    std::int64_t seq = 0;
    QString type;
    QString action;
    QString code;
    QString message;
    std::optional<TimeEntry> entry;
    std::vector<TimeEntry> overlapping;
    std::optional<QString> name;
};

struct StoredNotice {
    Instant at;
    QString message;
    friend bool operator==(const StoredNotice &, const StoredNotice &) = default;
};

struct OutboxCounts {
    std::int64_t attention = 0;
    std::int64_t pending = 0;
    friend bool operator==(const OutboxCounts &, const OutboxCounts &) = default;
};

// A workspace's queued changes counted, with the uuids of the refused ones.
struct QueueSummary {
    OutboxCounts counts;
    std::set<std::string> attention;
};

// Part of a LocalStore, which it must not outlive: it holds the store's clock
// by reference, and its coroutine forms hold the outbox itself by reference
// under the store's lifetime rule.
class LocalOutbox {
public:
    LocalOutbox(LocalDatabase &database, const Clock &clock);
    LocalOutbox(const LocalOutbox &) = delete;
    LocalOutbox &operator=(const LocalOutbox &) = delete;

    void enqueue(Connection &db, std::int64_t workspaceId, const std::string &action, std::int64_t editedAt,
                 const Json &payload, RecordKind kind, const std::string &uuid) const;
    // Removes the queued changes of a record; gives their payloads.
    std::vector<Json> supersede(Connection &db, const std::string &uuid) const;
    bool hasOps(Connection &db, const std::string &uuid) const;

    std::vector<OutboxRow> pendingOps(Connection &db, std::int64_t workspaceId) const;
    // Hands the pending changes to `visit` in order until it returns false;
    // the rows after that are not read.
    void forEachPending(Connection &db, std::int64_t workspaceId,
                        const std::function<bool(OutboxRow row)> &visit) const;
    // The uuids of the projects, tasks and tags a queued change refers to.
    static std::set<std::string> dependenciesOf(const OutboxRow &row);
    // The same from its decoded payload.
    static std::set<std::string> dependenciesOf(const Json &payload);
    std::set<std::string> attentionUuids(Connection &db, std::int64_t workspaceId) const;
    // The counts and the refused uuids in one pass over the queue.
    QueueSummary summary(Connection &db, std::int64_t workspaceId) const;
    std::optional<OutboxRow> op(Connection &db, std::int64_t seq) const;
    bool hasOp(Connection &db, std::int64_t seq) const;
    void removeOp(Connection &db, std::int64_t seq) const;
    bool hasLaterOp(Connection &db, const std::string &uuid, std::int64_t seq) const;
    void markAttention(Connection &db, std::int64_t seq, const std::string &code, const std::string &message,
                       const std::optional<Json> &detail = std::nullopt) const;
    void countAttempt(Connection &db, std::int64_t seq, const std::string &message) const;
    void addNotice(Connection &db, std::int64_t workspaceId, const std::string &message) const;
    std::vector<AttentionItem> attentionItems(Connection &db, std::int64_t workspaceId) const;
    std::vector<StoredNotice> notices(Connection &db, std::int64_t workspaceId) const;
    OutboxCounts counts(Connection &db, std::int64_t workspaceId) const;
    std::int64_t waitingEverywhere(Connection &db) const;
    std::int64_t unsyncedSeconds(Connection &db, std::int64_t workspaceId, Instant from, Instant to) const;

    QCoro::Task<std::vector<OutboxRow>> pendingOps(std::int64_t workspaceId);
    QCoro::Task<std::set<std::string>> attentionUuids(std::int64_t workspaceId);
    QCoro::Task<std::optional<OutboxRow>> op(std::int64_t seq);
    QCoro::Task<> removeOp(std::int64_t seq);
    QCoro::Task<bool> hasLaterOp(std::string uuid, std::int64_t seq);
    QCoro::Task<> markAttention(std::int64_t seq, std::string code, std::string message,
                                std::optional<Json> detail = std::nullopt);
    QCoro::Task<> countAttempt(std::int64_t seq, std::string message);
    QCoro::Task<> addNotice(std::int64_t workspaceId, std::string message);
    QCoro::Task<std::vector<AttentionItem>> attentionItems(std::int64_t workspaceId);
    QCoro::Task<std::vector<StoredNotice>> notices(std::int64_t workspaceId);
    QCoro::Task<OutboxCounts> counts(std::int64_t workspaceId);
    QCoro::Task<std::int64_t> waitingEverywhere();
    QCoro::Task<std::int64_t> unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to);

private:
    std::int64_t now() const { return m_clock(); }

    LocalDatabase &m_database;
    const Clock &m_clock;
};

} // namespace corvane
