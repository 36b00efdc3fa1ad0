// Applying the service's changes, merges and workspace removal.
#include "offline/server_changes.h"

#include "utils/json_read.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane {

// Holds references only; the sync code passes its transaction's Connection into each call, while
// m_database is used only by the coroutine forms.
ServerChanges::ServerChanges(LocalDatabase &database, std::int64_t userId, const Clock &clock,
                             const LocalOutbox &outbox)
    : m_database(database), m_userId(userId), m_clock(clock), m_outbox(outbox)
{
}

namespace {

// The table that holds the records of a kind.
const char *tableOf(RecordKind kind)
{
    // Table names are pasted into SQL text, so they come only from this fixed switch and never
    // from service data.
    switch (kind) {
    case RecordKind::timeEntry:
        return "local_entries";
    case RecordKind::project:
        return "local_projects";
    case RecordKind::task:
        return "local_tasks";
    case RecordKind::tag:
        return "local_tags";
    }
    return "";
}

// The record's "uuid" when it is a canonical uuid text; records with any
// other uuid are ignored, so service text never reaches stored JSON unchecked.
std::optional<std::string> recordUuid(const Json &record)
{
    // A record that is not an object is skipped, not rejected.
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find("uuid");
    if (it == record.end() || !it->is_string() || !isCanonicalUuid(it->get_ref<const std::string &>()))
        return std::nullopt;
    return it->get<std::string>();
}

// Keeps the first copy of each item in its original order; for example a, b, a gives a, b.
std::vector<std::string> dedupe(const std::vector<std::string> &list)
{
    std::vector<std::string> out;
    for (const auto &item : list)
        if (std::find(out.begin(), out.end(), item) == out.end())
            out.push_back(item);
    return out;
}

} // namespace

// Applies projects, tasks and tags before time entries, and deletions last. Tasks then find
// projects written earlier in the page, the entries' snapshot (loaded on first use) already holds
// this page's rows, and a deletion in the same page overrides a listing.
void ServerChanges::applyChanges(Connection &db, std::int64_t workspaceId, const Json &page,
                                 std::set<std::string> &seen) const
{
    // Each of these lists counts as the kind's full set for the workspace: rows with a server id
    // that it does not name are deleted, while rows never sent (null server_id) stay. An absent or
    // non-array list leaves the kind untouched, unlike "time_entries" and "deletions", which
    // throw.
    for (const auto &[key, kind] : {std::pair("projects", RecordKind::project), std::pair("tasks", RecordKind::task),
                                    std::pair("tags", RecordKind::tag)}) {
        const auto *list = member(page, key);
        if (!list || !list->is_array())
            continue;
        // Records that putServerRecord skipped (such as a task whose project is unknown) are still
        // listed here, so their existing rows survive.
        std::set<std::string> listed;
        for (const auto &record : *list) {
            putServerRecord(db, workspaceId, kind, record);
            if (const auto uuid = recordUuid(record))
                listed.insert(*uuid);
        }
        // The uuids are gathered first and deleted only after the Query's scope ends, so no row is
        // removed while the SELECT is still stepping through the table.
        std::vector<std::string> stale;
        {
            Query q(db, std::string("SELECT uuid FROM ") + tableOf(kind) +
                            " WHERE workspace_id = ? AND server_id IS NOT NULL");
            q.bindAll(workspaceId);
            while (q.next())
                if (!listed.count(q.text(0)))
                    stale.push_back(q.text(0));
        }
        const std::string remove = std::string("DELETE FROM ") + tableOf(kind) + " WHERE uuid = ?";
        for (const auto &uuid : stale)
            db.execute(remove, uuid);
    }
    // Entries are not a full list: only dropEntriesNotIn, after every page, removes the ones the
    // service stopped sending.
    if (const auto *entries = member(page, "time_entries")) {
        if (!entries->is_array())
            throw FormatError("\"time_entries\": expected a list");
        // The queued uuids, read once for the page (nothing queues while it applies).
        std::set<std::string> queued;
        {
            // Not limited to the workspace: a uuid queued anywhere in the outbox counts as queued.
            Query q(db, "SELECT DISTINCT uuid FROM outbox");
            while (q.next())
                queued.insert(q.text(0));
        }
        // The workspace's records are read once, when a record first names one by id.
        EntryWriter writer(*this, db, workspaceId, nullptr, &queued);
        // put gives a uuid even for records it did not write (an unresolved project, for one), so
        // seen keeps such an entry's existing row from being dropped later.
        for (const auto &record : *entries)
            if (const std::string *uuid = writer.put(record, false))
                seen.insert(*uuid);
    }
    if (const auto *deletions = member(page, "deletions")) {
        if (!deletions->is_array())
            throw FormatError("\"deletions\": expected a list");
        // One malformed deletion throws and fails the whole page; forget runs per deletion in list
        // order.
        for (const auto &deletion : *deletions) {
            const auto *type = member(deletion, "type");
            const auto *uuid = member(deletion, "uuid");
            if (!type || !type->is_string() || !uuid || !uuid->is_string())
                throw FormatError("a deletion needs a text \"type\" and \"uuid\"");
            // A kind this client does not keep has nothing to forget.
            if (const auto kind = recordKindOf(type->get_ref<const std::string &>()))
                forget(db, *kind, uuid->get<std::string>());
        }
    }
}

