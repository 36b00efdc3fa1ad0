#pragma once

#include "api/workspace_api.h"
#include "models/project.h"
#include "models/project_rate.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "models/workspace.h"
#include "offline/sync_status.h"
#include "platform/preferences.h"
#include "state/idle_plan.h"
#include "state/resumed_from_tracker.h"
#include "state/sync_feed.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// The order of the scope's lists of projects, tags and tasks: by name
// (lower-cased), then by id. (Tasks that are done go after the others.)
bool namedBefore(const QString &name, std::int64_t id, const QString &otherName, std::int64_t otherId);

// A published list. The scope never changes a list it has published: each
// change publishes a new one, so a reader holding an earlier list keeps it whole.
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// Task lists held so far, in the order their projects were first loaded.
using TaskLists = std::vector<std::pair<std::int64_t, SharedList<Task>>>;

// The number and total duration of a project's loaded entries.
struct ProjectTotals {
    int count = 0;
    std::int64_t seconds = 0;

    friend bool operator==(const ProjectTotals &, const ProjectTotals &) = default;
};

// The observable state of the open workspace: its projects, tags, task lists,
// time entries, running timer, project preferences and load state, with every
// operation that changes them. `changed` is emitted after each change.
//
// The scope owns neither the api object nor the sync feed. After dispose()
// it publishes nothing more, and answers that arrive later are dropped.
class WorkspaceScope : public QObject {
    Q_OBJECT
public:
    // `syncFeed` may be null (no offline session).
    WorkspaceScope(WorkspaceApi *api, SyncFeed *syncFeed, Workspace workspace, std::shared_ptr<Preferences> prefs,
                   QObject *parent = nullptr);
    ~WorkspaceScope() override;

    // --- State ---
    const Workspace &workspace() const { return m_workspace; }
    WorkspaceApi *api() const { return m_api; }
    SyncFeed *syncFeed() const { return m_syncFeed; }
    bool isOwner() const { return m_isOwner; }
    bool loading() const { return m_loading; }
    bool reloading() const { return m_reloading; }
    bool reloadQueued() const { return m_reloadQueued; }
    bool disposed() const { return m_disposed; }
    // Message of the ApiException that stopped loadAll.
    const std::optional<QString> &error() const { return m_error; }

    // All projects, completed ones included, in the api's order.
    SharedList<Project> projects() const { return m_projects; }
    const std::optional<TimeEntry> &runningTimer() const { return m_runningTimer; }
    SharedList<TimeEntry> timeEntries() const { return m_timeEntries; }
    SharedList<Tag> tags() const { return m_tags; }
    std::shared_ptr<const TaskLists> tasksByProject() const { return m_tasksByProject; }
    std::optional<std::int64_t> defaultProjectId() const { return m_defaultProjectId; }
    std::optional<std::int64_t> lastSelectedProjectId() const { return m_lastSelectedProjectId; }
    // The entry the running timer continues.
    std::optional<std::int64_t> resumedFromEntryId() const { return m_resumedFrom.entryId(); }
    // Why entries kept on this computer can't be read (its copy is damaged),
    // so an empty list is no sign there are none; empty when they can be.
    const QString &entriesUnreadable() const { return m_entriesUnreadable; }
    // Whether, while this computer's copy can't be read, the entries listed
    // are the service's: changes made here that have not synced are not
    // among them.
    bool entriesFromService() const;

    // --- Loading ---
    // The first load: projects, timer, entries, tags and project preferences
    // together; an ApiException becomes error(), anything else goes on to the caller.
    QCoro::Task<> loadAll();
    QCoro::Task<> refreshProjects();
    QCoro::Task<> refreshTimer();
    // The entries of the api's default window.
    QCoro::Task<> refreshTimeEntries();
    // An ApiException gives an empty list.
    QCoro::Task<> refreshTags();
    // Replaces the loaded entries that start in [from, to) (user time) with the
    // api's; the list is then sorted by start, newest first. Failures reach the caller.
    QCoro::Task<> loadRange(WallClock from, WallClock to);
    QCoro::Task<SharedList<Task>> loadTasks(std::int64_t projectId);
    // loadTasks unless a list is held; any failure stores an empty list.
    QCoro::Task<> ensureTasks(std::int64_t projectId);

    // --- Derived reads ---
    bool hasLoadedTasks(std::int64_t projectId) const;
    SharedList<Task> tasksFor(std::int64_t projectId) const;
    std::vector<Task> activeTasksFor(std::int64_t projectId) const;
    std::vector<Project> activeProjects() const;
    // The default project if active, else the last selected one if active,
    // else the only active project.
    std::optional<Project> defaultProject() const;
    std::optional<Project> projectById(std::int64_t id) const;
    std::optional<Tag> tagById(std::int64_t id) const;
    ProjectTotals entryTotalsFor(std::int64_t projectId) const;
    // Seconds of the project's loaded entries starting in the current user-time week or later.
    std::int64_t secondsThisWeek(std::int64_t projectId) const;
    // A timer runs and it continues `entry`.
    bool isRunningNow(const TimeEntry &entry) const;
    // None without an engine.
    std::optional<SyncStatus> syncStatus() const;
    // 0 without an engine.
    QCoro::Task<std::int64_t> unsyncedSeconds(Instant from, Instant to);
    QCoro::Task<std::vector<TicketKey>> ticketKeys(std::int64_t projectId);

