/*
 * Routes each API call per workspace, either to the local store or to the online client, by
 * whether that workspace's sync engine is ready and supported after start(). Reads and
 * local-capable writes go through served, and writes made locally notify the engine. Edits and
 * deletes of projects, tasks and tags always go online: ids that are not positive are first
 * translated to server ids, syncing once if needed, and afterwards the engine pulls or forgets the
 * record so the store follows the server. Each coroutine copies the shared alive flag before
 * suspending and checks it after every await, so nothing of a destroyed object is touched.
 */
#include "offline/local_first_api.h"

#include "api/api_exception.h"

#include <stdexcept>
#include <utility>

namespace corvane {

// Replaces the text of connection errors from calls that have no local fallback.
const QString LocalFirstApi::needsConnectionMessage = QStringLiteral(
    "This needs a connection. Your time is still saved on this computer; try again when you're back online.");

LocalFirstApi::LocalFirstApi(ApiClient &online, LocalStore &store, EngineFor engineFor)
    : m_online(online), m_store(store), m_engineFor(std::move(engineFor))
{
}

// Suspended coroutines hold their own copy of the shared flag, so they see false when they resume
// after this.
LocalFirstApi::~LocalFirstApi()
{
    *m_alive = false;
}

void LocalFirstApi::ensureAlive(const std::shared_ptr<bool> &alive)
{
    // Called after each resumption; throwing here ends the coroutine before it touches any member.
    if (!*alive)
        throw SessionEndedError();
}

// ---------------------------------------------------------------------------
// Helpers

QCoro::Task<bool> LocalFirstApi::local(std::int64_t workspaceId)
{
    const auto alive = m_alive;
    // Every routing decision awaits the engine's start first.
    auto starting = m_engineFor(workspaceId).start();
    co_await starting;
    ensureAlive(alive);
    // Looked up again: the reference is not held across the wait.
    const SyncEngine &engine = m_engineFor(workspaceId);
    // Only a started, ready and supported engine makes the workspace local; every other state
    // sends the call to the service.
    co_return engine.ready() && !engine.unsupported();
}

void LocalFirstApi::changed(std::int64_t workspaceId)
{
    // Not awaited: a local write returns without waiting for the engine.
    m_engineFor(workspaceId).changed();
}

template <typename T> QCoro::Task<T> LocalFirstApi::onlineOnly(QCoro::Task<T> call)
{
    const auto alive = m_alive;
    try {
        // A connection error becomes a NetworkException with needsConnectionMessage; other network
        // errors pass through unchanged, as does SessionEndedError.
        T result = co_await call;
        ensureAlive(alive);
        co_return result;
    } catch (const NetworkException &e) {
        if (e.isConnectionError())
            throw NetworkException(needsConnectionMessage);
        throw;
    }
}

// Same as the template above, for calls with no result.
QCoro::Task<> LocalFirstApi::onlineOnly(QCoro::Task<> call)
{
    const auto alive = m_alive;
    try {
        co_await call;
        ensureAlive(alive);
    } catch (const NetworkException &e) {
        if (e.isConnectionError())
            throw NetworkException(needsConnectionMessage);
        throw;
    }
}

template <typename T> QCoro::Task<T> LocalFirstApi::onlineEdit(std::int64_t workspaceId, QCoro::Task<T> call)
{
    const auto alive = m_alive;
    // The edit always goes to the service; the store is brought up to date afterwards only when
    // the workspace is local.
    auto calling = onlineOnly(std::move(call));
    T result = co_await calling;
    ensureAlive(alive);
    auto deciding = local(workspaceId);
    const bool isLocal = co_await deciding;
    ensureAlive(alive);
    // The server's result is returned; the pull only brings the store up to date with it.
    if (isLocal) {
        auto pulling = m_engineFor(workspaceId).pullNow();
        co_await pulling;
        ensureAlive(alive);
    }
    co_return result;
}

QCoro::Task<std::int64_t> LocalFirstApi::serverId(std::int64_t workspaceId, RecordKind kind, std::int64_t id)
{
    const auto alive = m_alive;
    // Positive ids are already server ids. A non-positive id in a workspace that is not local is
    // also returned unchanged.
    if (id > 0)
        co_return id;
    auto deciding = local(workspaceId);
    const bool isLocal = co_await deciding;
    ensureAlive(alive);
    if (!isLocal)
        co_return id;
    // Looked up once, then once more after a sync that may upload the record. Still missing, it
    // fails with HTTP status 409 and the code not_synced.
    auto looking = m_store.serverIdOf(workspaceId, kind, id);
    std::optional<std::int64_t> found = co_await looking;
    ensureAlive(alive);
    if (found)
        co_return *found;
    auto syncing = m_engineFor(workspaceId).syncNow();
    co_await syncing;
    ensureAlive(alive);
    auto again = m_store.serverIdOf(workspaceId, kind, id);
    found = co_await again;
    ensureAlive(alive);
    if (found)
        co_return *found;
    throw ApiException(409,
                       QStringLiteral("This ") + QString::fromStdString(recordKindText(kind)) +
                           QStringLiteral(" hasn't synced yet. Try again once it has (see the sync status)."),
                       QStringLiteral("not_synced"));
}

QCoro::Task<> LocalFirstApi::forgetAndPull(std::int64_t workspaceId, RecordKind kind, std::int64_t id)
{
    const auto alive = m_alive;
    auto deciding = local(workspaceId);
    const bool isLocal = co_await deciding;
    ensureAlive(alive);
    // Nothing is kept locally for a workspace served online, so there is nothing to forget.
    if (!isLocal)
        co_return;
    // Uses the id the caller gave, which may be the local one, before pulling the server's state.
    auto forgetting = m_store.forgetById(workspaceId, kind, id);
    co_await forgetting;
    ensureAlive(alive);
    auto pulling = m_engineFor(workspaceId).pullNow();
    co_await pulling;
    ensureAlive(alive);
}

template <typename T>
QCoro::Task<T> LocalFirstApi::served(std::int64_t workspaceId, Access access, std::function<QCoro::Task<T>()> fromStore,
                                     std::function<QCoro::Task<T>()> fromService)
{
    const auto alive = m_alive;
    auto deciding = local(workspaceId);
    const bool isLocal = co_await deciding;
    ensureAlive(alive);
    // Only the chosen factory is called; the other is never invoked.
    auto answering = isLocal ? fromStore() : fromService();
    T result = co_await answering;
    ensureAlive(alive);
    // Only local writes notify the engine; reads and writes sent to the service do not.
    if (isLocal && access == Access::write)
        changed(workspaceId);
    co_return result;
}

QCoro::Task<> LocalFirstApi::served(std::int64_t workspaceId, Access access, std::function<QCoro::Task<>()> fromStore,
                                    std::function<QCoro::Task<>()> fromService)
{
    const auto alive = m_alive;
    auto deciding = local(workspaceId);
    const bool isLocal = co_await deciding;
    ensureAlive(alive);
    auto answering = isLocal ? fromStore() : fromService();
    co_await answering;
    ensureAlive(alive);
    if (isLocal && access == Access::write)
        changed(workspaceId);
}

template <typename T>
QCoro::Task<T> LocalFirstApi::editOnline(std::int64_t workspaceId, RecordKind kind, std::int64_t id,
                                         std::function<QCoro::Task<T>(std::int64_t)> call)
{
    const auto alive = m_alive;
    auto translating = serverId(workspaceId, kind, id);
    const std::int64_t serverIdValue = co_await translating;
    ensureAlive(alive);
    // The service is called with the translated id, then onlineEdit pulls if the workspace is
    // local.
    auto editing = onlineEdit(workspaceId, call(serverIdValue));
    T result = co_await editing;
    co_return result;
}

QCoro::Task<> LocalFirstApi::deleteOnline(std::int64_t workspaceId, RecordKind kind, std::int64_t id,
                                          std::function<QCoro::Task<>(std::int64_t)> call)
{
    const auto alive = m_alive;
    auto translating = serverId(workspaceId, kind, id);
    const std::int64_t serverIdValue = co_await translating;
    ensureAlive(alive);
    // The delete uses the server id, but forgetAndPull is given the caller's id.
    auto deleting = onlineOnly(call(serverIdValue));
    co_await deleting;
    ensureAlive(alive);
    auto after = forgetAndPull(workspaceId, kind, id);
    co_await after;
    ensureAlive(alive);
}

// ---------------------------------------------------------------------------
// Projects

QCoro::Task<std::vector<Project>> LocalFirstApi::getProjects(std::int64_t workspaceId)
{
    // Read: the store when local, the service otherwise.
    return served<std::vector<Project>>(
        workspaceId, Access::read, [=, this] { return m_store.projects(workspaceId); },
        [=, this] { return m_online.getProjects(workspaceId); });
}

QCoro::Task<Project> LocalFirstApi::createProject(std::int64_t workspaceId, std::optional<QString> client,
                                                  std::optional<QString> color, QString name, ProjectRate rate)
{
    return served<Project>(
        workspaceId, Access::write, [=, this] { return m_store.createProject(workspaceId, client, color, name, rate); },
        [=, this] { return m_online.createProject(workspaceId, client, color, name, rate); });
}

QCoro::Task<Project> LocalFirstApi::updateProject(std::int64_t workspaceId, std::int64_t projectId,
                                                  std::optional<QString> client, std::optional<QString> color,
                                                  QString name, ProjectRate rate)
{
    // Edits of projects always go online, even in a local workspace.
    return editOnline<Project>(workspaceId, RecordKind::project, projectId, [=, this](std::int64_t id) {
        return m_online.updateProject(workspaceId, id, client, color, name, rate);
    });
}

QCoro::Task<> LocalFirstApi::deleteProject(std::int64_t workspaceId, std::int64_t projectId)
{
    return deleteOnline(workspaceId, RecordKind::project, projectId,
                        [=, this](std::int64_t id) { return m_online.deleteProject(workspaceId, id); });
}

QCoro::Task<Project> LocalFirstApi::completeProject(std::int64_t workspaceId, std::int64_t projectId)
{
    // Locally this sets the status in the store; online, a connection error gets
    // needsConnectionMessage.
    return served<Project>(
        workspaceId, Access::write, [=, this] { return m_store.setProjectStatus(workspaceId, projectId, true); },
        [=, this] { return onlineOnly(m_online.completeProject(workspaceId, projectId)); });
}

QCoro::Task<Project> LocalFirstApi::reopenProject(std::int64_t workspaceId, std::int64_t projectId)
{
    return served<Project>(
        workspaceId, Access::write, [=, this] { return m_store.setProjectStatus(workspaceId, projectId, false); },
        [=, this] { return onlineOnly(m_online.reopenProject(workspaceId, projectId)); });
}

// ---------------------------------------------------------------------------
// Tasks and ticket keys

QCoro::Task<std::vector<Task>> LocalFirstApi::getTasks(std::int64_t workspaceId, std::int64_t projectId)
{
    return served<std::vector<Task>>(
        workspaceId, Access::read, [=, this] { return m_store.tasks(workspaceId, projectId); },
        [=, this] { return m_online.getTasks(workspaceId, projectId); });
}

QCoro::Task<Task> LocalFirstApi::createTask(std::int64_t workspaceId, std::int64_t projectId, QString name)
{
    return served<Task>(
        workspaceId, Access::write, [=, this] { return m_store.createTask(workspaceId, projectId, name); },
        [=, this] { return m_online.createTask(workspaceId, projectId, name); });
}

QCoro::Task<Task> LocalFirstApi::updateTask(std::int64_t workspaceId, std::int64_t taskId, std::optional<bool> isDone,
                                            std::optional<QString> name)
{
    return editOnline<Task>(workspaceId, RecordKind::task, taskId,
                            [=, this](std::int64_t id) { return m_online.updateTask(workspaceId, id, isDone, name); });
}

QCoro::Task<> LocalFirstApi::deleteTask(std::int64_t workspaceId, std::int64_t taskId, bool moveEntries,
                                        std::optional<std::int64_t> targetTaskId)
{
    // The task and, when given, the target task are both translated before the online delete.
    const auto alive = m_alive;
    auto translating = serverId(workspaceId, RecordKind::task, taskId);
    const std::int64_t id = co_await translating;
    ensureAlive(alive);
    std::optional<std::int64_t> target;
    if (targetTaskId) {
        auto translatingTarget = serverId(workspaceId, RecordKind::task, *targetTaskId);
        target = co_await translatingTarget;
        ensureAlive(alive);
    }
    auto deleting = onlineOnly(m_online.deleteTask(workspaceId, id, moveEntries, target));
    co_await deleting;
    ensureAlive(alive);
    // Only the deleted task is forgotten; entries moved to the target come back with the pull.
    auto after = forgetAndPull(workspaceId, RecordKind::task, taskId);
    co_await after;
    ensureAlive(alive);
}

namespace {

// The ticket-key read with its project id translated first (inside onlineOnly).
// The translation fails once the session has ended, so `online` is there after it.
QCoro::Task<std::vector<TicketKey>> ticketKeysOf(ApiClient &online, QCoro::Task<std::int64_t> translating,
                                                 std::int64_t workspaceId)
{
    // Translation is awaited here, so onlineOnly wraps both steps; a NetworkException from either
    // gets its treatment.
    const std::int64_t id = co_await translating;
    auto calling = online.getTicketKeys(workspaceId, id);
    co_return co_await calling;
}

} // namespace

QCoro::Task<std::vector<TicketKey>> LocalFirstApi::getTicketKeys(std::int64_t workspaceId, std::int64_t projectId)
{
    const auto alive = m_alive;
    auto calling =
        onlineOnly(ticketKeysOf(m_online, serverId(workspaceId, RecordKind::project, projectId), workspaceId));
    co_return co_await calling;
}

QCoro::Task<TicketTaskResult> LocalFirstApi::createTasksFromTicketKeys(std::int64_t workspaceId, std::int64_t projectId)
{
    // Treated as an edit of the project: its id is translated, and after the service call the
    // store is pulled if the workspace is local.
    return editOnline<TicketTaskResult>(workspaceId, RecordKind::project, projectId, [=, this](std::int64_t id) {
        return m_online.createTasksFromTicketKeys(workspaceId, id);
    });
}

// ---------------------------------------------------------------------------
// Tags

QCoro::Task<std::vector<Tag>> LocalFirstApi::getTags(std::int64_t workspaceId)
{
    return served<std::vector<Tag>>(
        workspaceId, Access::read, [=, this] { return m_store.tags(workspaceId); },
        [=, this] { return m_online.getTags(workspaceId); });
}

QCoro::Task<Tag> LocalFirstApi::createTag(std::int64_t workspaceId, std::optional<QString> color, QString name)
{
    return served<Tag>(
        workspaceId, Access::write, [=, this] { return m_store.createTag(workspaceId, color, name); },
        [=, this] { return m_online.createTag(workspaceId, color, name); });
}

QCoro::Task<Tag> LocalFirstApi::updateTag(std::int64_t workspaceId, std::int64_t tagId, QString color, QString name)
{
    return editOnline<Tag>(workspaceId, RecordKind::tag, tagId,
                           [=, this](std::int64_t id) { return m_online.updateTag(workspaceId, id, color, name); });
}

QCoro::Task<> LocalFirstApi::deleteTag(std::int64_t workspaceId, std::int64_t tagId)
{
    return deleteOnline(workspaceId, RecordKind::tag, tagId,
                        [=, this](std::int64_t id) { return m_online.deleteTag(workspaceId, id); });
}

// ---------------------------------------------------------------------------
// Time entries and timer

QCoro::Task<std::vector<TimeEntry>> LocalFirstApi::getTimeEntries(std::int64_t workspaceId, std::optional<Instant> from,
                                                                  std::optional<Instant> to)
{
    return served<std::vector<TimeEntry>>(
        workspaceId, Access::read, [=, this] { return m_store.entries(workspaceId, from, to); },
        [=, this] { return m_online.getTimeEntries(workspaceId, from, to); });
}

QCoro::Task<EntryListUpdate> LocalFirstApi::getTimeEntryChanges(std::int64_t workspaceId,
                                                                std::optional<std::uint64_t> since)
{
    // Locally the `since` token asks only for rows changed since that read; the service is always
    // asked with no token.
    return served<EntryListUpdate>(
        workspaceId, Access::read, [=, this] { return m_store.entryChanges(workspaceId, since); },
        [=, this] { return m_online.getTimeEntryChanges(workspaceId, std::nullopt); });
}

QCoro::Task<TimeEntry> LocalFirstApi::createTimeEntry(std::int64_t workspaceId, TimeEntryFields fields)
{
    return served<TimeEntry>(
        workspaceId, Access::write, [=, this] { return m_store.createEntry(workspaceId, fields); },
        [=, this] { return m_online.createTimeEntry(workspaceId, fields); });
}

QCoro::Task<TimeEntry> LocalFirstApi::updateTimeEntry(std::int64_t workspaceId, std::int64_t entryId,
                                                      TimeEntryFields fields)
{
    return served<TimeEntry>(
        workspaceId, Access::write, [=, this] { return m_store.updateEntry(workspaceId, entryId, fields); },
        [=, this] { return m_online.updateTimeEntry(workspaceId, entryId, fields); });
}

QCoro::Task<> LocalFirstApi::deleteTimeEntry(std::int64_t workspaceId, std::int64_t entryId)
{
    // Unlike projects, tasks and tags, entries are also deleted in the store when the workspace is
    // local.
    return served(
        workspaceId, Access::write, [=, this] { return m_store.deleteEntry(workspaceId, entryId); },
        [=, this] { return m_online.deleteTimeEntry(workspaceId, entryId); });
}

QCoro::Task<std::optional<TimeEntry>> LocalFirstApi::getCurrentTimer(std::int64_t workspaceId)
{
    // The running entry is read from the store when local.
    return served<std::optional<TimeEntry>>(
        workspaceId, Access::read, [=, this] { return m_store.runningEntry(workspaceId); },
        [=, this] { return m_online.getCurrentTimer(workspaceId); });
}

QCoro::Task<TimeEntry> LocalFirstApi::startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                                 std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                                 std::optional<std::int64_t> taskId)
{
    // Starting a timer is a write, so a local start notifies the engine.
    return served<TimeEntry>(
        workspaceId, Access::write,
        [=, this] { return m_store.startTimer(workspaceId, description, projectId, tagIds, taskId); },
        [=, this] { return m_online.startTimer(workspaceId, description, projectId, tagIds, taskId); });
}