// seen must cover every page of the full download; entries missing from it are treated as gone
// from the service. Rows never sent (null server_id) are untouched.
void ServerChanges::dropEntriesNotIn(Connection &db, std::int64_t workspaceId, const std::set<std::string> &seen) const
{
    std::set<std::string> queued;
    {
        // Here the outbox is filtered by workspace, unlike the page-wide read in applyChanges.
        Query q(db, "SELECT DISTINCT uuid FROM outbox WHERE workspace_id = ?");
        q.bindAll(workspaceId);
        while (q.next())
            queued.insert(q.text(0));
    }
    std::vector<std::string> drop, kept;
    {
        Query q(db, "SELECT uuid FROM local_entries WHERE workspace_id = ? AND server_id IS NOT NULL");
        q.bindAll(workspaceId);
        while (q.next()) {
            auto uuid = q.text(0);
            // An unseen row with a queued change goes to kept and loses only its server copy; one
            // without goes to drop.
            if (!seen.count(uuid))
                (queued.count(uuid) ? kept : drop).push_back(std::move(uuid));
        }
    }
    // Deletes and updates run only after the reading Query has closed.
    for (const auto &uuid : drop)
        db.execute("DELETE FROM local_entries WHERE uuid = ?", uuid);
    // As in forget: the service no longer has a version to roll back to.
    for (const auto &uuid : kept)
        db.execute("UPDATE local_entries SET server_json = NULL WHERE uuid = ?", uuid);
}

// Gives none when no project of this workspace has the server id; with several, LIMIT 1 takes
// whichever row comes first.
std::optional<std::string> ServerChanges::projectUuidForServerId(Connection &db, std::int64_t workspaceId,
                                                                 std::int64_t serverId) const
{
    return db.scalarText("SELECT uuid FROM local_projects WHERE workspace_id = ? AND server_id = ? LIMIT 1",
                         workspaceId, serverId);
}

void ServerChanges::putServerRecord(Connection &db, std::int64_t workspaceId, RecordKind kind, const Json &record,
                                    bool force) const
{
    // Time entries are written only through EntryWriter; a call with that kind does nothing.
    if (kind == RecordKind::timeEntry)
        return;
    const auto uuid = recordUuid(record);
    // A record without a canonical uuid is dropped silently, not reported.
    if (!uuid)
        return;
    const std::int64_t id = requiredInt(record, "id");
    // The whole service record is stored as its JSON text.
    const std::string text = dumpJson(record);
    if (kind == RecordKind::project) {
        const auto existing = Projects::selectOne(db, "uuid = ?", *uuid);
        // Only projects check the outbox: an existing project with a queued change keeps its local
        // JSON and just learns its server id, unless force is set. Tasks and tags are always
        // overwritten.
        if (existing && !force && m_outbox.hasOps(db, *uuid)) {
            LocalProjectsCompanion values;
            values.serverId = OptInt(id);
            Projects::update(db, values, "uuid = ?", *uuid);
            return;
        }
        // An existing row keeps its local id; a new one takes the server id as local id, so a new
        // project with id 42 gets local id 42, while a row stored with local id 7 keeps 7.
        Projects::upsert(db, LocalProjectsCompanion::insert(*uuid, workspaceId, existing ? existing->localId : id, text,
                                                            OptInt(id)));
    } else if (kind == RecordKind::task) {
        const auto existing = Tasks::selectOne(db, "uuid = ?", *uuid);
        // An existing task keeps its stored project even if "project_id" now names another; a new
        // task is resolved through "project_id" within this workspace, and is not stored at all
        // when that project is unknown.
        std::optional<std::string> projectUuid;
        if (existing)
            projectUuid = existing->projectUuid;
        else if (const auto projectId = optionalInt(record, "project_id"))
            projectUuid = projectUuidForServerId(db, workspaceId, *projectId);
        if (!projectUuid)
            return;
        Tasks::upsert(db, LocalTasksCompanion::insert(*uuid, workspaceId, existing ? existing->localId : id,
                                                      *projectUuid, text, OptInt(id)));
    } else {
        const auto existing = Tags::selectOne(db, "uuid = ?", *uuid);
        Tags::upsert(db, LocalTagsCompanion::insert(*uuid, workspaceId, existing ? existing->localId : id, text,
                                                    OptInt(id)));
    }
}

