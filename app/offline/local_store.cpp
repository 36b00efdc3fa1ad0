/*
 * Keeps a workspace's projects, tasks, tags and time entries in the local database and answers
 * reads from it. Most reads come in two forms: one works on a Connection inside a database job,
 * and the QCoro form hands that same work to LocalDatabase::run. Reads load a StoreSnapshot of the
 * workspace and turn rows into models through it, so the ids they show are settled there. A record
 * can be found by its server id, by a local id counted down from -1 by nextLocalId, or through an
 * alias kept in the meta table. entryChanges keeps a cursor for each workspace in the database's
 * EntryChangeLog, so a reader holding the latest token gets back only the rows the cursor has
 * marked dirty.
 */
#include "offline/local_store.h"

#include "utils/json_read.h"

#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <climits>
#include <type_traits>

namespace corvane {

UuidSource systemUuids()
{
    // Gives ids that are lower case and have no braces, in the form
    // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
    return [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); };
}

RandomSource systemRandom()
{
    // QRandomGenerator::bounded gives a value from 0 up to bound, with bound itself excluded.
    return [](std::uint32_t bound) { return QRandomGenerator::global()->bounded(bound); };
}

LocalStore::LocalStore(LocalDatabase &database, std::int64_t userId, Clock clock, UuidSource uuids, RandomSource random)
    : m_database(database), m_userId(userId), m_clock(std::move(clock)), m_uuids(std::move(uuids)),
      m_random(std::move(random)), m_outbox(database, m_clock), m_serverChanges(database, userId, m_clock, m_outbox)
{
}

const std::vector<QString> &LocalStore::projectPalette()
{
    // Built once, on the first call, and then shared by every later call.
    static const std::vector<QString> palette = {"#03A9F4", "#FF7043", "#9C27B0", "#4CAF50", "#FFC107", "#E91E63",
                                                 "#3F51B5", "#009688", "#795548", "#607D8B", "#F44336", "#8BC34A",
                                                 "#00BCD4", "#FF5722", "#673AB7", "#CDDC39"};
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
    // Uses the same status and code as the service, so callers handle a local miss the same way as
    // a remote one.
    return ApiException(404, message, QStringLiteral("not_found"));
}

ApiException LocalStore::projectNotFound()
{
    return notFound(QStringLiteral("That project no longer exists."));
}

ApiException LocalStore::invalid(const QString &message)
{
    return ApiException(422, message, QStringLiteral("validation"));
}

// Returns the text trimmed, or nullopt when it is missing or holds only whitespace. For example, "
// a " gives "a", and "   " gives nullopt.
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
    // Passing nullopt deletes the key, so a later meta() call reads it as absent.
    if (!value)
        db.execute("DELETE FROM meta WHERE key = ?", key);
    else
        Meta::upsert(db, MetaCompanion::insert(key, *value));
}

bool LocalStore::isReady(Connection &db, std::int64_t workspaceId) const
{
    // An absent key counts as not ready. Only the exact value "1" counts as ready.
    return meta(db, "ws." + std::to_string(workspaceId) + ".ready") == "1";
}

std::int64_t LocalStore::nextLocalId(Connection &db) const
{
    // With no stored value, counting starts at -1. Each call returns the stored value and stores
    // one less, so the ids handed out run -1, -2, -3 and so on.
    const std::string text = meta(db, "nextLocalId").value_or("-1");
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Any text that is not wholly a decimal integer fails here, before the counter moves, so no id
    // is handed out twice.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw FormatError("\"nextLocalId\" is not a decimal integer: " + text);
    setMeta(db, "nextLocalId", std::to_string(n - 1));
    return n;
}

