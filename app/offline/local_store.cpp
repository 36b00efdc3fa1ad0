#include "offline/local_store.h"

#include "models/json_read.h"

#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <charconv>

namespace corvane {

UuidSource systemUuids()
{
    return [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); };
}

RandomSource systemRandom()
{
    return [](std::uint32_t bound) { return QRandomGenerator::global()->bounded(bound); };
}

LocalStore::LocalStore(LocalDatabase &database, std::int64_t userId, Clock clock, UuidSource uuids,
                       RandomSource random)
    : database_(database), userId_(userId), clock_(std::move(clock)), uuids_(std::move(uuids)),
      random_(std::move(random))
{
}

const std::vector<QString> &LocalStore::projectPalette()
{
    static const std::vector<QString> palette = {
        "#03A9F4", "#FF7043", "#9C27B0", "#4CAF50", "#FFC107", "#E91E63", "#3F51B5", "#009688",
        "#795548", "#607D8B", "#F44336", "#8BC34A", "#00BCD4", "#FF5722", "#673AB7", "#CDDC39"};
    return palette;
}

const std::vector<QString> &LocalStore::tagPalette()
{
    static const std::vector<QString> palette = {"#03A9F4", "#3F51B5", "#9C27B0", "#E91E63", "#F44336",
                                                 "#FF9800", "#FFC107", "#4CAF50", "#009688", "#795548"};
    return palette;
}

ApiException LocalStore::notFound(const QString &message)
{
    return ApiException(404, message, QStringLiteral("not_found"));
}

ApiException LocalStore::invalid(const QString &message)
{
    return ApiException(422, message, QStringLiteral("validation"));
}

std::optional<QString> LocalStore::clean(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// ---- meta and identity ------------------------------------------------------

std::optional<std::string> LocalStore::meta(Connection &db, const std::string &key) const
{
    auto row = Meta::selectOne(db, "key = ?", key);
    if (!row)
        return std::nullopt;
    return row->value;
}

void LocalStore::setMeta(Connection &db, const std::string &key, const std::optional<std::string> &value) const
{
    if (!value)
        db.execute("DELETE FROM meta WHERE key = ?", key);
    else
        Meta::upsert(db, MetaCompanion::insert(key, *value));
}

bool LocalStore::isReady(Connection &db, std::int64_t workspaceId) const
{
    return meta(db, "ws." + std::to_string(workspaceId) + ".ready") == "1";
}

std::int64_t LocalStore::nextLocalId(Connection &db) const
{
    const std::string text = meta(db, "nextLocalId").value_or("-1");
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw FormatError("\"nextLocalId\" is not a decimal integer: " + text);
    setMeta(db, "nextLocalId", std::to_string(n - 1));
    return n;
}

std::optional<EntryRow> LocalStore::entryRowById(Connection &db, std::int64_t workspaceId, std::int64_t id) const
{
    if (auto row = Entries::selectOne(db, "workspace_id = ? AND (server_id = ? OR local_id = ?) LIMIT 1", workspaceId,
                                      id, id))
        return row;
    const auto alias = meta(db, "alias.time_entry." + std::to_string(id));
    if (!alias)
        return std::nullopt;
    return Entries::selectOne(db, "uuid = ?", *alias);
}

std::optional<TimeEntry> LocalStore::entryModel(Connection &db, std::int64_t workspaceId,
                                                const std::string &uuid) const
{
    const auto row = Entries::selectOne(db, "uuid = ?", uuid);
    if (!row)
        return std::nullopt;
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.entry(*row);
}

QCoro::Task<std::optional<std::string>> LocalStore::meta(std::string key)
{
    return database_.run([this, key](Connection &c) { return meta(c, key); });
}

QCoro::Task<> LocalStore::setMeta(std::string key, std::optional<std::string> value)
{
    return database_.run([this, key, value](Connection &c) { setMeta(c, key, value); });
}

QCoro::Task<bool> LocalStore::isReady(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return isReady(c, workspaceId); });
}

// ---- reads ------------------------------------------------------------------

namespace {

bool lowerNameLess(const QString &a, const QString &b)
{
    const QString la = a.toLower(), lb = b.toLower();
    return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(),
                                        [](QChar x, QChar y) { return x.unicode() < y.unicode(); });
}

} // namespace

