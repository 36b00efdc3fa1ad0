/*
 * Describes the offline tables for the generic Typed layer. Each Row struct is what Typed::map
 * fills from a result row. Each Companion is the set of Slots that Typed::insert, upsert and
 * update turn into the columns they write. Each Table struct joins the two through a columns
 * tuple, from which Typed also builds the CREATE TABLE text. The tuple's order is the order in
 * which map reads result columns and presence assigns mask bits, so SELECT * rows are mapped by
 * position and a reordered tuple would misread a table created from the old order.
 */
#pragma once

// The seven tables of the offline database: per table a row struct, a value
// set ("Companion") and the table description with its column list.

#include "offline/typed_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace corvane {

using OptInt = std::optional<std::int64_t>;
using OptText = std::optional<std::string>;

// ---- local_projects and local_tags ----------------------------------------
// Both hold one record's JSON under its uuid, with its server and local ids.

struct RecordRow {
    // The primary key: createSql adds PRIMARY KEY ("uuid") because keyConstraint is true, and
    // upsert uses it as the ON CONFLICT target.
    std::string uuid;
    std::int64_t workspaceId = 0;
    // Nullable and not required. A present Slot holding nullopt writes NULL, while an absent Slot
    // leaves the column out of the statement.
    OptInt serverId;
    // NOT NULL with no default, so Typed::insert throws InvalidDataError naming "localId" when
    // this slot is absent.
    std::int64_t localId = 0;
    std::string json;
    friend bool operator==(const RecordRow &, const RecordRow &) = default;
};

// Brace initialisation fills these slots in declaration order, which differs from the parameter
// order of insert below.
struct RecordCompanion {
    Slot<std::string> uuid;
    Slot<std::int64_t> workspaceId;
    Slot<OptInt> serverId;
    Slot<std::int64_t> localId;
    Slot<std::string> json;

    // serverId comes last and defaults to an absent Slot. An insert then leaves server_id out, so
    // SQLite stores NULL. An upsert built from it does not overwrite a server id that is already
    // stored.
    static RecordCompanion insert(std::string uuid, std::int64_t workspaceId, std::int64_t localId, std::string json,
                                  Slot<OptInt> serverId = {})
    {
        // The braces follow member order (uuid, workspaceId, serverId, localId, json), so
        // reordering the members would silently shift values between slots.
        return {std::move(uuid), workspaceId, std::move(serverId), localId, std::move(json)};
    }
};

// The columns of a table of RecordRow; each table adds its name.
struct RecordTableColumns {
    using Row = RecordRow;
    using Companion = RecordCompanion;
    // Used both for the table-level PRIMARY KEY and as the conflict column of every upsert text.
    static constexpr const char *key = "uuid";
    static constexpr bool keyConstraint = true;
    // Only server_id is nullable here. The other four columns are required on insert, and if any
    // is absent the error lists all the missing fields at once.
    static constexpr auto columns =
        std::make_tuple(column("uuid", "uuid", SqlType::text, &Row::uuid, &Companion::uuid),
                        column("workspace_id", "workspaceId", SqlType::integer, &Row::workspaceId,
                               &Companion::workspaceId),
                        column("server_id", "serverId", SqlType::integer, &Row::serverId, &Companion::serverId),
                        column("local_id", "localId", SqlType::integer, &Row::localId, &Companion::localId),
                        column("json", "json", SqlType::text, &Row::json, &Companion::json));
};

using ProjectRow = RecordRow;
using LocalProjectsCompanion = RecordCompanion;
// Shares its columns and row type with LocalTagsTable. As a distinct Typed instantiation, it keeps
// its own thread_local caches of statement text.
struct LocalProjectsTable : RecordTableColumns {
    static constexpr const char *name = "local_projects";
};

using TagRow = RecordRow;
using LocalTagsCompanion = RecordCompanion;
// Identical in layout to local_projects; only the table name differs.
struct LocalTagsTable : RecordTableColumns {
    static constexpr const char *name = "local_tags";
};

// ---- local_tasks ----------------------------------------------------------

struct TaskRow {
    std::string uuid;
    std::int64_t workspaceId = 0;
    OptInt serverId;
    std::int64_t localId = 0;
    std::string projectUuid;
    std::string json;
    friend bool operator==(const TaskRow &, const TaskRow &) = default;
};

