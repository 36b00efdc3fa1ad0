// The push's side of the queue: which queued changes go out next, what is sent
// for each, and how the service's answer to each is written back.

#include "offline/sync_engine.h"

#include "offline/sync_notices.h"
#include "utils/json_read.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

using Json = SyncEngine::Json;

// Whether a queued change refers to a project, task or tag whose own change is
// held back, so that it has to wait too.
bool dependsOnHeldBack(const Json &payload, const std::set<std::string> &blocked)
{
    const auto dependencies = LocalOutbox::dependenciesOf(payload);
    return std::any_of(dependencies.begin(), dependencies.end(),
                       [&](const std::string &uuid) { return blocked.count(uuid) > 0; });
}

// The text under `key` of a push result, or `fallback`.
std::string resultText(const Json &result, const char *key, const char *fallback)
{
    const auto at = result.find(key);
    return at != result.end() && at->is_string() ? at->get<std::string>() : std::string(fallback);
}

// How a replaced local change is named in its notice: by the queued change,
// or by the entry's last copy from the service when the change has no
// description.
QString localDescription(Connection &db, const OutboxRow &row)
{
    const Json payload = Json::parse(row.payload, nullptr, false);
    std::optional<Json> server;
    if (!payload.is_object() || textMember(payload, "description").value_or(QString()).trimmed().isEmpty()) {
        const auto local = Entries::selectOne(db, "uuid = ?", row.uuid);
        if (local && local->serverJson)
            server = Json::parse(*local->serverJson, nullptr, false);
    }
    return syncNotices::localChangeDescription(payload, server);
}

// One push result, written back inside the batch's transaction.
struct PushResult {
    PushResult(Connection &db, LocalStore &store, std::int64_t workspaceId, const SyncEngine::QueuedChange &queued,
               const Json &result, std::vector<std::string> &notices, std::optional<StoreSnapshot> &snapshot)
        : db(db), store(store), workspaceId(workspaceId), row(queued.row), payload(queued.payload), result(result),
          notices(notices), snapshot(snapshot), exists(store.outbox().hasOp(db, row.seq)),
          later(store.outbox().hasLaterOp(db, row.uuid, row.seq)), record(objectMember(result, "record")),
          kind(recordKindOf(row.type))
    {
    }

    // "ok" and "merged": the service took the change (merged: into a record
    // it already had).
    void accepted(bool merged)
    {
        dropQueued();
        if (kind == RecordKind::timeEntry)
            acceptedEntry();
        else if (record && kind)
            acceptedRecord(merged);
    }

    // "stale": the service had a newer edit or a deletion, which replaces the
    // change; a later queued change of the same entry is still to come.
    void stale()
    {
        dropQueued();
        if (kind != RecordKind::timeEntry || later)
            return;
        const QString description = localDescription(db, row);
        const auto deleted = result.find("deleted");
        if ((deleted != result.end() && deleted->is_boolean() && deleted->get<bool>()) || !record)
            replacedByDeletion(description);
        else
            replacedByNewerEdit(description);
    }

    // Any other answer refuses the change; `blocked` gains its uuid, so what
    // depends on it waits. True for a server error, which is tried again.
    bool refused(std::set<std::string> &blocked)
    {
        if (!exists)
            return false;
        const bool held = dependsOnHeldBack(payload, blocked);
        blocked.insert(row.uuid);
        if (held)
            return false;
        const std::string code = resultText(result, "code", "error");
        const std::string message = resultText(result, "message", "This change couldn't be saved.");
        if (code == "server_error") {
            store.outbox().countAttempt(db, row.seq, message);
            return true;
        }
        markAttention(code, message);
        return false;
    }

private:
    void dropQueued()
    {
        if (exists)
            store.outbox().removeOp(db, row.seq);
    }

    // The workspace's projects, tasks and tags, read once.
    StoreSnapshot *loadedSnapshot()
    {
        if (!snapshot)
            snapshot = StoreSnapshot::load(db, workspaceId);
        return &*snapshot;
    }

    void acceptedEntry()
    {
        if (row.action == "delete") {
            if (!later)
                store.serverChanges().forget(db, RecordKind::timeEntry, row.uuid);
        } else if (record) {
            store.serverChanges().putServerEntry(db, workspaceId, *record, exists && !later, loadedSnapshot());
            const bool queuedRunning = !payload.is_object() || isNullOrAbsent(payload, "ended_at");
            if (queuedRunning && !isNullOrAbsent(*record, "ended_at"))
                notices.push_back(syncNotices::timerStoppedOnWeb(*record).toStdString());
        }
        stoppedElsewhere();
    }

    // The timers the service stopped to start this one ("also_changed").
    void stoppedElsewhere()
    {
        const auto also = result.find("also_changed");
        if (also == result.end() || !also->is_array())
            return;
        for (const Json &other : *also) {
            if (!other.is_object())
                continue;
            store.serverChanges().putServerEntry(db, workspaceId, other, false, loadedSnapshot());
            notices.push_back(syncNotices::webTimerStopped(other).toStdString());
        }
    }