std::vector<Project> LocalStore::projects(Connection &db, std::int64_t workspaceId) const
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<Project> out;
    for (const auto &row : snapshot.projects.rows())
        out.push_back(snapshot.project(row));
    std::stable_sort(out.begin(), out.end(), [](const Project &a, const Project &b) {
        return lowerNameLess(a.name, b.name);
    });
    return out;
}

std::vector<Task> LocalStore::tasks(Connection &db, std::int64_t workspaceId, std::int64_t projectId) const
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    const auto *project = snapshot.projectById(projectId);
    if (!project)
        return {};
    std::vector<Task> out;
    for (const auto &row : snapshot.tasks.rows())
        if (row.projectUuid == project->uuid)
            if (auto task = snapshot.task(row))
                out.push_back(*task);
    std::stable_sort(out.begin(), out.end(), [](const Task &a, const Task &b) {
        if (a.isDone != b.isDone)
            return !a.isDone;
        return lowerNameLess(a.name, b.name);
    });
    return out;
}

std::vector<Tag> LocalStore::tags(Connection &db, std::int64_t workspaceId) const
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<Tag> out;
    for (const auto &row : snapshot.tags.rows())
        out.push_back(snapshot.tag(row));
    std::stable_sort(out.begin(), out.end(), [](const Tag &a, const Tag &b) { return lowerNameLess(a.name, b.name); });
    return out;
}

std::vector<TimeEntry> LocalStore::entries(Connection &db, std::int64_t workspaceId, std::optional<Instant> from,
                                           std::optional<Instant> to) const
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    const std::optional<std::int64_t> fromMs = from ? std::optional(msOf(*from)) : std::nullopt;
    const std::optional<std::int64_t> toMs = to ? std::optional(msOf(*to)) : std::nullopt;
    const auto rows = Entries::select(db,
                                      "workspace_id = ? AND deleted = 0 AND ended_at IS NOT NULL AND (?2 IS NULL OR "
                                      "started_at >= ?2) AND (?3 IS NULL OR started_at < ?3) ORDER BY started_at DESC",
                                      workspaceId, fromMs, toMs);
    std::vector<TimeEntry> out;
    for (const auto &row : rows)
        if (auto entry = snapshot.entry(row))
            out.push_back(std::move(*entry));
    return out;
}

std::optional<TimeEntry> LocalStore::runningEntry(Connection &db, std::int64_t workspaceId) const
{
    const auto row = Entries::selectOne(
        db, "workspace_id = ? AND deleted = 0 AND ended_at IS NULL ORDER BY started_at DESC LIMIT 1", workspaceId);
    if (!row)
        return std::nullopt;
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.entry(*row);
}

QCoro::Task<std::vector<Project>> LocalStore::projects(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return projects(c, workspaceId); });
}

QCoro::Task<std::vector<Task>> LocalStore::tasks(std::int64_t workspaceId, std::int64_t projectId)
{
    return database_.run([this, workspaceId, projectId](Connection &c) { return tasks(c, workspaceId, projectId); });
}

QCoro::Task<std::vector<Tag>> LocalStore::tags(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return tags(c, workspaceId); });
}

QCoro::Task<std::vector<TimeEntry>> LocalStore::entries(std::int64_t workspaceId, std::optional<Instant> from,
                                                        std::optional<Instant> to)
{
    return database_.run([this, workspaceId, from, to](Connection &c) { return entries(c, workspaceId, from, to); });
}

QCoro::Task<std::optional<TimeEntry>> LocalStore::runningEntry(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return runningEntry(c, workspaceId); });
}

// ---- outbox -----------------------------------------------------------------

void LocalStore::enqueue(Connection &db, std::int64_t workspaceId, const std::string &action, std::int64_t editedAt,
                         const Json &payload, const std::string &type, const std::string &uuid) const
{
    Outbox::insert(db, OutboxCompanion::insert(workspaceId, type, action, uuid, dumpJson(payload), editedAt, now()));
}

std::vector<Json> LocalStore::supersede(Connection &db, const std::string &uuid) const
{
    std::vector<Json> payloads;
    for (const auto &row : Outbox::select(db, "uuid = ?", uuid))
        payloads.push_back(parseJson(row.payload));
    if (!payloads.empty())
        db.execute("DELETE FROM outbox WHERE uuid = ?", uuid);
    return payloads;
}

bool LocalStore::hasOps(Connection &db, const std::string &uuid) const
{
    return db.scalar("SELECT 1 FROM outbox WHERE uuid = ? LIMIT 1", uuid).has_value();
}