// Member order must match the brace list in insert, which puts serverId third.
struct LocalTasksCompanion {
    Slot<std::string> uuid;
    Slot<std::int64_t> workspaceId;
    Slot<OptInt> serverId;
    Slot<std::int64_t> localId;
    Slot<std::string> projectUuid;
    Slot<std::string> json;

    // serverId is last and optional, as in RecordCompanion::insert. The five other columns are
    // required.
    static LocalTasksCompanion insert(std::string uuid, std::int64_t workspaceId, std::int64_t localId,
                                      std::string projectUuid, std::string json, Slot<OptInt> serverId = {})
    {
        // The braces follow member order, not parameter order, so projectUuid lands in the fifth
        // slot.
        return {std::move(uuid), workspaceId, std::move(serverId), localId, std::move(projectUuid), std::move(json)};
    }
};

struct LocalTasksTable {
    using Row = TaskRow;
    using Companion = LocalTasksCompanion;
    static constexpr const char *name = "local_tasks";
    static constexpr const char *key = "uuid";
    static constexpr bool keyConstraint = true;
    // project_uuid is NOT NULL TEXT with no default, so every task row names a project.
    static constexpr auto columns =
        std::make_tuple(column("uuid", "uuid", SqlType::text, &Row::uuid, &Companion::uuid),
                        column("workspace_id", "workspaceId", SqlType::integer, &Row::workspaceId,
                               &Companion::workspaceId),
                        column("server_id", "serverId", SqlType::integer, &Row::serverId, &Companion::serverId),
                        column("local_id", "localId", SqlType::integer, &Row::localId, &Companion::localId),
                        column("project_uuid", "projectUuid", SqlType::text, &Row::projectUuid,
                               &Companion::projectUuid),
                        column("json", "json", SqlType::text, &Row::json, &Companion::json));
};

// ---- local_entries --------------------------------------------------------

struct EntryRow {
    std::string uuid;
    std::int64_t workspaceId = 0;
    std::int64_t userId = 0;
    OptInt serverId;
    std::int64_t localId = 0;
    std::string projectUuid;
    // Nullable: an entry may have no task.
    OptText taskUuid;
    // Has the SQL default '[]', so it is not required, and an insert without this slot stores the
    // text [] and not NULL.
    std::string tagUuids;
    OptText description;
    std::int64_t startedAt = 0;
    OptInt endedAt;
    // A local edit's time on the computer's clock, or a pulled "edited_at" on
    // the service's: never compared with one another.
    std::int64_t editedAt = 0;
    // Stored as INTEGER with default 0 and a CHECK of 0 or 1. typed::read throws DatabaseError for
    // any other stored value.
    bool deleted = false;
    OptText serverJson;
    friend bool operator==(const EntryRow &, const EntryRow &) = default;
};

struct LocalEntriesCompanion {
    Slot<std::string> uuid;
    Slot<std::int64_t> workspaceId;
    Slot<std::int64_t> userId;
    Slot<OptInt> serverId;
    Slot<std::int64_t> localId;
    Slot<std::string> projectUuid;
    Slot<OptText> taskUuid;
    Slot<std::string> tagUuids;
    Slot<OptText> description;
    Slot<std::int64_t> startedAt;
    Slot<OptInt> endedAt;
    Slot<std::int64_t> editedAt;
    Slot<bool> deleted;
    Slot<OptText> serverJson;

    // Required columns as plain values; set the optional slots on the result.
    static LocalEntriesCompanion insert(std::string uuid, std::int64_t workspaceId, std::int64_t userId,
                                        std::int64_t localId, std::string projectUuid, std::int64_t startedAt,
                                        std::int64_t editedAt)
    {
        // Starts with every slot absent. Each assignment below goes through Slot's converting
        // constructor and marks that slot present.
        LocalEntriesCompanion c;
        c.uuid = std::move(uuid);
        c.workspaceId = workspaceId;
        c.userId = userId;
        c.localId = localId;
        c.projectUuid = std::move(projectUuid);
        c.startedAt = startedAt;
        c.editedAt = editedAt;
        return c;
    }
};

