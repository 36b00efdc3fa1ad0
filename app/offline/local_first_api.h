#pragma once

// The api object of an offline session. Once a workspace's first download has
// finished and the service supports sync for it, reads, creations, completing
// and reopening projects, time entries and the timer are answered from the
// LocalStore; the other edits, the deletions of projects, tasks and tags,
// ticket keys, creating tasks from them and reports go to the signed-in
// client with local ids translated to server ids, and the edits are followed
// by a pull.

#include "api/api_client.h"
#include "api/workspace_api.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// A call cut off by the end of its offline session (a sign-out): whoever
// waited on it has gone with the session, so it is no fault to report.
class SessionEndedError : public std::runtime_error {
public:
    SessionEndedError() : std::runtime_error("the offline session has ended") {}
};

class LocalFirstApi : public WorkspaceApi {
public:
    // Gives the workspace's engine, creating it on first use.
    using EngineFor = std::function<SyncEngine &(std::int64_t workspaceId)>;

    // `online` is the signed-in client; every call that goes to the service
    // goes through it, with its token and address.
    LocalFirstApi(ApiClient &online, LocalStore &store, EngineFor engineFor);
    ~LocalFirstApi() override;

    // "This needs a connection. Your time is still saved on this computer; try again when you're back online."
    static const QString needsConnectionMessage;

    ApiClient &online() const { return m_online; }
    LocalStore &store() const { return m_store; }

    QCoro::Task<std::vector<Project>> getProjects(std::int64_t workspaceId) override;
    QCoro::Task<Project> createProject(std::int64_t workspaceId, std::optional<QString> client,
                                       std::optional<QString> color, QString name, ProjectRate rate) override;
    QCoro::Task<Project> updateProject(std::int64_t workspaceId, std::int64_t projectId, std::optional<QString> client,
                                       std::optional<QString> color, QString name, ProjectRate rate) override;
    QCoro::Task<> deleteProject(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Project> completeProject(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Project> reopenProject(std::int64_t workspaceId, std::int64_t projectId) override;

    QCoro::Task<std::vector<Task>> getTasks(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Task> createTask(std::int64_t workspaceId, std::int64_t projectId, QString name) override;
    QCoro::Task<Task> updateTask(std::int64_t workspaceId, std::int64_t taskId,
                                 std::optional<bool> isDone = std::nullopt,
                                 std::optional<QString> name = std::nullopt) override;
    QCoro::Task<> deleteTask(std::int64_t workspaceId, std::int64_t taskId, bool moveEntries = false,
                             std::optional<std::int64_t> targetTaskId = std::nullopt) override;
    QCoro::Task<std::vector<TicketKey>> getTicketKeys(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<TicketTaskResult> createTasksFromTicketKeys(std::int64_t workspaceId, std::int64_t projectId) override;

    QCoro::Task<std::vector<Tag>> getTags(std::int64_t workspaceId) override;
    QCoro::Task<Tag> createTag(std::int64_t workspaceId, std::optional<QString> color, QString name) override;
    QCoro::Task<Tag> updateTag(std::int64_t workspaceId, std::int64_t tagId, QString color, QString name) override;
    QCoro::Task<> deleteTag(std::int64_t workspaceId, std::int64_t tagId) override;

    QCoro::Task<std::vector<TimeEntry>> getTimeEntries(std::int64_t workspaceId,
                                                       std::optional<Instant> from = std::nullopt,
                                                       std::optional<Instant> to = std::nullopt) override;
    QCoro::Task<EntryListUpdate> getTimeEntryChanges(std::int64_t workspaceId,
                                                     std::optional<std::uint64_t> since) override;
    QCoro::Task<TimeEntry> createTimeEntry(std::int64_t workspaceId, TimeEntryFields fields) override;
    QCoro::Task<TimeEntry> updateTimeEntry(std::int64_t workspaceId, std::int64_t entryId,
                                           TimeEntryFields fields) override;
    QCoro::Task<> deleteTimeEntry(std::int64_t workspaceId, std::int64_t entryId) override;
    QCoro::Task<std::optional<TimeEntry>> getCurrentTimer(std::int64_t workspaceId) override;
    QCoro::Task<TimeEntry> startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                      std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                      std::optional<std::int64_t> taskId) override;
    QCoro::Task<TimeEntry> stopTimer(std::int64_t workspaceId, std::int64_t entryId) override;
    QCoro::Task<TimeEntry> updateRunningTimer(std::int64_t workspaceId, std::int64_t entryId,
                                              std::optional<QString> description = std::nullopt,
                                              std::optional<std::vector<std::int64_t>> tagIds = std::nullopt,
                                              std::optional<std::int64_t> taskId = std::nullopt,
                                              bool updateDescription = true, bool updateTask = false) override;

    QCoro::Task<Report> getReport(std::int64_t workspaceId, std::optional<WallClock> from,
                                  std::optional<std::int64_t> projectId, std::optional<std::int64_t> tagId,
                                  std::optional<std::int64_t> taskId, std::optional<WallClock> to) override;

private:
    // Starts the engine (with its first run, not waited for) and waits for its
    // start-up; true when the workspace is ready and supported.
    QCoro::Task<bool> local(std::int64_t workspaceId);
    // After a successful local write.
    void changed(std::int64_t workspaceId);
    // Runs an online call; the connection error becomes the needs-a-connection error.
    template <typename T> QCoro::Task<T> onlineOnly(QCoro::Task<T> call);
    QCoro::Task<> onlineOnly(QCoro::Task<> call);
    // onlineOnly, then, when the workspace is served locally, one pull.
    template <typename T> QCoro::Task<T> onlineEdit(std::int64_t workspaceId, QCoro::Task<T> call);
    // The answer of the store when the workspace is served locally (after a
    // write the engine is told), else of the service. The calls are made only
    // once the side is known.
    enum class Access { read, write };
    template <typename T>
    QCoro::Task<T> served(std::int64_t workspaceId, Access access, std::function<QCoro::Task<T>()> fromStore,
                          std::function<QCoro::Task<T>()> fromService);
    QCoro::Task<> served(std::int64_t workspaceId, Access access, std::function<QCoro::Task<>()> fromStore,
                         std::function<QCoro::Task<>()> fromService);
    // onlineEdit of the call made with the record's server id.
    template <typename T>
    QCoro::Task<T> editOnline(std::int64_t workspaceId, RecordKind kind, std::int64_t id,
                              std::function<QCoro::Task<T>(std::int64_t serverId)> call);
    // onlineOnly of the delete made with the record's server id, then forgetAndPull.
    QCoro::Task<> deleteOnline(std::int64_t workspaceId, RecordKind kind, std::int64_t id,
                               std::function<QCoro::Task<>(std::int64_t serverId)> call);
    // The server id of a record; local ids wait for one sync, then fail with 409 "not_synced".
    QCoro::Task<std::int64_t> serverId(std::int64_t workspaceId, RecordKind kind, std::int64_t id);
    // onlineOnly around the delete, then, when served locally, the record is
    // forgotten by the caller's id and a pull runs.
    QCoro::Task<> forgetAndPull(std::int64_t workspaceId, RecordKind kind, std::int64_t id);

    // Throws when the object ended while a call waited.
    static void ensureAlive(const std::shared_ptr<bool> &alive);

    // The auth provider's client, as for SyncEngine, and the session's store,
    // which the session deletes after this object.
    ApiClient &m_online;
    LocalStore &m_store;
    EngineFor m_engineFor;
    // Cleared by the destructor; calls hold a copy to notice it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