namespace {

// True when `key` is `name`; a comparison of the literal's fixed length.
template <std::size_t N> bool isKey(const std::string &key, const char (&name)[N])
{
    // N counts the literal's closing zero, so for "id" N is 3 and two bytes are compared after the
    // length check.
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// The keys of a time entry record that are read, found in one pass.
struct EntryKeys {
    // Pointers into the record, which must outlive this object; a key the record lacks stays null.
    const Json *uuid = nullptr, *id = nullptr, *project = nullptr, *projectId = nullptr, *task = nullptr,
               *taskId = nullptr, *tags = nullptr, *userId = nullptr, *description = nullptr, *startedAt = nullptr,
               *endedAt = nullptr, *editedAt = nullptr;

    explicit EntryKeys(const Json &record)
    {
        // The record must be an object (put checks this first), since get_ref throws for any other
        // type.
        for (const auto &field : record.get_ref<const Json::object_t &>()) {
            // Named, not bound: clang before 16 cannot capture a structured binding.
            const std::string &key = field.first;
            const Json *value = &field.second;
            const auto is = [&key](const auto &name) { return isKey(key, name); };
            // Switching on the key's length first means each key is compared with at most three
            // names; keys of other lengths fall through to default.
            switch (key.size()) {
            case 2:
                if (is("id"))
                    id = value;
                break;
            case 4:
                if (is("uuid"))
                    uuid = value;
                else if (is("task"))
                    task = value;
                else if (is("tags"))
                    tags = value;
                break;
            case 7:
                if (is("project"))
                    project = value;
                else if (is("task_id"))
                    taskId = value;
                else if (is("user_id"))
                    userId = value;
                break;
            case 8:
                if (is("ended_at"))
                    endedAt = value;
                break;
            case 9:
                if (is("edited_at"))
                    editedAt = value;
                break;
            case 10:
                if (is("project_id"))
                    projectId = value;
                else if (is("started_at"))
                    startedAt = value;
                break;
            case 11:
                if (is("description"))
                    description = value;
                break;
            default:
                break;
            }
        }
    }
};

// An integer value; none when absent or null; FormatError for another type.
std::optional<std::int64_t> intValue(const Json *value, const char *key)
{
    // Absent and null are the same to callers: both give none.
    if (!value || value->is_null())
        return std::nullopt;
    // Floating-point and text values are rejected, as is an unsigned value above INT64_MAX, such
    // as 9223372036854775808, which would not fit.
    if (!value->is_number_integer() ||
        (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        throw FormatError(std::string("\"") + key + "\": expected an integer");
    return value->get<std::int64_t>();
}

// A canonical uuid of a nested object (`unusable` when present but not canonical).
std::optional<std::string_view> nestedUuidOf(const Json *object, bool &unusable)
{
    // The flag is reset on every call, since put reuses one flag for the project and then the
    // task.
    unusable = false;
    if (!object || !object->is_object())
        return std::nullopt;
    const auto *uuid = member(*object, "uuid");
    // A missing or non-text nested uuid is not unusable: the caller then falls back to the numeric
    // id.
    if (!uuid || !uuid->is_string())
        return std::nullopt;
    if (!isCanonicalUuid(uuid->get_ref<const std::string &>())) {
        unusable = true;
        return std::nullopt;
    }
    // The view points into the Json, so it stays valid only while the record does.
    return uuid->get_ref<const std::string &>();
}

// A value set with every column of an entry's row present: a service entry
// writes them all.
LocalEntriesCompanion serverEntryValues()
{
    // The placeholder values only make every slot present, so the upsert prepared from them lists
    // every column; put sets each slot before each write.
    auto values = LocalEntriesCompanion::insert(std::string(), 0, 0, 0, std::string(), 0, 0);
    values.serverId.set(OptInt());
    values.taskUuid.set(OptText());
    values.tagUuids.set(std::string());
    values.description.set(OptText());
    values.endedAt.set(OptInt());
    values.deleted.set(false);
    // An empty text gives serverJson a buffer that put then fills in place through dumpJson.
    values.serverJson.set(std::string());
    return values;
}

} // namespace

// m_values is declared before m_upsert, so it is built first and its presence can shape the
// prepared statement.
ServerChanges::EntryWriter::EntryWriter(const ServerChanges &changes, Connection &db, std::int64_t workspaceId,
                                        const StoreSnapshot *snapshot, const std::set<std::string> *queued)
    : m_changes(changes), m_db(db), m_workspaceId(workspaceId), m_snapshot(snapshot), m_queued(queued),
      m_values(serverEntryValues()),
      // A stored row keeps its local id.
      m_upsert(db, Entries::presence(m_values), Entries::maskOf({"local_id"}))
{
}

const StoreSnapshot &ServerChanges::EntryWriter::snapshot()
{
    // A caller's snapshot is used as given; otherwise one is loaded on the first lookup and kept
    // for the writer's life.
    if (!m_snapshot) {
        m_ownSnapshot = StoreSnapshot::load(m_db, m_workspaceId);
        m_snapshot = &*m_ownSnapshot;
    }
    return *m_snapshot;
}

const std::string *ServerChanges::EntryWriter::put(const Json &record, bool force)
{
    // Gives none when the record is not an object or has no text uuid; otherwise a pointer into
    // the record, valid while the record lives, even when nothing was written.
    if (!record.is_object())
        return nullptr;
    const EntryKeys keys(record);
    if (!keys.uuid || !keys.uuid->is_string())
        return nullptr;
    const std::string &uuid = keys.uuid->get_ref<const std::string &>();
    // A non-canonical uuid skips the record without an error.
    if (!isCanonicalUuid(uuid))
        return &uuid;
    // The id is required even for a record that only updates a queued row.
    const auto idValue = intValue(keys.id, "id");
    if (!idValue)
        throw FormatError("\"id\": required");
    const std::int64_t id = *idValue;
    // A record with a queued change keeps its local fields; only its server id and server copy
    // change, so a later discard can roll back to this copy. m_queued, when given, replaces one
    // outbox query per record.
    if (!force && (m_queued ? m_queued->count(uuid) > 0 : m_changes.m_outbox.hasOps(m_db, uuid))) {
        LocalEntriesCompanion values;
        values.serverId = OptInt(id);
        values.serverJson = OptText(dumpJson(record));
        Entries::update(m_db, values, "uuid = ?", uuid);
        return &uuid;
    }
    // The texts are views of the record and the snapshot, which outlive the write.
    bool unusable = false;
    // A nested project uuid wins over "project_id"; a nested one that is not canonical skips the
    // record.
    std::optional<std::string_view> projectUuid = nestedUuidOf(keys.project, unusable);
    if (unusable)
        return &uuid;
    // The snapshot is loaded only when an id has to be looked up.
    if (!projectUuid) {
        if (const auto projectId = intValue(keys.projectId, "project_id"))
            if (const auto *project = snapshot().projectById(*projectId))
                projectUuid = project->uuid;
    }
    // An entry whose project cannot be resolved is not stored.
    if (!projectUuid)
        return &uuid;

    // The task is optional: put does not check the flag here, so a non-canonical nested task uuid
    // falls back to "task_id", and an unresolved task is stored as none.
    std::optional<std::string_view> taskUuid = nestedUuidOf(keys.task, unusable);
    if (!taskUuid) {
        if (const auto taskId = intValue(keys.taskId, "task_id"))
            if (const auto *task = snapshot().taskById(*taskId))
                taskUuid = task->uuid;
    }

    // Canonical uuids need no escaping, so the list text is written directly,
    // into the value set's own buffer.
    std::string &tagList = m_values.tagUuids.value;
    // assign resets the buffer reused from the previous row to a lone bracket.
    tagList.assign(1, '[');
    const auto addTag = [&tagList](const std::string &tagUuid) {
        // A size above one means a tag already follows the bracket; two tags a and b give
        // ["a","b"].
        if (tagList.size() > 1)
            tagList += ',';
        tagList += '"';
        tagList += tagUuid;
        tagList += '"';
    };
    // A tag with a text uuid uses it when canonical and is dropped otherwise, with no fallback to
    // its id; a tag without one is looked up by "id". A missing or non-array "tags" gives [].
    if (keys.tags && keys.tags->is_array()) {
        for (const auto &tag : *keys.tags) {
            const auto *tagUuid = member(tag, "uuid");
            if (tagUuid && tagUuid->is_string()) {
                if (isCanonicalUuid(tagUuid->get_ref<const std::string &>()))
                    addTag(tagUuid->get_ref<const std::string &>());
                continue;
            }
            if (const auto tagId = intValue(member(tag, "id"), "id"))
                if (const auto *row = snapshot().tagById(*tagId))
                    if (isCanonicalUuid(row->uuid))
                        addTag(row->uuid);
        }
    }
    tagList += ']';

    // Unlike "ended_at", a missing or unreadable "started_at" fails the whole operation.
    if (!keys.startedAt || keys.startedAt->is_null())
        throw FormatError("\"started_at\": required");
    const auto startedAt = msOrNull(*keys.startedAt);
    if (!startedAt)
        throw FormatError("\"started_at\": expected an ISO-8601 text");
    // When "ended_at" is absent or msOrNull gives none, the entry is stored with no end.
    const std::optional<std::int64_t> endedAt = keys.endedAt ? msOrNull(*keys.endedAt) : std::nullopt;
    // A null "edited_at" or "user_id" counts as absent.
    const std::optional<std::int64_t> editedAt = keys.editedAt ? msOrNull(*keys.editedAt) : std::nullopt;
    // The store's own user is the default.
    const std::int64_t userId = intValue(keys.userId, "user_id").value_or(m_changes.m_userId);
    std::optional<std::string_view> description;
    // A description must be text or null.
    if (keys.description && !keys.description->is_null()) {
        if (!keys.description->is_string())
            throw FormatError("\"description\": expected a text");
        description = keys.description->get_ref<const std::string &>();
    }

    // Every slot is set anew (the value set carries the previous row's values).
    m_values.uuid.set(uuid);
    m_values.workspaceId.set(m_workspaceId);
    m_values.userId.set(userId);
    m_values.serverId.set(OptInt(id));
    // The local id goes in only for a new row; the upsert's mask keeps a stored row's.
    m_values.localId.set(id);
    // The project and task views point into the record or the snapshot, both alive until the write
    // below.
    m_values.projectUuid.set(*projectUuid);
    m_values.taskUuid.set(taskUuid);
    m_values.description.set(description);
    m_values.startedAt.set(*startedAt);
    m_values.endedAt.set(endedAt);
    // Without "edited_at" the entry is stamped with the clock's current time.
    m_values.editedAt.set(editedAt.value_or(m_changes.now()));
    m_values.deleted.set(false);
    // Serialized into serverJson's reused buffer rather than a new string.
    dumpJson(record, *m_values.serverJson.value);
    m_upsert(m_values);
    return &uuid;
}

void ServerChanges::putServerEntry(Connection &db, std::int64_t workspaceId, const Json &record, bool force,
                                   StoreSnapshot *snapshot) const
{
    // A one-off writer: the upsert is prepared per call and, with no queued set, the outbox is
    // asked about the record.
    EntryWriter(*this, db, workspaceId, snapshot, nullptr).put(record, force);
}

void ServerChanges::forget(Connection &db, RecordKind kind, const std::string &uuid) const
{
    switch (kind) {
    case RecordKind::timeEntry:
        // An entry with a queued change stays so the change can still be sent; otherwise it is
        // deleted.
        if (!m_outbox.hasOps(db, uuid))
            db.execute("DELETE FROM local_entries WHERE uuid = ?", uuid);
        else
            // The row stays for its queued change, but the service no longer has
            // a version to roll back to: a discard then removes the row.
            db.execute("UPDATE local_entries SET server_json = NULL WHERE uuid = ?", uuid);
        return;
    case RecordKind::project: {
        // A project takes its tasks with it, and its entries unless they have queued changes.
        db.execute("DELETE FROM local_projects WHERE uuid = ?", uuid);
        db.execute("DELETE FROM local_tasks WHERE project_uuid = ?", uuid);
        // Entry uuids are collected before the deletes, each of which first asks the outbox.
        std::vector<std::string> entries;
        {
            Query q(db, "SELECT uuid FROM local_entries WHERE project_uuid = ?");
            q.bindAll(uuid);
            while (q.next())
                entries.push_back(q.text(0));
        }
        for (const auto &entry : entries)
            if (!m_outbox.hasOps(db, entry))
                db.execute("DELETE FROM local_entries WHERE uuid = ?", entry);
        return;
    }
    case RecordKind::task:
        // Tasks and tags are removed from their own tables only.
        db.execute("DELETE FROM local_tasks WHERE uuid = ?", uuid);
        return;
    case RecordKind::tag:
        db.execute("DELETE FROM local_tags WHERE uuid = ?", uuid);
        return;
    }
}

void ServerChanges::mergeInto(Connection &db, std::int64_t workspaceId, RecordKind kind, const std::string &oldUuid,
                              const Json &record) const
{
    // Both uuids must be canonical, since oldUuid is pasted into the REPLACE and LIKE texts below.
    const auto newUuid = recordUuid(record);
    if (!newUuid || !isCanonicalUuid(oldUuid))
        return;
    // Same uuid: nothing to re-point, just an ordinary write.
    if (*newUuid == oldUuid) {
        putServerRecord(db, workspaceId, kind, record);
        return;
    }
    // Set only when a local row with the old uuid exists; that is also the only case in which
    // children are re-pointed and an alias written.
    std::optional<std::int64_t> oldLocalId;
    switch (kind) {
    case RecordKind::project:
        if (const auto old = Projects::selectOne(db, "uuid = ?", oldUuid)) {
            oldLocalId = old->localId;
            // The old row is deleted first; the new one is written at the end by putServerRecord.
            db.execute("DELETE FROM local_projects WHERE uuid = ?", oldUuid);
            db.execute("UPDATE local_tasks SET project_uuid = ? WHERE project_uuid = ?", *newUuid, oldUuid);
            db.execute("UPDATE local_entries SET project_uuid = ? WHERE project_uuid = ?", *newUuid, oldUuid);
        }
        break;
    case RecordKind::task:
        if (const auto old = Tasks::selectOne(db, "uuid = ?", oldUuid)) {
            oldLocalId = old->localId;
            db.execute("DELETE FROM local_tasks WHERE uuid = ?", oldUuid);
            db.execute("UPDATE local_entries SET task_uuid = ? WHERE task_uuid = ?", *newUuid, oldUuid);
        }
        break;
    case RecordKind::tag:
        if (const auto old = Tags::selectOne(db, "uuid = ?", oldUuid)) {
            oldLocalId = old->localId;
            db.execute("DELETE FROM local_tags WHERE uuid = ?", oldUuid);
            // Tag lists are JSON texts, so they go through rewriteEntryTags rather than a plain
            // UPDATE.
            rewriteEntryTags(db, oldUuid, *newUuid);
        }
        break;
    case RecordKind::timeEntry:
        // Entries are not merged here.
        return;
    }
    // Both uuids are canonical, so the text replacement cannot break the JSON.
    db.execute("UPDATE outbox SET payload = REPLACE(payload, ?, ?) WHERE payload LIKE ?", oldUuid, *newUuid,
               "%" + oldUuid + "%");
    // A tag list may now name the new tag twice: keep the first.
    std::vector<std::pair<std::int64_t, std::string>> rewritten;
    {
        // instr narrows the scan to payloads containing the new uuid; each is then parsed.
        Query q(db, "SELECT seq, payload FROM outbox WHERE instr(payload, ?) > 0");
        q.bindAll(*newUuid);
        while (q.next()) {
            Json payload = parseJson(q.text(1));
            const auto *tags = member(payload, "tag_uuids");
            if (!tags || !tags->is_array())
                continue;
            std::vector<std::string> list;
            for (const auto &t : *tags)
                if (t.is_string())
                    list.push_back(t.get<std::string>());
            const auto unique = dedupe(list);
            // The count is compared with the original list, so a list holding a non-text item is
            // rewritten as well, without that item.
            if (unique.size() == tags->size())
                continue;
            payload["tag_uuids"] = unique;
            rewritten.emplace_back(q.integer(0), dumpJson(payload));
        }
    }
    // Updates wait until the reading Query is closed.
    for (const auto &[seq, payload] : rewritten)
        db.execute("UPDATE outbox SET payload = ? WHERE seq = ?", payload, seq);
    // A tag with local id 12 merged into uuid U writes the key "alias.tag.12" with the value U.
    if (oldLocalId)
        Meta::upsert(db, MetaCompanion::insert("alias." + recordKindText(kind) + "." + std::to_string(*oldLocalId),
                                               *newUuid));
    // When no row holds the new uuid yet, this inserts it with the service id as local id, even if
    // the rewritten outbox now queues changes for it.
    putServerRecord(db, workspaceId, kind, record);
}

void ServerChanges::rewriteEntryTags(Connection &db, const std::string &oldUuid,
                                     const std::optional<std::string> &newUuid) const
{
    std::vector<std::pair<std::string, std::string>> changed;
    {
        // instr is only a text prefilter; the parsed list decides what changes.
        Query q(db, "SELECT uuid, tag_uuids FROM local_entries WHERE instr(tag_uuids, ?) > 0");
        q.bindAll(oldUuid);
        while (q.next()) {
            const Json list = parseJson(q.text(1));
            if (!list.is_array())
                throw FormatError("stored tag list is not a list");
            std::vector<std::string> out;
            for (const auto &item : list) {
                std::string uuid = item.get<std::string>();
                // With new uuid b, ["a","old"] becomes ["a","b"], or ["a"] with none; ["b","old"]
                // becomes ["b"] once deduplicated.
                if (uuid == oldUuid) {
                    if (!newUuid)
                        continue;
                    uuid = *newUuid;
                }
                out.push_back(std::move(uuid));
            }
            // dedupe also removes duplicates the list already had.
            changed.emplace_back(q.text(0), dumpJson(Json(dedupe(out))));
        }
    }
    for (const auto &[uuid, tags] : changed)
        db.execute("UPDATE local_entries SET tag_uuids = ? WHERE uuid = ?", tags, uuid);
}

std::int64_t ServerChanges::forgetWorkspace(Connection &db, std::int64_t workspaceId) const
{
    // One transaction; the count is read before the outbox delete, so the result is the number of
    // queued changes removed, or 0 when the count gives none.
    return db.transaction([&] {
        const auto count = db.scalar("SELECT count(*) FROM outbox WHERE workspace_id = ?", workspaceId).value_or(0);
        db.execute("DELETE FROM outbox WHERE workspace_id = ?", workspaceId);
        db.execute("DELETE FROM local_entries WHERE workspace_id = ?", workspaceId);
        db.execute("DELETE FROM local_tasks WHERE workspace_id = ?", workspaceId);
        db.execute("DELETE FROM local_tags WHERE workspace_id = ?", workspaceId);
        db.execute("DELETE FROM local_projects WHERE workspace_id = ?", workspaceId);
        db.execute("DELETE FROM notices WHERE workspace_id = ?", workspaceId);
        const std::string prefix = "ws." + std::to_string(workspaceId) + ".";
        // ?1 binds the one prefix in both places; for workspace 5 the prefix is "ws.5.", so keys
        // of workspace 50 are kept.
        db.execute("DELETE FROM meta WHERE substr(key, 1, length(?1)) = ?1", prefix);
        return count;
    });
}

std::set<std::int64_t> ServerChanges::localWorkspaceIds(Connection &db) const
{
    std::set<std::int64_t> ids;
    // Only projects, entries and the outbox are read; tasks and tags are not consulted.
    for (const char *sql :
         {"SELECT DISTINCT workspace_id FROM local_projects", "SELECT DISTINCT workspace_id FROM local_entries",
          "SELECT DISTINCT workspace_id FROM outbox"}) {
        Query q(db, sql);
        while (q.next())
            ids.insert(q.integer(0));
    }
    return ids;
}

QCoro::Task<std::int64_t> ServerChanges::forgetWorkspace(std::int64_t workspaceId)
{
    // Runs the Connection form through m_database.run; the lambda holds this, so the object must
    // outlive the task, and workspaceId is copied.
    return m_database.run([=, this](Connection &c) { return forgetWorkspace(c, workspaceId); });
}

QCoro::Task<std::set<std::int64_t>> ServerChanges::localWorkspaceIds()
{
    // Same pattern as forgetWorkspace, for the id set.
    return m_database.run([this](Connection &c) { return localWorkspaceIds(c); });
}

} // namespace corvane