struct LocalEntriesTable {
    using Row = EntryRow;
    using Companion = LocalEntriesCompanion;
    static constexpr const char *name = "local_entries";
    static constexpr const char *key = "uuid";
    static constexpr bool keyConstraint = true;
    // Of these columns, only tag_uuids and deleted carry a default literal, and only deleted
    // carries an extra constraint.
    static constexpr auto columns =
        std::make_tuple(column("uuid", "uuid", SqlType::text, &Row::uuid, &Companion::uuid),
                        column("workspace_id", "workspaceId", SqlType::integer, &Row::workspaceId,
                               &Companion::workspaceId),
                        column("user_id", "userId", SqlType::integer, &Row::userId, &Companion::userId),
                        column("server_id", "serverId", SqlType::integer, &Row::serverId, &Companion::serverId),
                        column("local_id", "localId", SqlType::integer, &Row::localId, &Companion::localId),
                        column("project_uuid", "projectUuid", SqlType::text, &Row::projectUuid,
                               &Companion::projectUuid),
                        column("task_uuid", "taskUuid", SqlType::text, &Row::taskUuid, &Companion::taskUuid),
                        column("tag_uuids", "tagUuids", SqlType::text, &Row::tagUuids, &Companion::tagUuids, "'[]'"),
                        column("description", "description", SqlType::text, &Row::description, &Companion::description),
                        column("started_at", "startedAt", SqlType::integer, &Row::startedAt, &Companion::startedAt),
                        column("ended_at", "endedAt", SqlType::integer, &Row::endedAt, &Companion::endedAt),
                        column("edited_at", "editedAt", SqlType::integer, &Row::editedAt, &Companion::editedAt),
                        column("deleted", "deleted", SqlType::boolean, &Row::deleted, &Companion::deleted, "0",
                               "CHECK (\"deleted\" IN (0, 1))"),
                        column("server_json", "serverJson", SqlType::text, &Row::serverJson, &Companion::serverJson));
};

// ---- outbox ---------------------------------------------------------------

struct OutboxRow {
    // Declared INTEGER PRIMARY KEY AUTOINCREMENT, so it is SQLite's rowid. Typed::insert leaves it
    // absent and returns the new seq through lastInsertRowId.
    std::int64_t seq = 0;
    std::int64_t workspaceId = 0;
    std::string type;
    std::string action;
    std::string uuid;
    std::string payload;
    // On the computer's clock; the engine turns it into the service's when it sends.
    std::int64_t editedAt = 0;
    std::int64_t createdAt = 0;
    // Defaults to 'pending', and insert below never sets it, so a new outbox row starts as
    // 'pending'.
    std::string status;
    // code, message and detail are nullable and stay NULL until set by an update.
    OptText code;
    OptText message;
    OptText detail;
    // Defaults to 0 and is not set on insert.
    std::int64_t attempts = 0;
    friend bool operator==(const OutboxRow &, const OutboxRow &) = default;
};

struct OutboxCompanion {
    Slot<std::int64_t> seq;
    Slot<std::int64_t> workspaceId;
    Slot<std::string> type;
    Slot<std::string> action;
    Slot<std::string> uuid;
    Slot<std::string> payload;
    Slot<std::int64_t> editedAt;
    Slot<std::int64_t> createdAt;
    Slot<std::string> status;
    Slot<OptText> code;
    Slot<OptText> message;
    Slot<OptText> detail;
    Slot<std::int64_t> attempts;

    // Leaves seq, status, code, message, detail and attempts absent, so the database supplies the
    // autoincrement value, the defaults and NULLs.
    static OutboxCompanion insert(std::int64_t workspaceId, std::string type, std::string action, std::string uuid,
                                  std::string payload, std::int64_t editedAt, std::int64_t createdAt)
    {
        OutboxCompanion c;
        c.workspaceId = workspaceId;
        c.type = std::move(type);
        c.action = std::move(action);
        c.uuid = std::move(uuid);
        c.payload = std::move(payload);
        c.editedAt = editedAt;
        c.createdAt = createdAt;
        return c;
    }
};