std::vector<OutboxRow> LocalStore::pendingOps(Connection &db, std::int64_t workspaceId) const
{
    return Outbox::select(db, "workspace_id = ? AND status = 'pending' ORDER BY seq", workspaceId);
}

std::set<std::string> LocalStore::dependenciesOf(const OutboxRow &row)
{
    std::set<std::string> out;
    const Json payload = parseJson(row.payload);
    if (!payload.is_object())
        return out;
    for (const char *key : {"project_uuid", "task_uuid"}) {
        const auto it = payload.find(key);
        if (it != payload.end() && it->is_string())
            out.insert(it->get<std::string>());
    }
    const auto tags = payload.find("tag_uuids");
    if (tags != payload.end() && tags->is_array())
        for (const auto &uuid : *tags)
            if (uuid.is_string())
                out.insert(uuid.get<std::string>());
    return out;
}

std::set<std::string> LocalStore::attentionUuids(Connection &db, std::int64_t workspaceId) const
{
    std::set<std::string> out;
    Query q(db, "SELECT uuid FROM outbox WHERE workspace_id = ? AND status = 'attention'");
    q.bindAll(workspaceId);
    while (q.next())
        out.insert(q.text(0));
    return out;
}

std::optional<OutboxRow> LocalStore::op(Connection &db, std::int64_t seq) const
{
    return Outbox::selectOne(db, "seq = ?", seq);
}

void LocalStore::removeOp(Connection &db, std::int64_t seq) const
{
    db.execute("DELETE FROM outbox WHERE seq = ?", seq);
}

bool LocalStore::hasLaterOp(Connection &db, const std::string &uuid, std::int64_t seq) const
{
    return db.scalar("SELECT 1 FROM outbox WHERE uuid = ? AND seq > ? LIMIT 1", uuid, seq).has_value();
}

void LocalStore::markAttention(Connection &db, std::int64_t seq, const std::string &code, const std::string &message,
                               const std::optional<Json> &detail) const
{
    OutboxCompanion values;
    values.status = std::string("attention");
    values.code = OptText(code);
    values.message = OptText(message);
    values.detail = detail ? OptText(dumpJson(*detail)) : OptText();
    Outbox::update(db, values, "seq = ?", seq);
}

void LocalStore::countAttempt(Connection &db, std::int64_t seq, const std::string &message) const
{
    db.execute("UPDATE outbox SET attempts = attempts + 1, message = ? WHERE seq = ?", message, seq);
}

void LocalStore::addNotice(Connection &db, std::int64_t workspaceId, const std::string &message) const
{
    Notices::insert(db, NoticesCompanion::insert(workspaceId, now(), message));
    const auto newest = Notices::select(db, "workspace_id = ? ORDER BY id DESC LIMIT 20", workspaceId);
    if (newest.size() == 20)
        db.execute("DELETE FROM notices WHERE workspace_id = ? AND id < ?", workspaceId, newest.back().id);
}

