#pragma once

#include "api/entry_list_update.h"
#include "models/project.h"
#include "models/project_rate.h"
#include "models/report.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// The operations on one workspace's data, as the screens and the workspace
// state call them. The signed-in ApiClient answers them from the service;
// the offline session's LocalFirstApi answers them from the local store or
// forwards them to that client. Sign-in, account and sync calls are not
// part of it, so nothing holding a WorkspaceApi can send them.
class WorkspaceApi {
public:
    virtual ~WorkspaceApi() = default;

    // --- Projects ---
    virtual QCoro::Task<std::vector<Project>> getProjects(std::int64_t workspaceId) = 0;
    virtual QCoro::Task<Project> createProject(std::int64_t workspaceId, std::optional<QString> client,
                                               std::optional<QString> color, QString name, ProjectRate rate) = 0;
    virtual QCoro::Task<Project> updateProject(std::int64_t workspaceId, std::int64_t projectId,
                                               std::optional<QString> client, std::optional<QString> color,
                                               QString name, ProjectRate rate) = 0;
    virtual QCoro::Task<> deleteProject(std::int64_t workspaceId, std::int64_t projectId) = 0;
    virtual QCoro::Task<Project> completeProject(std::int64_t workspaceId, std::int64_t projectId) = 0;
    virtual QCoro::Task<Project> reopenProject(std::int64_t workspaceId, std::int64_t projectId) = 0;

    // --- Tasks and ticket keys ---
    virtual QCoro::Task<std::vector<Task>> getTasks(std::int64_t workspaceId, std::int64_t projectId) = 0;
    virtual QCoro::Task<Task> createTask(std::int64_t workspaceId, std::int64_t projectId, QString name) = 0;
    // "name" when given; "status" "done"/"active" when isDone is given.
    virtual QCoro::Task<Task> updateTask(std::int64_t workspaceId, std::int64_t taskId,
                                         std::optional<bool> isDone = std::nullopt,
                                         std::optional<QString> name = std::nullopt) = 0;
    // With moveEntries, the body {"move_entries_to_task_id": target or null}; otherwise no body.
    virtual QCoro::Task<> deleteTask(std::int64_t workspaceId, std::int64_t taskId, bool moveEntries = false,
                                     std::optional<std::int64_t> targetTaskId = std::nullopt) = 0;
    virtual QCoro::Task<std::vector<TicketKey>> getTicketKeys(std::int64_t workspaceId, std::int64_t projectId) = 0;
    virtual QCoro::Task<TicketTaskResult> createTasksFromTicketKeys(std::int64_t workspaceId,
                                                                    std::int64_t projectId) = 0;

    // --- Tags ---
    // No content gives an empty list.
    virtual QCoro::Task<std::vector<Tag>> getTags(std::int64_t workspaceId) = 0;
    virtual QCoro::Task<Tag> createTag(std::int64_t workspaceId, std::optional<QString> color, QString name) = 0;
    virtual QCoro::Task<Tag> updateTag(std::int64_t workspaceId, std::int64_t tagId, QString color, QString name) = 0;
    virtual QCoro::Task<> deleteTag(std::int64_t workspaceId, std::int64_t tagId) = 0;

    // --- Time entries and timer ---
    virtual QCoro::Task<std::vector<TimeEntry>> getTimeEntries(std::int64_t workspaceId,
                                                               std::optional<Instant> from = std::nullopt,
                                                               std::optional<Instant> to = std::nullopt) = 0;
    // The finished entries as getTimeEntries lists them, brought up to date
    // from the read whose token is `since`. Here always the whole list.
    virtual QCoro::Task<EntryListUpdate> getTimeEntryChanges(std::int64_t workspaceId,
                                                             std::optional<std::uint64_t> since);
    virtual QCoro::Task<TimeEntry> createTimeEntry(std::int64_t workspaceId, TimeEntryFields fields) = 0;
    virtual QCoro::Task<TimeEntry> updateTimeEntry(std::int64_t workspaceId, std::int64_t entryId,
                                                   TimeEntryFields fields) = 0;
    virtual QCoro::Task<> deleteTimeEntry(std::int64_t workspaceId, std::int64_t entryId) = 0;
    // None when no timer runs.
    virtual QCoro::Task<std::optional<TimeEntry>> getCurrentTimer(std::int64_t workspaceId) = 0;
    virtual QCoro::Task<TimeEntry> startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                              std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                              std::optional<std::int64_t> taskId) = 0;
    virtual QCoro::Task<TimeEntry> stopTimer(std::int64_t workspaceId, std::int64_t entryId) = 0;
    // "description" when updateDescription (none clears it), "task_id" when
    // updateTask (none clears it), "tag_ids" when tagIds is given.
    virtual QCoro::Task<TimeEntry> updateRunningTimer(std::int64_t workspaceId, std::int64_t entryId,
                                                      std::optional<QString> description = std::nullopt,
                                                      std::optional<std::vector<std::int64_t>> tagIds = std::nullopt,
                                                      std::optional<std::int64_t> taskId = std::nullopt,
                                                      bool updateDescription = true, bool updateTask = false) = 0;

    // --- Reports ---
    // Dates are sent as YYYY-MM-DD from the values' own calendar fields.
    virtual QCoro::Task<Report> getReport(std::int64_t workspaceId, std::optional<WallClock> from,
                                          std::optional<std::int64_t> projectId, std::optional<std::int64_t> tagId,
                                          std::optional<std::int64_t> taskId, std::optional<WallClock> to) = 0;
};

} // namespace corvane