QCoro::Task<TimeEntry> LocalFirstApi::stopTimer(std::int64_t workspaceId, std::int64_t entryId)
{
    return served<TimeEntry>(
        workspaceId, Access::write, [=, this] { return m_store.stopTimer(workspaceId, entryId); },
        [=, this] { return m_online.stopTimer(workspaceId, entryId); });
}

QCoro::Task<TimeEntry> LocalFirstApi::updateRunningTimer(std::int64_t workspaceId, std::int64_t entryId,
                                                         std::optional<QString> description,
                                                         std::optional<std::vector<std::int64_t>> tagIds,
                                                         std::optional<std::int64_t> taskId, bool updateDescription,
                                                         bool updateTask)
{
    return served<TimeEntry>(
        workspaceId, Access::write,
        [=, this] {
            // The two update flags are passed through unchanged to whichever side serves the call.
            return m_store.updateRunning(workspaceId, entryId, description, tagIds, taskId, updateDescription,
                                         updateTask);
        },
        [=, this] {
            return m_online.updateRunningTimer(workspaceId, entryId, description, tagIds, taskId, updateDescription,
                                               updateTask);
        });
}

// ---------------------------------------------------------------------------
// Reports

QCoro::Task<Report> LocalFirstApi::getReport(std::int64_t workspaceId, std::optional<WallClock> from,
                                             std::optional<std::int64_t> projectId, std::optional<std::int64_t> tagId,
                                             std::optional<std::int64_t> taskId, std::optional<WallClock> to)
{
    // Reports always come from the service; each given filter id is translated first, and absent
    // filters stay absent. For example, project id -3 whose project synced as 812 is sent as 812.
    const auto alive = m_alive;
    if (projectId) {
        auto translating = serverId(workspaceId, RecordKind::project, *projectId);
        projectId = co_await translating;
        ensureAlive(alive);
    }
    if (taskId) {
        auto translating = serverId(workspaceId, RecordKind::task, *taskId);
        taskId = co_await translating;
        ensureAlive(alive);
    }
    if (tagId) {
        auto translating = serverId(workspaceId, RecordKind::tag, *tagId);
        tagId = co_await translating;
        ensureAlive(alive);
    }
    // Not wrapped in onlineOnly, so a connection error keeps its own message.
    auto calling = m_online.getReport(workspaceId, from, projectId, tagId, taskId, to);
    co_return co_await calling;
}

} // namespace corvane