namespace {

// The row known by the server or local id, else the one the local id's alias names.
template <typename Table>
std::optional<typename Table::Row> rowKnownAs(const LocalStore &store, Connection &db, RecordKind kind,
                                              std::int64_t workspaceId, std::int64_t id)
{
    // For entries only, the 32 newest starts are tried first. Only if none of them matches does
    // the lookup fall through to the full pass below.
    if constexpr (std::is_same_v<Table, LocalEntriesTable>) {
        // The entries looked up by id (the timer, an edit) are mostly among
        // the newest, which the start index lists at once.
        if (auto row =
                Typed<Table>::selectOne(db,
                                        "rowid IN (SELECT rowid FROM local_entries WHERE workspace_id = ?1 "
                                        "ORDER BY started_at DESC LIMIT 32) AND (server_id = ?2 OR local_id = ?2)",
                                        workspaceId, id))
            return row;
    }
    // One pass over the table: the entries' index on the workspace would seek every row it holds.
    if (auto row = Typed<Table>::selectOne(db, "+workspace_id = ? AND (server_id = ? OR local_id = ?) LIMIT 1",
                                           workspaceId, id, id))
        return row;
    // The alias key has the form "alias.<kind>.<id>" and holds the uuid of the row the id now
    // belongs to. That row is then found by uuid, without any workspace filter.
    const auto alias = store.meta(db, "alias." + recordKindText(kind) + "." + std::to_string(id));
    if (!alias)
        return std::nullopt;
    return Typed<Table>::selectOne(db, "uuid = ?", *alias);
}

template <typename Table>
std::optional<std::int64_t> currentIdIn(const LocalStore &store, Connection &db, RecordKind kind,
                                        std::int64_t workspaceId, std::int64_t id)
{
    const auto row = rowKnownAs<Table>(store, db, kind, workspaceId, id);
    if (!row)
        return std::nullopt;
    // Prefers the server id. A row that has not synced yet answers with its local id.
    return row->serverId.value_or(row->localId);
}

} // namespace

std::optional<EntryRow> LocalStore::entryRowById(Connection &db, std::int64_t workspaceId, std::int64_t id) const
{
    return rowKnownAs<LocalEntriesTable>(*this, db, RecordKind::timeEntry, workspaceId, id);
}

std::optional<std::int64_t> LocalStore::currentId(Connection &db, RecordKind kind, std::int64_t workspaceId,
                                                  std::int64_t id) const
{
    switch (kind) {
    case RecordKind::timeEntry:
        return currentIdIn<LocalEntriesTable>(*this, db, kind, workspaceId, id);
    case RecordKind::project:
        return currentIdIn<LocalProjectsTable>(*this, db, kind, workspaceId, id);
    case RecordKind::task:
        return currentIdIn<LocalTasksTable>(*this, db, kind, workspaceId, id);
    case RecordKind::tag:
        return currentIdIn<LocalTagsTable>(*this, db, kind, workspaceId, id);
    }
    // This is reached only with a kind outside the four handled above.
    return std::nullopt;
}

std::optional<TimeEntry> LocalStore::entryModel(Connection &db, std::int64_t workspaceId, const std::string &uuid) const
{
    // The row is found by uuid in any workspace but built with the snapshot of workspaceId. It
    // gives nullopt when there is no such row, or when the snapshot yields no entry for it.
    const auto row = Entries::selectOne(db, "uuid = ?", uuid);
    if (!row)
        return std::nullopt;
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.entry(*row);
}

QCoro::Task<std::optional<std::string>> LocalStore::meta(std::string key)
{
    // The lambdas copy their arguments, so the job keeps its own key. It also uses `this`, so the
    // store has to outlive the job.
    return m_database.run([this, key](Connection &c) { return meta(c, key); });
}

QCoro::Task<> LocalStore::setMeta(std::string key, std::optional<std::string> value)
{
    return m_database.run([this, key, value](Connection &c) { setMeta(c, key, value); });
}

QCoro::Task<bool> LocalStore::isReady(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return isReady(c, workspaceId); });
}

// ---- reads ------------------------------------------------------------------

