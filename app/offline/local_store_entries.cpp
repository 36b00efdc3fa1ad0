// Local time entries and the timer.
#include "offline/local_store.h"

#include "utils/json_read.h"

#include <algorithm>

namespace corvane {

namespace {

// Thrown as not found by stopTimer, updateRunning and runningModel when the timer's row is
// missing, soft-deleted or no read shows it.
const QString timerMissing = QStringLiteral("That timer no longer exists.");
// Thrown as not found by updateEntry and deleteEntry when the row is missing or already
// soft-deleted.
const QString entryMissing = QStringLiteral("That entry no longer exists.");

// Turns tag uuids into the JSON array text kept in the entry's tagUuids column; queueEntry parses
// that text back with parseJson. An empty list gives "[]".
std::string tagListText(const std::vector<std::string> &uuids)
{
    Json list = Json::array();
    for (const auto &uuid : uuids)
        list.push_back(uuid);
    return dumpJson(list);
}

// Passes none through unchanged. Callers run clean() first, so blank or whitespace-only text is
// stored as none rather than as an empty string.
OptText toText(const std::optional<QString> &text)
{
    return text ? OptText(text->toStdString()) : OptText();
}

} // namespace

// Resolves the project that new or edited time goes to. An unknown id throws projectNotFound. A
// completed project fails with 422 "project_completed" unless its uuid equals currentProjectUuid,
// so an entry already on a completed project can still be edited. createEntry passes none, so it
// always refuses a completed project.
const ProjectRow &LocalStore::projectForNewTime(StoreSnapshot &snapshot, std::int64_t projectId,
                                                const std::optional<std::string> &currentProjectUuid) const
{
    const auto *project = snapshot.projectById(projectId);
    if (!project)
        throw projectNotFound();
    const Project model = snapshot.project(*project);
    if (model.isCompleted && project->uuid != currentProjectUuid)
        throw ApiException(422, "\"" + model.name + "\" is completed. Reopen it to track new time on it.",
                           QStringLiteral("project_completed"));
    return *project;
}

// Gives no task when no id is given. An id that is not in the snapshot, or whose task belongs to
// another project, throws invalid.
const TaskRow *LocalStore::taskIn(StoreSnapshot &snapshot, const ProjectRow &project,
                                  std::optional<std::int64_t> taskId) const
{
    if (!taskId)
        return nullptr;
    const auto *task = snapshot.taskById(*taskId);
    if (!task || task->projectUuid != project.uuid)
        throw invalid(QStringLiteral("Choose a task from this entry's project."));
    return task;
}

std::vector<std::string> LocalStore::tagUuids(StoreSnapshot &snapshot, const std::vector<std::int64_t> &tagIds) const
{
    // Kept once each in order of first appearance, also when two ids (a local
    // id and the server id it was given) name the same tag.
    std::vector<std::string> uuids;
    for (const auto id : tagIds) {
        const auto *tag = snapshot.tagById(id);
        // One unknown id fails the whole list; nothing is partly applied, because the caller's
        // transaction rolls back.
        if (!tag)
            throw invalid(QStringLiteral("Choose tags from this workspace."));
        if (std::find(uuids.begin(), uuids.end(), tag->uuid) == uuids.end())
            uuids.push_back(tag->uuid);
    }
    return uuids;
}

// Called after the edit's transaction has returned, so the model is read from the committed row.
TimeEntry LocalStore::runningModel(Connection &db, std::int64_t workspaceId, const std::string &uuid) const
{
    // Read back as every read shows it.
    auto entry = entryModel(db, workspaceId, uuid);
    if (!entry)
        throw notFound(timerMissing);
    return std::move(*entry);
}

// Reloads the row by uuid. A missing row throws DatabaseError rather than ApiException, because
// every caller has just written it.
void LocalStore::queueEntry(Connection &db, std::int64_t workspaceId, const std::string &uuid,
                            std::optional<OverlapCheck> overlap) const
{
    const auto row = Entries::selectOne(db, "uuid = ?", uuid);
    if (!row)
        throw DatabaseError("queued entry " + uuid + " is not stored");
    queueEntry(db, workspaceId, *row, overlap);
}

// Replaces any queued changes for this entry with one upsert that holds the row's full current
// state.
void LocalStore::queueEntry(Connection &db, std::int64_t workspaceId, const EntryRow &stored,
                            std::optional<OverlapCheck> overlap) const
{
    const EntryRow *row = &stored;
    const std::string &uuid = stored.uuid;
    // supersede takes the earlier queued changes for this uuid off the queue and returns their
    // payloads. Those payloads are used below to carry an earlier overlap choice forward.
    const auto removed = m_outbox.supersede(db, uuid);
    std::string choice;
    // An explicit choice wins. Without one, "allow" is kept if any replaced payload carried it.
    // This way a later stopTimer or updateRunning, which pass none, does not turn an overlap the
    // user allowed back into "reject". With nothing to inherit, the choice is "reject".
    if (overlap) {
        choice = *overlap == OverlapCheck::allow ? "allow" : "reject";
    } else {
        // Payloads that are not objects, or that lack the key, count as not allowing.
        const bool allowed = std::any_of(removed.begin(), removed.end(), [](const Json &payload) {
            const auto it = payload.is_object() ? payload.find("overlap") : payload.end();
            return payload.is_object() && it != payload.end() && *it == "allow";
        });
        choice = allowed ? "allow" : "reject";
    }
    Json payload = Json::object();
    payload["project_uuid"] = row->projectUuid;
    payload["task_uuid"] = row->taskUuid ? Json(*row->taskUuid) : Json(nullptr);
    // The column holds JSON text, so it is parsed back into an array instead of being sent as a
    // string.
    payload["tag_uuids"] = parseJson(row->tagUuids);
    payload["description"] = row->description ? Json(*row->description) : Json(nullptr);
    payload["started_at"] = isoMsText(row->startedAt);
    payload["ended_at"] = row->endedAt ? Json(isoMsText(*row->endedAt)) : Json(nullptr);
    payload["overlap"] = choice;
    // The entry's editedAt is used as the change time, and the change is keyed by the entry's
    // uuid.
    m_outbox.enqueue(db, workspaceId, "upsert", row->editedAt, payload, RecordKind::timeEntry, uuid);
}

// Validates and inserts a new local entry and queues its upsert, all in one transaction; any throw
// leaves nothing written or queued. Equal times are rejected too: a start and an end both at 10:00
// fail the end-after-start check. With no end, the entry is stored running.
TimeEntry LocalStore::createEntry(Connection &db, std::int64_t workspaceId, const TimeEntryFields &fields) const
{
    const auto &description = fields.description;
    const Instant startedAt = fields.startedAt;
    const auto &endedAt = fields.endedAt;
    // The uuid is drawn before the transaction, so a rolled-back attempt only uses up a uuid.
    const std::string uuid = m_uuids();
    std::optional<StoreSnapshot> snapshot;
    EntryRow row;
    db.transaction([&] {
        // The new entry refers to these records only.
        snapshot = StoreSnapshot::loadNamed(db, workspaceId, fields.projectId, fields.taskId, fields.tagIds);
        const auto &project = projectForNewTime(*snapshot, fields.projectId, std::nullopt);
        const auto *task = taskIn(*snapshot, project, fields.taskId);
        if (endedAt && *endedAt <= startedAt)
            throw invalid(QStringLiteral("The end time must be after the start time."));
        // The local id is taken inside the same transaction as the insert, so a rollback does not
        // use it up.
        const auto localId = nextLocalId(db);
        const auto tags = tagUuids(*snapshot, fields.tagIds);
        // A new row has no server id, is not deleted and has no server JSON. Its editedAt is the
        // current clock time.
        row = EntryRow{uuid,
                       workspaceId,
                       m_userId,
                       std::nullopt,
                       localId,
                       project.uuid,
                       task ? OptText(task->uuid) : OptText(),
                       tagListText(tags),
                       toText(clean(description)),
                       msOf(startedAt),
                       endedAt ? OptInt(msOf(*endedAt)) : OptInt(),
                       now(),
                       false,
                       std::nullopt};
        // insert takes the required columns; the optional ones are then set explicitly from the
        // same row.
        auto values = LocalEntriesCompanion::insert(row.uuid, workspaceId, row.userId, localId, row.projectUuid,
                                                    row.startedAt, row.editedAt);
        values.serverId = OptInt();
        values.taskUuid = row.taskUuid;
        values.tagUuids = row.tagUuids;
        values.description = row.description;
        values.endedAt = row.endedAt;
        values.deleted = false;
        values.serverJson = OptText();
        Entries::insert(db, values);
        // queueEntry is given the row just built, so it does not read it back, and passes the
        // caller's overlap choice on.
        queueEntry(db, workspaceId, row, fields.overlap);
    });
    // The transaction changed no project, task or tag, so its snapshot rebuilds
    // the committed row exactly as a fresh read would.
    return *snapshot->entry(row);
}

// Starts a running entry at the clock's current time by building fields with no end and passing
// them to createEntry.
TimeEntry LocalStore::startTimer(Connection &db, std::int64_t workspaceId, std::optional<QString> description,
                                 std::int64_t projectId, const std::vector<std::int64_t> &tagIds,
                                 std::optional<std::int64_t> taskId) const
{
    // The running-timer check and the insert share one transaction, so two
    // starts can never both pass it.
    return db.transaction([&] {
        // Any running entry in the workspace blocks a new start with 422 "timer_running".
        if (runningEntry(db, workspaceId))
            throw ApiException(422,
                               QStringLiteral("You already have a running timer. Stop it before starting a new one."),
                               QStringLiteral("timer_running"));
        TimeEntryFields fields;
        fields.description = description;
        fields.startedAt = Instant::fromMs(now());
        fields.projectId = projectId;
        fields.taskId = taskId;
        fields.tagIds = tagIds;
        return createEntry(db, workspaceId, fields);
    });
}

// Ends a running entry. If the entry has already ended, it is returned as it is and nothing is
// queued, so stopping twice does no harm.
TimeEntry LocalStore::stopTimer(Connection &db, std::int64_t workspaceId, std::int64_t entryId) const
{
    const std::string uuid = db.transaction([&] {
        const auto row = entryRowById(db, workspaceId, entryId);
        if (!row || row->deleted)
            throw notFound(timerMissing);
        if (row->endedAt)
            return row->uuid;
        LocalEntriesCompanion values;
        // The end is at least one second after the start. For example, with a start at
        // 10:00:00.000 and a clock reading 09:59:59.500, the end becomes 10:00:01.000. This keeps
        // the end-after-start rule that updateEntry enforces.
        values.endedAt = OptInt(std::max(now(), row->startedAt + 1000));
        values.editedAt = now();
        Entries::update(db, values, "uuid = ?", row->uuid);
        queueEntry(db, workspaceId, row->uuid, std::nullopt);
        return row->uuid;
    });
    return runningModel(db, workspaceId, uuid);
}

// Edits a running entry in place; an ended entry is refused. Only the parts chosen by the flags
// and optionals are assigned to the companion. updateDescription clears the description when the
// description is none. Tags are changed only when tagIds is given, and the task only when
// updateTask is set.
TimeEntry LocalStore::updateRunning(Connection &db, std::int64_t workspaceId, std::int64_t entryId,
                                    std::optional<QString> description, std::optional<std::vector<std::int64_t>> tagIds,
                                    std::optional<std::int64_t> taskId, bool updateDescription, bool updateTask) const
{
    const std::string uuid = db.transaction([&] {
        const auto row = entryRowById(db, workspaceId, entryId);
        if (!row || row->deleted)
            throw notFound(timerMissing);
        if (row->endedAt)
            throw invalid(QStringLiteral("This timer is not currently running."));
        auto snapshot = StoreSnapshot::load(db, workspaceId);
        // The entry's project is looked up by uuid. If it is not in the snapshot, a requested task
        // change is skipped silently instead of failing.
        const auto *project = snapshot.projects.find(row->projectUuid);
        LocalEntriesCompanion values;
        if (updateDescription)
            values.description = toText(clean(description));
        if (updateTask && project) {
            const auto *task = taskIn(snapshot, *project, taskId);
            values.taskUuid = task ? OptText(task->uuid) : OptText();
        }
        if (tagIds)
            values.tagUuids = tagListText(tagUuids(snapshot, *tagIds));
        values.editedAt = now();
        Entries::update(db, values, "uuid = ?", row->uuid);
        queueEntry(db, workspaceId, row->uuid, std::nullopt);
        return row->uuid;
    });
    return runningModel(db, workspaceId, uuid);
}

// Rewrites every field of an existing entry. The end is required, and starts and ends are compared
// in whole milliseconds, so they must differ by at least 1 ms.
TimeEntry LocalStore::updateEntry(Connection &db, std::int64_t workspaceId, std::int64_t entryId,
                                  const TimeEntryFields &fields) const
{
    const auto &description = fields.description;
    const Instant startedAt = fields.startedAt;
    const auto &endedAt = fields.endedAt;
    const std::string uuid = db.transaction([&] {
        const auto row = entryRowById(db, workspaceId, entryId);
        if (!row || row->deleted)
            throw notFound(entryMissing);
        auto snapshot = StoreSnapshot::load(db, workspaceId);
        const auto &project = projectForNewTime(snapshot, fields.projectId, row->projectUuid);
        const auto *task = taskIn(snapshot, project, fields.taskId);
        if (!endedAt)
            throw invalid(QStringLiteral("The ended at field must be a valid date."));
        if (msOf(startedAt) >= msOf(*endedAt))
            throw invalid(QStringLiteral("The end time must be after the start time."));
        const auto tags = tagUuids(snapshot, fields.tagIds);
        LocalEntriesCompanion values;
        values.projectUuid = project.uuid;
        values.taskUuid = task ? OptText(task->uuid) : OptText();
        values.tagUuids = tagListText(tags);
        values.description = toText(clean(description));
        values.startedAt = msOf(startedAt);
        values.endedAt = OptInt(msOf(*endedAt));
        values.editedAt = now();
        Entries::update(db, values, "uuid = ?", row->uuid);
        queueEntry(db, workspaceId, row->uuid, fields.overlap);
        return row->uuid;
    });
    // Read after commit with no further check that the row is visible.
    return *entryModel(db, workspaceId, uuid);
}

// Soft-deletes the row by setting its deleted flag. Pending upserts for it are replaced by one
// "delete" change, with an empty payload, stamped with the same time as editedAt.
void LocalStore::deleteEntry(Connection &db, std::int64_t workspaceId, std::int64_t entryId) const
{
    db.transaction([&] {
        const auto row = entryRowById(db, workspaceId, entryId);
        if (!row || row->deleted)
            throw notFound(entryMissing);
        const auto at = now();
        LocalEntriesCompanion values;
        values.deleted = true;
        values.editedAt = at;
        Entries::update(db, values, "uuid = ?", row->uuid);
        m_outbox.supersede(db, row->uuid);
        m_outbox.enqueue(db, workspaceId, "delete", at, Json::object(), RecordKind::timeEntry, row->uuid);
    });
}

// Each coroutine form copies its arguments into the job, so the job does not depend on the
// caller's stack once it is queued on the worker.
QCoro::Task<TimeEntry> LocalStore::createEntry(std::int64_t workspaceId, TimeEntryFields fields)
{
    return m_database.run([=, this](Connection &c) { return createEntry(c, workspaceId, fields); });
}

QCoro::Task<TimeEntry> LocalStore::startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                              std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                              std::optional<std::int64_t> taskId)
{
    return m_database.run(
        [=, this](Connection &c) { return startTimer(c, workspaceId, description, projectId, tagIds, taskId); });
}

QCoro::Task<TimeEntry> LocalStore::stopTimer(std::int64_t workspaceId, std::int64_t entryId)
{
    return m_database.run([=, this](Connection &c) { return stopTimer(c, workspaceId, entryId); });
}

QCoro::Task<TimeEntry> LocalStore::updateRunning(std::int64_t workspaceId, std::int64_t entryId,
                                                 std::optional<QString> description,
                                                 std::optional<std::vector<std::int64_t>> tagIds,
                                                 std::optional<std::int64_t> taskId, bool updateDescription,
                                                 bool updateTask)
{
    return m_database.run([=, this](Connection &c) {
        return updateRunning(c, workspaceId, entryId, description, tagIds, taskId, updateDescription, updateTask);
    });
}

QCoro::Task<TimeEntry> LocalStore::updateEntry(std::int64_t workspaceId, std::int64_t entryId, TimeEntryFields fields)
{
    return m_database.run([=, this](Connection &c) { return updateEntry(c, workspaceId, entryId, fields); });
}

QCoro::Task<> LocalStore::deleteEntry(std::int64_t workspaceId, std::int64_t entryId)
{
    return m_database.run([=, this](Connection &c) { deleteEntry(c, workspaceId, entryId); });
}

} // namespace corvane