    // A project, task or tag; a merge under another uuid folds the local
    // record into the service's.
    void acceptedRecord(bool merged)
    {
        const auto newUuid = record->find("uuid");
        const bool sameUuid = newUuid != record->end() && newUuid->is_string() && *newUuid == row.uuid;
        if (!merged || sameUuid)
            store.serverChanges().putServerRecord(db, workspaceId, *kind, *record, !later);
        else
            store.serverChanges().mergeInto(db, workspaceId, *kind, row.uuid, *record);
        snapshot.reset();
    }

    void replacedByDeletion(const QString &description)
    {
        store.serverChanges().forget(db, RecordKind::timeEntry, row.uuid);
        notices.push_back(syncNotices::changeReplacedByDeletion(description).toStdString());
    }

    void replacedByNewerEdit(const QString &description)
    {
        store.serverChanges().putServerEntry(db, workspaceId, *record, true, loadedSnapshot());
        notices.push_back(syncNotices::changeReplacedByNewerEdit(description).toStdString());
    }

    // Kept in the queue for the user, with the overlapping entries the
    // service named.
    void markAttention(const std::string &code, const std::string &message)
    {
        std::optional<Json> detail;
        if (!isNullOrAbsent(result, "overlapping_entries"))
            detail = Json{{"overlapping_entries", *member(result, "overlapping_entries")}};
        store.outbox().markAttention(db, row.seq, code, message, detail);
    }

    Connection &db;
    LocalStore &store;
    const std::int64_t workspaceId;
    const OutboxRow &row;
    const Json &payload;
    const Json &result;
    std::vector<std::string> &notices;
    // Dropped when a result changes the projects, tasks or tags.
    std::optional<StoreSnapshot> &snapshot;
    // Whether the change is still queued, and whether a later change of the
    // same uuid is.
    const bool exists;
    const bool later;
    const Json *record;
    const std::optional<RecordKind> kind;
};

} // namespace

SyncEngine::Batch SyncEngine::nextBatch(Connection &db) const
{
    Batch batch;
    const LocalOutbox &outbox = m_store.outbox();
    QueueSummary summary = outbox.summary(db, m_workspaceId);
    batch.attention = std::move(summary.attention);
    batch.counts = summary.counts;
    std::set<std::string> blocked = batch.attention;
    outbox.forEachPending(db, m_workspaceId, [&](OutboxRow row) {
        Json payload = parseJson(row.payload);
        if (dependsOnHeldBack(payload, blocked)) {
            blocked.insert(row.uuid);
            return true;
        }
        batch.changes.push_back({std::move(row), std::move(payload)});
        return batch.changes.size() < kBatchLimit;
    });
    return batch;
}

SyncEngine::Json SyncEngine::change(const QueuedChange &queued)
{
    const OutboxRow &row = queued.row;
    // The one place a local edit time becomes the service's.
    std::int64_t editedAt = row.editedAt + m_clockOffsetMs;
    auto &[seq, sentAt] = m_sentEdits[row.uuid];
    if (seq == row.seq)
        editedAt = sentAt;
    else if (seq != 0)
        editedAt = std::max(editedAt, sentAt + 1);
    seq = row.seq;
    sentAt = editedAt;
    return Json{{"op_id", std::to_string(row.seq)},
                {"type", row.type},
                {"action", row.action},
                {"uuid", row.uuid},
                {"edited_at", isoMs(Instant::fromMs(editedAt))},
                {"data", queued.payload}};
}

std::optional<std::string> SyncEngine::unreadable(const Json &result)
{
    if (!result.is_object())
        return "not an object";
    const auto status = result.find("status");
    if (status == result.end() || !status->is_string())
        return "no status text";
    const std::string &text = status->get_ref<const std::string &>();
    if (text != "ok" && text != "merged" && text != "stale" && text != "error")
        return "the status \"" + text + "\" is unknown";
    // The other keys that are read, each of its type when present.
    const auto given = [&](const char *key) -> const Json * {
        const auto at = result.find(key);
        return at == result.end() || at->is_null() ? nullptr : &*at;
    };
    for (const char *key : {"code", "message"}) {
        if (const Json *value = given(key); value && !value->is_string())
            return std::string("\"") + key + "\" is not text";
    }
    if (const Json *record = given("record"); record && !record->is_object())
        return "\"record\" is not an object";
    if (const Json *deleted = given("deleted"); deleted && !deleted->is_boolean())
        return "\"deleted\" is not true or false";
    if (const Json *overlapping = given("overlapping_entries"); overlapping && !overlapping->is_array())
        return "\"overlapping_entries\" is not a list";
    if (const Json *also = given("also_changed");
        also && (!also->is_array() ||
                 !std::all_of(also->begin(), also->end(), [](const Json &other) { return other.is_object(); })))
        return "\"also_changed\" is not a list of records";
    return std::nullopt;
}

bool SyncEngine::apply(Connection &db, const QueuedChange &queued, const Json &result,
                       std::vector<std::string> &notices, std::set<std::string> &blocked,
                       std::optional<StoreSnapshot> &snapshot) const
{
    PushResult outcome(db, m_store, m_workspaceId, queued, result, notices, snapshot);
    const QString status = textMember(result, "status").value_or(QString());
    if (status == QLatin1String("ok") || status == QLatin1String("merged")) {
        outcome.accepted(status == QLatin1String("merged"));
        return false;
    }
    if (status == QLatin1String("stale")) {
        outcome.stale();
        return false;
    }
    return outcome.refused(blocked);
}

} // namespace corvane