namespace {

bool lowerNameLess(const QString &a, const QString &b)
{
    // Names are compared case-insensitively, one UTF-16 code unit at a time, with no locale
    // collation. For example, "apple" comes before "Banana".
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
    // A stable sort keeps the snapshot's order for names that differ only in case.
    std::stable_sort(out.begin(), out.end(),
                     [](const Project &a, const Project &b) { return lowerNameLess(a.name, b.name); });
    return out;
}

std::vector<Task> LocalStore::tasks(Connection &db, std::int64_t workspaceId, std::int64_t projectId) const
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    const auto *project = snapshot.projectById(projectId);
    // An unknown project gives an empty list, not a 404.
    if (!project)
        return {};
    std::vector<Task> out;
    for (const auto &row : snapshot.tasks.rows())
        if (row.projectUuid == project->uuid)
            if (auto task = snapshot.task(row))
                out.push_back(*task);
    std::stable_sort(out.begin(), out.end(), [](const Task &a, const Task &b) {
        // Open tasks come before done ones, and each group is sorted by name.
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

namespace {

// The rows a read of every entry lists.
constexpr const char *kListedEntries = "+workspace_id = ? AND deleted = 0 AND ended_at IS NOT NULL";
// The service's copy of each entry is most of its row, and no entry read needs it.
constexpr const char *kUnreadColumn = "server_json";

// Entries read in the table's order, put newest first. Equal starts keep the
// order the start index gives them: the later row first.
std::vector<TimeEntry> newestFirst(std::vector<TimeEntry> entries)
{
    // Each entry is paired with its index in the table order. std::greater sorts the pairs by
    // start, newest first, and breaks ties by the higher index. For example, entries at indexes 0
    // and 2 that both start at 1000 ms come out as 2, then 0.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(msOf(entries[i].startedAt), i);
    std::sort(order.begin(), order.end(), std::greater<>());
    std::vector<TimeEntry> out;
    out.reserve(entries.size());
    for (const auto &[start, i] : order)
        out.push_back(std::move(entries[i]));
    return out;
}

// Every listed entry, newest first, with (rowid, id) of each in `listed` by rowid.
// One pass over the table is much cheaper than the start index's walk, which
// seeks each row it lists.
std::vector<TimeEntry> allEntries(Connection &db, std::int64_t workspaceId,
                                  std::vector<std::pair<std::int64_t, std::int64_t>> *listed)
{
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<TimeEntry> out;
    Entries::eachWithRowid(
        db, kUnreadColumn, kListedEntries,
        [&](std::int64_t rowid, const EntryRow &row) {
            // Rows the snapshot gives no entry for are left out, both from the result and from
            // `listed`.
            if (auto entry = snapshot.entry(row)) {
                if (listed)
                    listed->emplace_back(rowid, entry->id);
                out.push_back(std::move(*entry));
            }
        },
        workspaceId);
    // `listed` stays in rowid order, as eachWithRowid walked it, because the lookups by rowid
    // search it with lower_bound.
    return newestFirst(std::move(out));
}

// For each start of `changed` that other listed rows share, the ids listed
// at it in the order a whole read gives them (the later row first), which the
// reader cannot tell from the entries. `listed` is (rowid, shown id) by rowid.
std::vector<std::vector<std::int64_t>> tiesOfChanged(Connection &db, std::int64_t workspaceId,
                                                     const std::vector<TimeEntry> &changed,
                                                     const std::vector<std::pair<std::int64_t, std::int64_t>> &listed)
{
    std::vector<std::int64_t> starts;
    for (const TimeEntry &entry : changed)
        starts.push_back(msOf(entry.startedAt));
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::vector<std::int64_t>> ties;
    for (const std::int64_t start : starts) {
        std::vector<std::int64_t> ids;
        // Rows are read by descending rowid, matching the tie order newestFirst gives. Rows
        // missing from `listed`, such as deleted or running ones, are skipped.
        Query q(db, "SELECT rowid FROM local_entries WHERE workspace_id = ? AND started_at = ? ORDER BY rowid DESC");
        q.bindAll(workspaceId, start);
        while (q.next()) {
            const std::int64_t rowid = q.integer(0);
            const auto held = std::lower_bound(listed.begin(), listed.end(), std::make_pair(rowid, INT64_MIN));
            if (held != listed.end() && held->first == rowid)
                ids.push_back(held->second);
        }
        // A start that only one listed row has is not a tie, so it is left out.
        if (ids.size() > 1)
            ties.push_back(std::move(ids));
    }
    return ties;
}

} // namespace

std::vector<TimeEntry> LocalStore::entries(Connection &db, std::int64_t workspaceId, std::optional<Instant> from,
                                           std::optional<Instant> to) const
{
    // With no bounds, the single pass over the table is used. With one or both bounds, the start
    // index is used, from inclusive and to exclusive. A missing bound is bound as NULL and so
    // places no limit.
    if (!from && !to)
        return allEntries(db, workspaceId, nullptr);
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    std::vector<TimeEntry> out;
    Entries::each(
        db,
        "workspace_id = ? AND deleted = 0 AND ended_at IS NOT NULL AND (?2 IS NULL OR started_at >= ?2) AND (?3 IS "
        "NULL OR started_at < ?3) ORDER BY started_at DESC",
        [&](const EntryRow &row) {
            if (auto entry = snapshot.entry(row))
                out.push_back(std::move(*entry));
        },
        workspaceId, from ? std::optional(msOf(*from)) : std::nullopt, to ? std::optional(msOf(*to)) : std::nullopt);
    return out;
}

EntryListUpdate LocalStore::entryChanges(Connection &db, std::int64_t workspaceId,
                                         std::optional<std::uint64_t> since) const
{
    EntryChangeLog &log = m_database.entryChanges();
    EntryChangeLog::Cursor &cursor = log.cursor(workspaceId);
    EntryListUpdate update;
    // A whole read happens when there is no token, when the token is not the cursor's latest, or
    // when the cursor is stale. It resets the cursor and issues a new token, so only the latest
    // token can ask for changes.
    if (!since || *since != cursor.token || cursor.stale) {
        std::vector<std::pair<std::int64_t, std::int64_t>> listed;
        update.all = allEntries(db, workspaceId, &listed);
        // Read in rowid order.
        cursor.listed = std::move(listed);
        cursor.dirty.clear();
        cursor.stale = false;
        cursor.token = log.nextToken();
        update.token = cursor.token;
        return update;
    }

    // Each dirty rowid is handled once, in ascending order, against a copy of `listed`. The cursor
    // is left untouched until the end, so an exception midway leaves it as it was.
    std::vector<std::int64_t> rowids = cursor.dirty;
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    auto listed = cursor.listed;
    std::optional<StoreSnapshot> snapshot;
    for (const std::int64_t rowid : rowids) {
        const auto held = std::lower_bound(listed.begin(), listed.end(), std::make_pair(rowid, INT64_MIN));
        const bool wasListed = held != listed.end() && held->first == rowid;
        std::optional<EntryRow> row;
        Entries::eachWithRowid(
            db, kUnreadColumn, "rowid = ?", [&](std::int64_t, EntryRow read) { row = std::move(read); }, rowid);
        // A row that is gone and was never listed may still show on the reader's screen under an
        // id that only the reader knew, so this falls back to a whole read.
        if (!row && !wasListed) {
            // A row written and removed since, maybe shown by the reader
            // under an id only it knew: only a whole read tells.
            return entryChanges(db, workspaceId, std::nullopt);
        }
        std::optional<TimeEntry> now;
        // A row counts as shown only if it is still in this workspace, not deleted and ended.
        // Otherwise it drops out of the list.
        if (row && row->workspaceId == workspaceId && !row->deleted && row->endedAt) {
            if (!snapshot)
                snapshot = StoreSnapshot::load(db, workspaceId);
            now = snapshot->entry(*row);
        }
        // Any id the reader may show the row under, but the one it has now:
        // the reader may have added a new entry under its local id itself.
        const auto goneUnlessNow = [&](std::int64_t id) {
            // For example, a row listed as -5 that now shows as 120 puts -5 in gone and 120 in
            // changed.
            if (!now || now->id != id)
                update.gone.push_back(id);
        };
        if (wasListed)
            goneUnlessNow(held->second);
        if (row) {
            goneUnlessNow(row->localId);
            if (row->serverId)
                goneUnlessNow(*row->serverId);
        }
        if (now) {
            if (wasListed)
                held->second = now->id;
            else
                listed.emplace(held, rowid, now->id);
            update.changed.push_back(std::move(*now));
        } else if (wasListed) {
            listed.erase(held);
        }
    }
    std::sort(update.gone.begin(), update.gone.end());
    update.gone.erase(std::unique(update.gone.begin(), update.gone.end()), update.gone.end());
    // Ties are worked out against the updated `listed`, so they reflect the state this update
    // leaves behind.
    update.ties = tiesOfChanged(db, workspaceId, update.changed, listed);
    // Nothing above failed: the cursor moves on.
    cursor.listed = std::move(listed);
    cursor.dirty.clear();
    cursor.token = log.nextToken();
    update.token = cursor.token;
    return update;
}

QCoro::Task<EntryListUpdate> LocalStore::entryChanges(std::int64_t workspaceId, std::optional<std::uint64_t> since)
{
    return m_database.run([this, workspaceId, since](Connection &c) { return entryChanges(c, workspaceId, since); });
}

std::optional<TimeEntry> LocalStore::runningEntry(Connection &db, std::int64_t workspaceId) const
{
    // A running entry is among the newest, where the start index finds it at
    // once; walked to its end, the index would seek each finished entry. So
    // past the newest few, one pass over the table looks for it.
    constexpr int kNewest = 32;
    // Of the running rows among the 32 newest starts, the newest one wins.
    std::optional<EntryRow> row =
        Entries::selectOne(db,
                           "rowid IN (SELECT rowid FROM local_entries WHERE workspace_id = ?1 ORDER BY started_at DESC "
                           "LIMIT ?2) AND deleted = 0 AND ended_at IS NULL ORDER BY started_at DESC LIMIT 1",
                           workspaceId, kNewest);
    // If there is no running row near the top, a single pass over the table finds the one with the
    // latest start, however old it is.
    if (!row)
        row = Entries::selectOne(db,
                                 "+workspace_id = ? AND deleted = 0 AND ended_at IS NULL ORDER BY started_at DESC "
                                 "LIMIT 1",
                                 workspaceId);
    if (!row)
        return std::nullopt;
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    // This gives nullopt when the snapshot yields no entry for the row, even though a running row
    // was found.
    return snapshot.entry(*row);
}

QCoro::Task<std::vector<Project>> LocalStore::projects(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return projects(c, workspaceId); });
}

QCoro::Task<std::vector<Task>> LocalStore::tasks(std::int64_t workspaceId, std::int64_t projectId)
{
    return m_database.run([this, workspaceId, projectId](Connection &c) { return tasks(c, workspaceId, projectId); });
}

QCoro::Task<std::vector<Tag>> LocalStore::tags(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return tags(c, workspaceId); });
}

QCoro::Task<std::vector<TimeEntry>> LocalStore::entries(std::int64_t workspaceId, std::optional<Instant> from,
                                                        std::optional<Instant> to)
{
    return m_database.run([this, workspaceId, from, to](Connection &c) { return entries(c, workspaceId, from, to); });
}

QCoro::Task<std::optional<TimeEntry>> LocalStore::runningEntry(std::int64_t workspaceId)
{
    return m_database.run([this, workspaceId](Connection &c) { return runningEntry(c, workspaceId); });
}

} // namespace corvane