namespace {

// A stored service copy that does not read as a time entry is left out: it
// must not keep the other refused changes from the sync panel.
std::optional<TimeEntry> readableEntry(const Json &json)
{
    try {
        return TimeEntry::fromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::vector<AttentionItem> LocalStore::attentionItems(Connection &db, std::int64_t workspaceId) const
{
    const auto rows = Outbox::select(db, "workspace_id = ? AND status = 'attention' ORDER BY seq", workspaceId);
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<AttentionItem> items;
    for (const auto &row : rows) {
        AttentionItem item;
        item.seq = row.seq;
        item.type = QString::fromStdString(row.type);
        item.action = QString::fromStdString(row.action);
        item.code = row.code ? QString::fromStdString(*row.code) : QStringLiteral("error");
        item.message =
            row.message ? QString::fromStdString(*row.message) : QStringLiteral("This change couldn't be saved.");
        const Json payload = parseJson(row.payload);
        if (row.type == "time_entry") {
            if (const auto entryRow = Entries::selectOne(db, "uuid = ?", row.uuid)) {
                item.entry = snapshot.entry(*entryRow);
                if (!item.entry && entryRow->serverJson)
                    item.entry = readableEntry(Json::parse(*entryRow->serverJson, nullptr, false));
            }
        } else {
            const auto name = payload.is_object() ? payload.find("name") : payload.end();
            if (payload.is_object() && name != payload.end() && name->is_string()) {
                item.name = QString::fromStdString(name->get<std::string>());
            } else if (row.type == "project") {
                if (const auto *project = snapshot.projects.find(row.uuid)) {
                    const auto &json = snapshot.json(project->json);
                    const auto stored = json.find("name");
                    if (stored != json.end() && stored->is_string())
                        item.name = QString::fromStdString(stored->get<std::string>());
                }
            }
        }
        if (row.detail) {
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

std::vector<StoredNotice> LocalStore::notices(Connection &db, std::int64_t workspaceId) const
{
    std::vector<StoredNotice> out;
    for (const auto &row : Notices::select(db, "workspace_id = ? ORDER BY id DESC", workspaceId))
        out.push_back({Instant::fromMs(row.createdAt), QString::fromStdString(row.message)});
    return out;
}

OutboxCounts LocalStore::counts(Connection &db, std::int64_t workspaceId) const
{
    OutboxCounts counts;
    Query q(db, "SELECT status FROM outbox WHERE workspace_id = ?");
    q.bindAll(workspaceId);
    while (q.next())
        ++(q.text(0) == "attention" ? counts.attention : counts.pending);
    return counts;
}

std::int64_t LocalStore::waitingEverywhere(Connection &db) const
{
    return db.scalar("SELECT count(*) FROM outbox").value_or(0);
}

std::int64_t LocalStore::unsyncedSeconds(Connection &db, std::int64_t workspaceId, Instant from, Instant to) const
{
    std::set<std::string> uuids;
    {
        Query q(db, "SELECT DISTINCT uuid FROM outbox WHERE workspace_id = ? AND type = 'time_entry'");
        q.bindAll(workspaceId);
        while (q.next())
            uuids.insert(q.text(0));
    }
    if (uuids.empty())
        return 0;
    const std::int64_t nowMs = now();
    std::int64_t total = 0;
    for (const auto &row : Entries::select(db, "workspace_id = ? AND deleted = 0 AND started_at >= ? AND started_at < ?",
                                           workspaceId, msOf(from), msOf(to))) {
        if (!uuids.count(row.uuid))
            continue;
        total += (row.endedAt.value_or(nowMs) - row.startedAt) / 1000;
    }
    return total;
}

QCoro::Task<std::vector<OutboxRow>> LocalStore::pendingOps(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return pendingOps(c, workspaceId); });
}

QCoro::Task<std::set<std::string>> LocalStore::attentionUuids(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return attentionUuids(c, workspaceId); });
}

QCoro::Task<std::optional<OutboxRow>> LocalStore::op(std::int64_t seq)
{
    return database_.run([this, seq](Connection &c) { return op(c, seq); });
}

QCoro::Task<> LocalStore::removeOp(std::int64_t seq)
{
    return database_.run([this, seq](Connection &c) { removeOp(c, seq); });
}

QCoro::Task<bool> LocalStore::hasLaterOp(std::string uuid, std::int64_t seq)
{
    return database_.run([this, uuid, seq](Connection &c) { return hasLaterOp(c, uuid, seq); });
}

QCoro::Task<> LocalStore::markAttention(std::int64_t seq, std::string code, std::string message,
                                        std::optional<Json> detail)
{
    return database_.run([this, seq, code, message, detail](Connection &c) {
        markAttention(c, seq, code, message, detail);
    });
}

QCoro::Task<> LocalStore::countAttempt(std::int64_t seq, std::string message)
{
    return database_.run([this, seq, message](Connection &c) { countAttempt(c, seq, message); });
}

QCoro::Task<> LocalStore::addNotice(std::int64_t workspaceId, std::string message)
{
    return database_.run([this, workspaceId, message](Connection &c) { addNotice(c, workspaceId, message); });
}

QCoro::Task<std::vector<AttentionItem>> LocalStore::attentionItems(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return attentionItems(c, workspaceId); });
}

QCoro::Task<std::vector<StoredNotice>> LocalStore::notices(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return notices(c, workspaceId); });
}

QCoro::Task<OutboxCounts> LocalStore::counts(std::int64_t workspaceId)
{
    return database_.run([this, workspaceId](Connection &c) { return counts(c, workspaceId); });
}

QCoro::Task<std::int64_t> LocalStore::waitingEverywhere()
{
    return database_.run([this](Connection &c) { return waitingEverywhere(c); });
}

QCoro::Task<std::int64_t> LocalStore::unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to)
{
    return database_.run([this, workspaceId, from, to](Connection &c) {
        return unsyncedSeconds(c, workspaceId, from, to);
    });
}

} // namespace corvane