struct OutboxTable {
    using Row = OutboxRow;
    using Companion = OutboxCompanion;
    static constexpr const char *name = "outbox";
    // seq is the conflict column, so an upsert with seq absent never conflicts on it and simply
    // inserts.
    static constexpr const char *key = "seq";
    // false because seq's own column constraint already makes it the primary key; true would add a
    // second PRIMARY KEY clause, which SQLite rejects.
    static constexpr bool keyConstraint = false;
    static constexpr auto columns =
        std::make_tuple(column("seq", "seq", SqlType::integer, &Row::seq, &Companion::seq, nullptr,
                               "PRIMARY KEY AUTOINCREMENT", true),
                        column("workspace_id", "workspaceId", SqlType::integer, &Row::workspaceId,
                               &Companion::workspaceId),
                        column("type", "type", SqlType::text, &Row::type, &Companion::type),
                        column("action", "action", SqlType::text, &Row::action, &Companion::action),
                        column("uuid", "uuid", SqlType::text, &Row::uuid, &Companion::uuid),
                        column("payload", "payload", SqlType::text, &Row::payload, &Companion::payload),
                        column("edited_at", "editedAt", SqlType::integer, &Row::editedAt, &Companion::editedAt),
                        column("created_at", "createdAt", SqlType::integer, &Row::createdAt, &Companion::createdAt),
                        column("status", "status", SqlType::text, &Row::status, &Companion::status, "'pending'"),
                        column("code", "code", SqlType::text, &Row::code, &Companion::code),
                        column("message", "message", SqlType::text, &Row::message, &Companion::message),
                        column("detail", "detail", SqlType::text, &Row::detail, &Companion::detail),
                        column("attempts", "attempts", SqlType::integer, &Row::attempts, &Companion::attempts, "0"));
};

// ---- meta -----------------------------------------------------------------

struct MetaRow {
    // Primary key: upserting a MetaCompanion with an existing key replaces only value.
    std::string key;
    std::string value;
    friend bool operator==(const MetaRow &, const MetaRow &) = default;
};

struct MetaCompanion {
    Slot<std::string> key;
    Slot<std::string> value;

    // Both slots present, so an upsert of this value set sets "value" = excluded."value" on
    // conflict.
    static MetaCompanion insert(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
};

struct MetaTable {
    using Row = MetaRow;
    using Companion = MetaCompanion;
    static constexpr const char *name = "meta";
    static constexpr const char *key = "key";
    // Adds PRIMARY KEY ("key") at table level, since key has no column constraint.
    static constexpr bool keyConstraint = true;
    static constexpr auto columns =
        std::make_tuple(column("key", "key", SqlType::text, &Row::key, &Companion::key),
                        column("value", "value", SqlType::text, &Row::value, &Companion::value));
};

// ---- notices --------------------------------------------------------------

struct NoticeRow {
    // AUTOINCREMENT rowid like outbox.seq. Typed::insert returns it because it is never given.
    std::int64_t id = 0;
    std::int64_t workspaceId = 0;
    std::int64_t createdAt = 0;
    std::string message;
    friend bool operator==(const NoticeRow &, const NoticeRow &) = default;
};

struct NoticesCompanion {
    Slot<std::int64_t> id;
    Slot<std::int64_t> workspaceId;
    Slot<std::int64_t> createdAt;
    Slot<std::string> message;

    // id stays absent so the database assigns it. The three given columns are the required ones.
    static NoticesCompanion insert(std::int64_t workspaceId, std::int64_t createdAt, std::string message)
    {
        NoticesCompanion c;
        c.workspaceId = workspaceId;
        c.createdAt = createdAt;
        c.message = std::move(message);
        return c;
    }
};

struct NoticesTable {
    using Row = NoticeRow;
    using Companion = NoticesCompanion;
    static constexpr const char *name = "notices";
    static constexpr const char *key = "id";
    // false for the same reason as OutboxTable: id carries its own PRIMARY KEY constraint.
    static constexpr bool keyConstraint = false;
    static constexpr auto columns =
        std::make_tuple(column("id", "id", SqlType::integer, &Row::id, &Companion::id, nullptr,
                               "PRIMARY KEY AUTOINCREMENT", true),
                        column("workspace_id", "workspaceId", SqlType::integer, &Row::workspaceId,
                               &Companion::workspaceId),
                        column("created_at", "createdAt", SqlType::integer, &Row::createdAt, &Companion::createdAt),
                        column("message", "message", SqlType::text, &Row::message, &Companion::message));
};

using Projects = Typed<LocalProjectsTable>;
using Tasks = Typed<LocalTasksTable>;
using Tags = Typed<LocalTagsTable>;
using Entries = Typed<LocalEntriesTable>;
using Outbox = Typed<OutboxTable>;
using Meta = Typed<MetaTable>;
using Notices = Typed<NoticesTable>;

} // namespace corvane
