/*
 * Keeps the local change queue in the outbox table and the per-workspace sync notices in the
 * notices table. Changes are appended with the shared clock's time, read back in seq order for the
 * push, and then removed, retried or marked for attention. The refused rows are joined with the
 * local entries and the StoreSnapshot to build what the sync panel shows. Each coroutine form is a
 * single m_database.run call around its synchronous twin, with the arguments captured by value and
 * the outbox captured through `this`.
 */
#include "offline/outbox.h"

#include "utils/json_read.h"

namespace corvane {

LocalOutbox::LocalOutbox(LocalDatabase &database, const Clock &clock) : m_database(database), m_clock(clock) {}

void LocalOutbox::enqueue(Connection &db, std::int64_t workspaceId, const std::string &action, std::int64_t editedAt,
                          const Json &payload, RecordKind kind, const std::string &uuid) const
{
    // The row carries two times: editedAt, the moment the user made the edit, and now(), the
    // moment it was queued; seq is left for the database to assign.
    Outbox::insert(db, OutboxCompanion::insert(workspaceId, recordKindText(kind), action, uuid, dumpJson(payload),
                                               editedAt, now()));
}

// All of the record's rows are removed, whatever their status, and their payloads are returned.
// For example, two queued edits of one uuid give two payloads and leave no rows behind. The DELETE
// is skipped when nothing matched, so a record with no queue rows costs no write.
std::vector<Json> LocalOutbox::supersede(Connection &db, const std::string &uuid) const
{
    std::vector<Json> payloads;
    for (const auto &row : Outbox::select(db, "uuid = ?", uuid))
        payloads.push_back(parseJson(row.payload));
    if (!payloads.empty())
        db.execute("DELETE FROM outbox WHERE uuid = ?", uuid);
    return payloads;
}

bool LocalOutbox::hasOps(Connection &db, const std::string &uuid) const
{
    // Rows of any status count here, both pending and attention.
    return db.scalar("SELECT 1 FROM outbox WHERE uuid = ? LIMIT 1", uuid).has_value();
}

std::vector<OutboxRow> LocalOutbox::pendingOps(Connection &db, std::int64_t workspaceId) const
{
    std::vector<OutboxRow> rows;
    // The visitor always returns true, so the whole pending queue is collected.
    forEachPending(db, workspaceId, [&rows](OutboxRow row) {
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

void LocalOutbox::forEachPending(Connection &db, std::int64_t workspaceId,
                                 const std::function<bool(OutboxRow row)> &visit) const
{
    // Rows come in seq (rowid) order without a sort, so stopping early skips
    // reading the rest of the queue.
    Query q(db, Outbox::selectText("workspace_id = ? AND status = 'pending' ORDER BY seq"), Query::StableText{});
    q.bindAll(workspaceId);
    while (q.next())
        if (!visit(Outbox::map(q)))
            return;
}

std::set<std::string> LocalOutbox::dependenciesOf(const OutboxRow &row)
{
    return dependenciesOf(parseJson(row.payload));
}

std::set<std::string> LocalOutbox::dependenciesOf(const Json &payload)
{
    std::set<std::string> out;
    // A payload that is not an object, such as null or an array, has no dependencies.
    if (!payload.is_object())
        return out;
    // Only string values are taken, so a null project_uuid adds nothing.
    for (const char *key : {"project_uuid", "task_uuid"}) {
        const auto it = payload.find(key);
        if (it != payload.end() && it->is_string())
            out.insert(it->get<std::string>());
    }
    // Elements of tag_uuids that are not text are skipped. For example,
    // {"project_uuid":"p","tag_uuids":["a",3,"b"]} gives {a, b, p}.
    const auto tags = payload.find("tag_uuids");
    if (tags != payload.end() && tags->is_array())
        for (const auto &uuid : *tags)
            if (uuid.is_string())
                out.insert(uuid.get<std::string>());
    return out;
}

std::set<std::string> LocalOutbox::attentionUuids(Connection &db, std::int64_t workspaceId) const
{
    return summary(db, workspaceId).attention;
}

QueueSummary LocalOutbox::summary(Connection &db, std::int64_t workspaceId) const
{
    QueueSummary summary;
    // Every status other than 'attention' is counted as pending, so the total is the workspace's
    // whole queue.
    Query q(db, "SELECT status = 'attention', uuid FROM outbox WHERE workspace_id = ?");
    q.bindAll(workspaceId);
    while (q.next()) {
        if (q.integer(0)) {
            ++summary.counts.attention;
            // Rows are counted but uuids are collected in a set. Two refused changes of one record
            // therefore give an attention count of 2 and one uuid.
            summary.attention.insert(q.text(1));
        } else {
            ++summary.counts.pending;
        }
    }
    return summary;
}

std::optional<OutboxRow> LocalOutbox::op(Connection &db, std::int64_t seq) const
{
    return Outbox::selectOne(db, "seq = ?", seq);
}

bool LocalOutbox::hasOp(Connection &db, std::int64_t seq) const
{
    return db.scalar("SELECT 1 FROM outbox WHERE seq = ?", seq).has_value();
}

void LocalOutbox::removeOp(Connection &db, std::int64_t seq) const
{
    db.execute("DELETE FROM outbox WHERE seq = ?", seq);
}

bool LocalOutbox::hasLaterOp(Connection &db, const std::string &uuid, std::int64_t seq) const
{
    // A higher seq means the row was queued afterwards. A match of any status counts.
    return db.scalar("SELECT 1 FROM outbox WHERE uuid = ? AND seq > ? LIMIT 1", uuid, seq).has_value();
}

void LocalOutbox::markAttention(Connection &db, std::int64_t seq, const std::string &code, const std::string &message,
                                const std::optional<Json> &detail) const
{
    OutboxCompanion values;
    values.status = std::string("attention");
    values.code = OptText(code);
    values.message = OptText(message);
    values.detail = detail ? OptText(dumpJson(*detail)) : OptText();
    Outbox::update(db, values, "seq = ?", seq);
}

void LocalOutbox::countAttempt(Connection &db, std::int64_t seq, const std::string &message) const
{
    // The increment happens in SQL, so there is no read first; the message is replaced by the
    // latest failure.
    db.execute("UPDATE outbox SET attempts = attempts + 1, message = ? WHERE seq = ?", message, seq);
}

void LocalOutbox::addNotice(Connection &db, std::int64_t workspaceId, const std::string &message) const
{
    // The insert comes first, so the new notice is among the 20 newest that are then read.
    Notices::insert(db, NoticesCompanion::insert(workspaceId, now(), message));
    const auto newest = Notices::select(db, "workspace_id = ? ORDER BY id DESC LIMIT 20", workspaceId);
    // Fewer than 20 rows means nothing is trimmed. With ids 1 to 21, the newest 20 are 21 down to
    // 2, and ids below 2 (only 1) are deleted.
    if (newest.size() == 20)
        db.execute("DELETE FROM notices WHERE workspace_id = ? AND id < ?", workspaceId, newest.back().id);
}

namespace {

// A stored service copy that does not read as a time entry is left out: it
// must not keep the other refused changes from the sync panel.
std::optional<TimeEntry> readableEntry(const Json &json)
{
    try {
        // Any std::exception thrown while reading the entry drops that one entry only.
        return TimeEntry::fromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::vector<AttentionItem> LocalOutbox::attentionItems(Connection &db, std::int64_t workspaceId) const
{
    const auto rows = Outbox::select(db, "workspace_id = ? AND status = 'attention' ORDER BY seq", workspaceId);
    // The snapshot is loaded once and used for every refused row of the workspace.
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<AttentionItem> items;
    for (const auto &row : rows) {
        AttentionItem item;
        item.seq = row.seq;
        item.type = QString::fromStdString(row.type);
        item.action = QString::fromStdString(row.action);
        // A row without a stored code or message gets these defaults.
        item.code = row.code ? QString::fromStdString(*row.code) : QStringLiteral("error");
        item.message = row.message ? QString::fromStdString(*row.message)
                                   : QStringLiteral("This change couldn't be saved.");
        const Json payload = parseJson(row.payload);
        const auto kind = recordKindOf(row.type);
        // For a time entry, no name is read. If its Entries row is gone, the item has no entry.
        if (kind == RecordKind::timeEntry) {
            // The entry as it stands here, which is what the change sends and
            // what an edit starts from (not the service's older copy).
            if (const auto entryRow = Entries::selectOne(db, "uuid = ?", row.uuid))
                item.entry = snapshot.entry(*entryRow);
        } else {
            // The name comes from the change's payload first. Only projects fall back to the
            // stored record's name; tasks and tags without a name in the payload get none.
            const auto name = payload.is_object() ? payload.find("name") : payload.end();
            if (payload.is_object() && name != payload.end() && name->is_string()) {
                item.name = QString::fromStdString(name->get<std::string>());
            } else if (kind == RecordKind::project) {
                if (const auto *project = snapshot.projects.find(row.uuid)) {
                    const auto &json = snapshot.json(project->json);
                    const auto stored = json.find("name");
                    if (stored != json.end() && stored->is_string())
                        item.name = QString::fromStdString(stored->get<std::string>());
                }
            }
        }
        if (row.detail) {
            // Parsing without exceptions yields a discarded value on bad text. That value is not
            // an object, so malformed detail adds no overlapping entries.
            const Json detail = Json::parse(*row.detail, nullptr, false);
            if (detail.is_object()) {
                const auto list = detail.find("overlapping_entries");
                if (list != detail.end() && list->is_array())
                    for (const auto &entry : *list) {
                        if (auto overlapping = readableEntry(entry))
                            item.overlapping.push_back(std::move(*overlapping));
                    }
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<StoredNotice> LocalOutbox::notices(Connection &db, std::int64_t workspaceId) const
{
    std::vector<StoredNotice> out;
    // Newest first, because ids grow with each insert.
    for (const auto &row : Notices::select(db, "workspace_id = ? ORDER BY id DESC", workspaceId))
        out.push_back({Instant::fromMs(row.createdAt), QString::fromStdString(row.message)});
    return out;
}

OutboxCounts LocalOutbox::counts(Connection &db, std::int64_t workspaceId) const
{
    return summary(db, workspaceId).counts;
}

std::int64_t LocalOutbox::waitingEverywhere(Connection &db) const
{
    // All workspaces and all statuses are counted, refused changes included.
    return db.scalar("SELECT count(*) FROM outbox").value_or(0);
}

std::int64_t LocalOutbox::unsyncedSeconds(Connection &db, std::int64_t workspaceId, Instant from, Instant to) const
{
    std::set<std::string> uuids;
    {
        // The uuids of time entries that have any queued change, pending or refused.
        Query q(db, "SELECT DISTINCT uuid FROM outbox WHERE workspace_id = ? AND type = ?");
        q.bindAll(workspaceId, recordKindText(RecordKind::timeEntry));
        while (q.next())
            uuids.insert(q.text(0));
    }
    // With no queued entry changes, the entries table is not read at all.
    if (uuids.empty())
        return 0;
    const std::int64_t nowMs = now();
    std::int64_t total = 0;
    // Only entries that are not deleted and that start inside [from, to) are counted; an entry
    // that started before `from` is left out entirely.
    for (const auto &row :
         Entries::select(db, "workspace_id = ? AND deleted = 0 AND started_at >= ? AND started_at < ?", workspaceId,
                         msOf(from), msOf(to))) {
        if (!uuids.count(row.uuid))
            continue;
        // A running entry counts up to now. For example, a start at 0 ms, no end and now at 2500
        // ms adds 2 s. The integer division truncates each entry separately before summing.
        total += (row.endedAt.value_or(nowMs) - row.startedAt) / 1000;
    }
    return total;
}

QCoro::Task<std::vector<OutboxRow>> LocalOutbox::pendingOps(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return pendingOps(c, workspaceId); });
}

QCoro::Task<std::set<std::string>> LocalOutbox::attentionUuids(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return attentionUuids(c, workspaceId); });
}

QCoro::Task<std::optional<OutboxRow>> LocalOutbox::op(std::int64_t seq)
{
    return m_database.run([this, seq](Connection &c) { return op(c, seq); });
}

QCoro::Task<> LocalOutbox::removeOp(std::int64_t seq)
{
    return m_database.run([this, seq](Connection &c) { removeOp(c, seq); });
}

QCoro::Task<bool> LocalOutbox::hasLaterOp(std::string uuid, std::int64_t seq)
{
    return m_database.run([this, uuid, seq](Connection &c) { return hasLaterOp(c, uuid, seq); });
}

QCoro::Task<> LocalOutbox::markAttention(std::int64_t seq, std::string code, std::string message,
                                         std::optional<Json> detail)
{
    // The strings and detail are copied into the job, because it runs later on the database's
    // worker.
    return m_database.run(
        [this, seq, code, message, detail](Connection &c) { markAttention(c, seq, code, message, detail); });
}

QCoro::Task<> LocalOutbox::countAttempt(std::int64_t seq, std::string message)
{
    return m_database.run([this, seq, message](Connection &c) { countAttempt(c, seq, message); });
}

QCoro::Task<> LocalOutbox::addNotice(std::int64_t workspaceId, std::string message)
{
    return m_database.run([this, workspaceId, message](Connection &c) { addNotice(c, workspaceId, message); });
}

QCoro::Task<std::vector<AttentionItem>> LocalOutbox::attentionItems(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return attentionItems(c, workspaceId); });
}

QCoro::Task<std::vector<StoredNotice>> LocalOutbox::notices(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return notices(c, workspaceId); });
}

QCoro::Task<OutboxCounts> LocalOutbox::counts(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return counts(c, workspaceId); });
}

QCoro::Task<std::int64_t> LocalOutbox::waitingEverywhere()
{
    return m_database.run([this](Connection &c) { return waitingEverywhere(c); });
}

QCoro::Task<std::int64_t> LocalOutbox::unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to)
{
    return m_database.run(
        [this, workspaceId, from, to](Connection &c) { return unsyncedSeconds(c, workspaceId, from, to); });
}

} // namespace corvane