    // --- Projects ---
    QCoro::Task<Project> createProject(std::optional<QString> client, std::optional<QString> color, QString name,
                                       ProjectRate rate);
    QCoro::Task<Project> updateProject(std::int64_t id, std::optional<QString> client, std::optional<QString> color,
                                       QString name, ProjectRate rate);
    QCoro::Task<> deleteProject(std::int64_t id);
    QCoro::Task<Project> completeProject(std::int64_t id);
    QCoro::Task<Project> reopenProject(std::int64_t id);
    // None removes the stored value.
    QCoro::Task<> setDefaultProject(std::optional<std::int64_t> id);
    QCoro::Task<> setLastSelectedProject(std::int64_t id);

    // --- Tags ---
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> color = std::nullopt);
    QCoro::Task<Tag> updateTag(Tag tag, QString color, QString name);
    QCoro::Task<> deleteTag(Tag tag);

    // --- Tasks ---
    QCoro::Task<Task> createTask(std::int64_t projectId, QString name);
    QCoro::Task<Task> renameTask(Task task, QString name);
    QCoro::Task<Task> setTaskDone(Task task, bool done);
    QCoro::Task<> deleteTask(Task task, bool moveEntries = false, std::optional<Task> moveEntriesTo = std::nullopt);
    QCoro::Task<TicketTaskResult> createTasksFromTicketKeys(std::int64_t projectId);

    // --- Time entries ---
    QCoro::Task<TimeEntry> createTimeEntry(TimeEntryFields fields);
    QCoro::Task<TimeEntry> updateTimeEntry(std::int64_t id, TimeEntryFields fields);
    QCoro::Task<> deleteTimeEntry(std::int64_t id);
    // The id the entry held as `id` is listed by now: an entry made here that
    // has synced since is listed by the service's id. `id` itself when it is
    // listed, or when no other is known.
    QCoro::Task<std::int64_t> listedEntryId(std::int64_t id);

    // --- Timer ---
    QCoro::Task<TimeEntry> startTimer(std::optional<QString> description, std::int64_t projectId,
                                      std::vector<std::int64_t> tagIds, std::optional<std::int64_t> taskId);
    // Only while a timer runs. Listeners hear of the cleared timer before the
    // entries are reloaded.
    QCoro::Task<> stopTimer();
    QCoro::Task<> updateRunningTimerDescription(std::optional<QString> text);
    QCoro::Task<> updateRunningTimerTaskAndTags(std::optional<std::vector<std::int64_t>> tagIds = std::nullopt,
                                                std::optional<std::int64_t> taskId = std::nullopt,
                                                bool updateTask = false);
    // Stops a running timer, starts one like `entry` and marks `entry` as the one it continues.
    QCoro::Task<> continueEntry(TimeEntry entry);
    // Ends or deletes the running entry as the idle prompt's plan says, then
    // restarts a like timer when it says so.
    QCoro::Task<> applyIdlePlan(IdlePlan plan);
    // Moves day rates an earlier version kept on this computer to the service.
    QCoro::Task<> pushLegacyDayRates();

    // Stops following the engine and publishing; answers arriving later are dropped.
    void dispose();

    // Soon, once the views have dropped what they held: what they freed goes
    // back to the system (as after each load). The app calls it as a page closes.
    void releaseMemorySoon();
    // What gives the memory back and how long after the last call
    // (releaseFreedMemory a second later unless set).
    void setMemoryRelease(std::chrono::milliseconds delay, std::function<void()> release);

signals:
    void changed();

private:
    void notify();
    // Notifies; when entriesUnreadable() changes, the entries are published
    // anew so that their views rebuild.
    void syncStatusChanged();

    QCoro::Task<> reloadAfterSync();
    QCoro::Task<> loadProjectPreferences();
    QCoro::Task<> restoreResumedFrom();
    QCoro::Task<> loadTasksStep(std::int64_t projectId);
    QCoro::Task<> refreshProjectsQuietly();
    // Fetches one of the lists (or the timer) with `fetch` and, unless the
    // scope went meanwhile, stores it in `target` (one of its members) and notifies.
    template <typename Value, typename Fetch> QCoro::Task<> refreshInto(Value &target, Fetch fetch);
    void refreshLoggedTime();

    void storeTaskList(std::int64_t projectId, std::vector<Task> tasks);
    // Awaits a project's edit and, unless the scope went meanwhile, puts the
    // saved project in place of the one held and notifies.
    QCoro::Task<Project> replaceProject(QCoro::Task<Project> saving);
    void replaceTask(const Task &task);
    template <typename F> void mapEntryTags(F &&mapTags);

    // The session's api or the auth provider's client: the home deletes this
    // scope before its session is let go, and the provider outlives the home.
    WorkspaceApi *m_api;
    QPointer<SyncFeed> m_syncFeed;
    Workspace m_workspace;
    std::shared_ptr<Preferences> m_prefs;

    bool m_isOwner = false;
    bool m_loading = true;
    SharedList<Project> m_projects;
    std::optional<TimeEntry> m_runningTimer;
    SharedList<TimeEntry> m_timeEntries;
    // Names the read m_timeEntries last followed, for the next to tell changes.
    std::optional<std::uint64_t> m_entriesToken;
    std::optional<std::int64_t> m_defaultProjectId;
    std::optional<std::int64_t> m_lastSelectedProjectId;
    SharedList<Tag> m_tags;
    std::shared_ptr<const TaskLists> m_tasksByProject;
    bool m_reloading = false;
    bool m_reloadQueued = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
    ResumedFromTracker m_resumedFrom;
    QTimer m_releaseMemory;
    std::function<void()> m_release;
    QString m_entriesUnreadable;
};

} // namespace corvane
