// Local projects, tasks and tags.
#include "offline/local_store.h"

#include "utils/json_read.h"

namespace corvane {

namespace {

// Returns the record's "name" lowercased, or an empty string when the key is missing or not a
// string. The duplicate checks below compare this value with the caller's trimmed, lowercased
// name.
std::string lowerName(const Json &json)
{
    const auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        return {};
    // Lowercases through QString, the same call the callers use on the new name, so both sides of
    // the comparison are folded the same way for non-ASCII letters.
    return QString::fromStdString(name->get<std::string>()).toLower().toStdString();
}

} // namespace

Project LocalStore::createProject(Connection &db, std::int64_t workspaceId, std::optional<QString> client,
                                  std::optional<QString> color, QString name, const ProjectRate &rate) const
{
    // The uuid is made before any database work. It is the row key, the outbox record id, and the
    // key used to find the project again after the commit.
    const std::string uuid = m_uuids();
    const Json rateJson = rate.toJson();
    // With no colour given, the palette size is the bound passed to m_random, and the result
    // indexes the palette.
    const QString chosen = color ? *color : projectPalette()[m_random(std::uint32_t(projectPalette().size()))];
    const QString trimmed = name.trimmed();
    const auto cleanedClient = clean(client);

    // The stored JSON adds local-only fields (uuid, status, logged_seconds, completed_at) to what
    // is sent. The outbox payload carries only name, client, colour and the rate keys.
    Json stored = Json::object();
    stored["uuid"] = uuid;
    stored["name"] = jsonText(trimmed);
    stored["client"] = jsonText(cleanedClient);
    stored["color"] = jsonText(chosen);
    // Rate keys are copied flat into the object. In the stored JSON, the fixed keys set after this
    // loop win over any rate key of the same name.
    for (const auto &[key, value] : rateJson.items())
        stored[key] = value;
    stored["status"] = "active";
    stored["logged_seconds"] = 0;
    stored["completed_at"] = nullptr;

    Json payload = Json::object();
    payload["name"] = jsonText(trimmed);
    payload["client"] = jsonText(cleanedClient);
    payload["color"] = jsonText(chosen);
    for (const auto &[key, value] : rateJson.items())
        payload[key] = value;

    // The insert and its pending upsert share one transaction, so a failure leaves neither. The
    // local id is also taken inside it.
    db.transaction([&] {
        const auto localId = nextLocalId(db);
        Projects::insert(db, LocalProjectsCompanion::insert(uuid, workspaceId, localId, dumpJson(stored)));
        m_outbox.enqueue(db, workspaceId, "upsert", now(), payload, RecordKind::project, uuid);
    });
    // The snapshot is reloaded after the commit so the returned Project is built the same way
    // reads build it. find(uuid) is dereferenced without a check, because the row was just
    // inserted.
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.project(*snapshot.projects.find(uuid));
}

Project LocalStore::setProjectStatus(Connection &db, std::int64_t workspaceId, std::int64_t projectId,
                                     bool completed) const
{
    // transaction() returns the lambda's result. A throw inside it, such as projectNotFound,
    // aborts the update and the enqueue together.
    const std::string uuid = db.transaction([&] {
        auto snapshot = StoreSnapshot::load(db, workspaceId);
        const auto *project = snapshot.projectById(projectId);
        if (!project)
            throw projectNotFound();
        const auto at = now();
        Json json = snapshot.json(project->json);
        json["status"] = completed ? "completed" : "active";
        // Completing stamps completed_at with the same time as the queued op. Reopening sets it
        // back to null.
        json["completed_at"] = completed ? Json(isoMsText(at)) : Json(nullptr);
        LocalProjectsCompanion values;
        values.json = dumpJson(json);
        Projects::update(db, values, "uuid = ?", project->uuid);
        // Earlier complete/reopen ops for this project are dropped first, so only the latest
        // toggle is queued. For example, complete then reopen while offline leaves a single
        // "reopen".
        db.execute("DELETE FROM outbox WHERE uuid = ? AND action IN ('complete', 'reopen')", project->uuid);
        m_outbox.enqueue(db, workspaceId, completed ? "complete" : "reopen", at, Json{{"project_uuid", project->uuid}},
                         RecordKind::project, project->uuid);
        return project->uuid;
    });
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.project(*snapshot.projects.find(uuid));
}

Task LocalStore::createTask(Connection &db, std::int64_t workspaceId, std::int64_t projectId, QString name) const
{
    const std::string uuid = m_uuids();
    const QString trimmed = name.trimmed();
    // Task names must be unique within their project, ignoring case and surrounding spaces. For
    // example, "Design " conflicts with a stored "design".
    const std::string lowered = trimmed.toLower().toStdString();
    // The load, the duplicate check and the insert run in one transaction, so the check sees the
    // same rows the insert is added to.
    db.transaction([&] {
        auto snapshot = StoreSnapshot::load(db, workspaceId);
        const auto *project = snapshot.projectById(projectId);
        if (!project)
            throw projectNotFound();
        for (const auto &task : snapshot.tasks.rows())
            if (task.projectUuid == project->uuid && lowerName(snapshot.json(task.json)) == lowered)
                throw invalid(QStringLiteral("This project already has a task with that name."));
        // A local id is taken only after the duplicate check has passed.
        const auto localId = nextLocalId(db);
        Json stored = Json::object();
        stored["uuid"] = uuid;
        stored["name"] = jsonText(trimmed);
        stored["notes"] = nullptr;
        stored["status"] = "active";
        Tasks::insert(db, LocalTasksCompanion::insert(uuid, workspaceId, localId, project->uuid, dumpJson(stored)));
        Json payload = Json::object();
        // The task is linked to its project by uuid in the payload, not by the numeric id the
        // caller passed.
        payload["project_uuid"] = project->uuid;
        payload["name"] = jsonText(trimmed);
        m_outbox.enqueue(db, workspaceId, "upsert", now(), payload, RecordKind::task, uuid);
    });
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    // Unlike project() and tag(), snapshot.task() gives a value that must be dereferenced.
    return *snapshot.task(*snapshot.tasks.find(uuid));
}

Tag LocalStore::createTag(Connection &db, std::int64_t workspaceId, std::optional<QString> color, QString name) const
{
    const std::string uuid = m_uuids();
    const QString trimmed = name.trimmed();
    const std::string lowered = trimmed.toLower().toStdString();
    // Picks a random tag colour in the same way createProject picks a project colour.
    const QString chosen = color ? *color : tagPalette()[m_random(std::uint32_t(tagPalette().size()))];
    db.transaction([&] {
        auto snapshot = StoreSnapshot::load(db, workspaceId);
        // Tag names are checked across the whole workspace, not per project, again ignoring case.
        for (const auto &tag : snapshot.tags.rows())
            if (lowerName(snapshot.json(tag.json)) == lowered)
                throw invalid(QStringLiteral("There is already a tag with that name."));
        const auto localId = nextLocalId(db);
        Json stored = Json::object();
        stored["uuid"] = uuid;
        stored["name"] = jsonText(trimmed);
        stored["color"] = jsonText(chosen);
        Tags::insert(db, LocalTagsCompanion::insert(uuid, workspaceId, localId, dumpJson(stored)));
        Json payload = Json::object();
        payload["name"] = jsonText(trimmed);
        payload["color"] = jsonText(chosen);
        m_outbox.enqueue(db, workspaceId, "upsert", now(), payload, RecordKind::tag, uuid);
    });
    auto snapshot = StoreSnapshot::load(db, workspaceId);
    return snapshot.tag(*snapshot.tags.find(uuid));
}

namespace {

// The uuid and server id of the project, task or tag with a shown id.
std::optional<std::pair<std::string, OptInt>> findRecord(const StoreSnapshot &snapshot, RecordKind kind,
                                                         std::int64_t id)
{
    // The lambda is generic, so it serves all three row types. A null row means the id is unknown.
    const auto found = [](const auto *row) -> std::optional<std::pair<std::string, OptInt>> {
        if (!row)
            return std::nullopt;
        return std::pair(row->uuid, row->serverId);
    };
    switch (kind) {
    case RecordKind::project:
        return found(snapshot.projectById(id));
    case RecordKind::task:
        return found(snapshot.taskById(id));
    case RecordKind::tag:
        return found(snapshot.tagById(id));
    // Time entries are not looked up here and fall through to an empty result.
    case RecordKind::timeEntry:
        break;
    }
    return std::nullopt;
}

} // namespace

// The snapshot is read outside the transaction; only the forget runs inside one. An unknown id
// does nothing.
void LocalStore::forgetById(Connection &db, std::int64_t workspaceId, RecordKind kind, std::int64_t id) const
{
    const auto snapshot = StoreSnapshot::load(db, workspaceId);
    const auto found = findRecord(snapshot, kind, id);
    if (!found)
        return;
    db.transaction([&] { m_serverChanges.forget(db, kind, found->first); });
}

std::optional<std::int64_t> LocalStore::serverIdOf(Connection &db, std::int64_t workspaceId, RecordKind kind,
                                                   std::int64_t id) const
{
    // Positive ids are returned unchanged. Zero or negative ids are resolved through the local
    // record's serverId, which may itself be empty. For example, 42 gives 42, while -3 gives the
    // server id stored on local record -3, or nothing.
    if (id > 0)
        return id;
    const auto snapshot = StoreSnapshot::load(db, workspaceId);
    const auto found = findRecord(snapshot, kind, id);
    if (!found)
        return std::nullopt;
    return found->second;
}

QCoro::Task<Project> LocalStore::createProject(std::int64_t workspaceId, std::optional<QString> client,
                                               std::optional<QString> color, QString name, ProjectRate rate)
{
    // The async overloads run the synchronous ones on m_database. The [=] capture copies the
    // arguments, so they outlive the caller's frame.
    return m_database.run(
        [=, this](Connection &c) { return createProject(c, workspaceId, client, color, name, rate); });
}

QCoro::Task<Project> LocalStore::setProjectStatus(std::int64_t workspaceId, std::int64_t projectId, bool completed)
{
    return m_database.run([=, this](Connection &c) { return setProjectStatus(c, workspaceId, projectId, completed); });
}

QCoro::Task<Task> LocalStore::createTask(std::int64_t workspaceId, std::int64_t projectId, QString name)
{
    return m_database.run([=, this](Connection &c) { return createTask(c, workspaceId, projectId, name); });
}

QCoro::Task<Tag> LocalStore::createTag(std::int64_t workspaceId, std::optional<QString> color, QString name)
{
    return m_database.run([=, this](Connection &c) { return createTag(c, workspaceId, color, name); });
}

QCoro::Task<> LocalStore::forgetById(std::int64_t workspaceId, RecordKind kind, std::int64_t id)
{
    return m_database.run([=, this](Connection &c) { forgetById(c, workspaceId, kind, id); });
}

QCoro::Task<std::optional<std::int64_t>> LocalStore::serverIdOf(std::int64_t workspaceId, RecordKind kind,
                                                                std::int64_t id)
{
    return m_database.run([=, this](Connection &c) { return serverIdOf(c, workspaceId, kind, id); });
}

} // namespace corvane
