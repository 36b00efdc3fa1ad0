#include "state/workspace_scope.h"

#include "api/api_exception.h"
#include "state/legacy_day_rate_migration.h"
#include "state/project_preferences.h"
#include "utils/async.h"
#include "utils/freed_memory.h"
#include "utils/user_time.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

using Self = QPointer<WorkspaceScope>;

// The scope was deleted or disposed while a call was under way.
bool gone(const Self &self)
{
    return !self || self->disposed();
}

template <typename T> SharedList<T> share(std::vector<T> list)
{
    return std::make_shared<const std::vector<T>>(std::move(list));
}

// `list` without the record whose id is `id`.
template <typename T> std::vector<T> withoutId(const std::vector<T> &list, std::int64_t id)
{
    std::vector<T> kept;
    for (const T &record : list) {
        if (record.id != id)
            kept.push_back(record);
    }
    return kept;
}

// The scope keeps its lists in one order of its own, whatever order the api
// answers in, so a saved record takes its place at once and a reload of the
// same records moves no row: by name (lower-cased), then by id; tasks that
// are done after the others.
template <typename T> void sortByName(std::vector<T> &list)
{
    std::sort(list.begin(), list.end(), [](const T &a, const T &b) { return namedBefore(a.name, a.id, b.name, b.id); });
}

void putInOrder(std::vector<Project> &list)
{
    sortByName(list);
}

void putInOrder(std::vector<Tag> &list)
{
    sortByName(list);
}

void putInOrder(std::vector<Task> &list)
{
    sortByName(list);
    std::stable_partition(list.begin(), list.end(), [](const Task &t) { return !t.isDone; });
}

// Time entries keep the api's order (newest first).
void putInOrder(std::vector<TimeEntry> &) {}

std::vector<std::int64_t> tagIdsOf(const TimeEntry &entry)
{
    std::vector<std::int64_t> ids;
    ids.reserve(entry.tags.size());
    for (const Tag &tag : entry.tags)
        ids.push_back(tag.id);
    return ids;
}

std::optional<std::int64_t> taskIdOf(const TimeEntry &entry)
{
    if (entry.task)
        return entry.task->id;
    return std::nullopt;
}

// The engine's current id of an entry; none once the engine is gone.
QCoro::Task<std::optional<std::int64_t>> currentEntryIdOf(QPointer<SyncFeed> feed, std::int64_t workspaceId,
                                                          std::int64_t id)
{
    if (!feed)
        co_return std::nullopt;
    auto asking = feed->currentEntryId(workspaceId, id);
    co_return co_await std::move(asking);
}

} // namespace

bool namedBefore(const QString &name, std::int64_t id, const QString &otherName, std::int64_t otherId)
{
    const QString lower = name.toLower(), otherLower = otherName.toLower();
    return lower != otherLower ? lower < otherLower : id < otherId;
}

WorkspaceScope::WorkspaceScope(WorkspaceApi *api, SyncFeed *syncFeed, Workspace workspace,
                               std::shared_ptr<Preferences> prefs, QObject *parent)
    : QObject(parent), m_api(api), m_syncFeed(syncFeed), m_workspace(std::move(workspace)), m_prefs(std::move(prefs)),
      m_isOwner(m_workspace.role == QLatin1String("owner")), m_projects(share(std::vector<Project>{})),
      m_timeEntries(share(std::vector<TimeEntry>{})), m_tags(share(std::vector<Tag>{})),
      m_tasksByProject(std::make_shared<const TaskLists>()), m_resumedFrom(m_prefs, m_workspace.id)
{
    // Once the views have dropped what they rebuilt.
    m_releaseMemory.setSingleShot(true);
    m_releaseMemory.setInterval(1000);
    connect(&m_releaseMemory, &QTimer::timeout, this, [] { releaseFreedMemory(); });
    if (m_syncFeed) {
        connect(m_syncFeed, &SyncFeed::statusChanged, this, &WorkspaceScope::notify);
        connect(m_syncFeed, &SyncFeed::revisionChanged, this, [this] { spawn(reloadAfterSync()); });
    }
}

WorkspaceScope::~WorkspaceScope() = default;

void WorkspaceScope::notify()
{
    if (!m_disposed)
        emit changed();
}

void WorkspaceScope::releaseMemorySoon()
{
    if (!m_disposed)
        m_releaseMemory.start();
}

void WorkspaceScope::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_releaseMemory.stop();
    if (m_syncFeed)
        disconnect(m_syncFeed, nullptr, this, nullptr);
}

// --- Loading ---

QCoro::Task<> WorkspaceScope::loadAll()
{
    Self self(this);
    if (m_disposed)
        co_return;
    m_loading = true;
    m_error.reset();
    notify();

    std::exception_ptr failure;
    try {
        std::vector<QCoro::Task<>> steps;
        steps.push_back(refreshProjects());
        steps.push_back(refreshTimer());
        steps.push_back(refreshTimeEntries());
        steps.push_back(refreshTags());
        steps.push_back(loadProjectPreferences());
        auto all = whenAll(std::move(steps));
        co_await std::move(all);
        if (!gone(self)) {
            auto restoring = restoreResumedFrom();
            co_await std::move(restoring);
        }
    } catch (const ApiException &e) {
        if (!gone(self))
            m_error = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self)) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    m_loading = false;
    notify();
    releaseMemorySoon();
    if (failure)
        std::rethrow_exception(failure);
    if (m_error)
        co_return;

    // Moving legacy day rates never fails the load.
    try {
        auto pushing = pushLegacyDayRates();
        co_await std::move(pushing);
    } catch (...) {
        qWarning().noquote() << "Moving legacy day rates failed:" << describeError(std::current_exception());
    }
}

namespace {

// The answer of a fetch as the scope holds it.
template <typename T> void adopt(SharedList<T> &target, std::vector<T> fetched)
{
    // An unchanged answer keeps the published list, so listeners can tell
    // that nothing they show changed.
    putInOrder(fetched);
    if (target && *target == fetched)
        return;
    target = share(std::move(fetched));
}

void adopt(std::optional<TimeEntry> &target, std::optional<TimeEntry> fetched)
{
    target = std::move(fetched);
}

} // namespace

template <typename Value, typename Fetch> QCoro::Task<> WorkspaceScope::refreshInto(Value &target, Fetch fetch)
{
    Self self(this);
    if (m_disposed)
        co_return;
    auto fetching = fetch(*m_api, m_workspace.id);
    auto fetched = co_await std::move(fetching);
    if (gone(self))
        co_return;
    adopt(target, std::move(fetched));
    notify();
}

QCoro::Task<> WorkspaceScope::refreshProjects()
{
    return refreshInto(m_projects, [](WorkspaceApi &api, std::int64_t id) { return api.getProjects(id); });
}

QCoro::Task<> WorkspaceScope::refreshTimer()
{
    return refreshInto(m_runningTimer, [](WorkspaceApi &api, std::int64_t id) { return api.getCurrentTimer(id); });
}

QCoro::Task<> WorkspaceScope::refreshTimeEntries()
{
    return refreshInto(m_timeEntries, [](WorkspaceApi &api, std::int64_t id) { return api.getTimeEntries(id); });
}

QCoro::Task<> WorkspaceScope::refreshTags()
{
    Self self(this);
    if (m_disposed)
        co_return;
    std::vector<Tag> tags;
    try {
        auto fetching = m_api->getTags(m_workspace.id);
        tags = co_await std::move(fetching);
    } catch (const ApiException &) {
        tags.clear();
    }
    if (gone(self))
        co_return;
    adopt(m_tags, std::move(tags));
    notify();
}

QCoro::Task<> WorkspaceScope::loadProjectPreferences()
{
    Self self(this);
    auto readingDefault = ProjectPreferences::getDefaultProjectId(m_prefs, m_workspace.id);
    const auto defaultId = co_await std::move(readingDefault);
    if (gone(self))
        co_return;
    m_defaultProjectId = defaultId;
    auto readingLast = ProjectPreferences::getLastSelectedProjectId(m_prefs, m_workspace.id);
    const auto lastId = co_await std::move(readingLast);
    if (gone(self))
        co_return;
    m_lastSelectedProjectId = lastId;
    notify();
}

QCoro::Task<> WorkspaceScope::restoreResumedFrom()
{
    Self self(this);
    ResumedFromTracker::Owner owner;
    owner.gone = [self] { return gone(self); };
    owner.runningTimer = [self] { return self->m_runningTimer; };
    owner.timeEntries = [self] { return self->m_timeEntries; };
    if (m_syncFeed)
        owner.currentEntryId = [self](std::int64_t id) {
            return currentEntryIdOf(self->m_syncFeed, self->m_workspace.id, id);
        };
    auto restoring = m_resumedFrom.restore(std::move(owner));
    co_await std::move(restoring);
}

QCoro::Task<> WorkspaceScope::reloadAfterSync()
{
    if (m_loading || m_disposed)
        co_return;
    if (m_reloading) {
        m_reloadQueued = true;
        co_return;
    }
    m_reloading = true;
    Self self(this);
    // Task lists stored but not yet announced.
    bool untold = false;
    try {
        std::vector<QCoro::Task<>> steps;
        steps.push_back(refreshProjects());
        steps.push_back(refreshTimer());
        steps.push_back(refreshTimeEntries());
        steps.push_back(refreshTags());
        auto all = whenAll(std::move(steps));
        co_await std::move(all);

        std::vector<std::int64_t> cached;
        if (!gone(self)) {
            for (const auto &held : *m_tasksByProject)
                cached.push_back(held.first);
        }
        for (const std::int64_t projectId : cached) {
            // A list dropped meanwhile (its project was deleted) stays dropped.
            if (!hasLoadedTasks(projectId))
                continue;
            auto fetching = m_api->getTasks(m_workspace.id, projectId);
            auto tasks = co_await std::move(fetching);
            if (gone(self))
                break;
            if (!hasLoadedTasks(projectId))
                continue;
            storeTaskList(projectId, std::move(tasks));
            untold = true;
        }
        if (!gone(self)) {
            auto restoring = restoreResumedFrom();
            co_await std::move(restoring);
            if (!gone(self)) {
                untold = false;
                notify();
            }
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Reloading after sync failed: ") + describeError(std::current_exception());
        if (untold && !gone(self))
            notify();
    }
    if (!self)
        co_return;
    m_reloading = false;
    releaseMemorySoon();
    if (m_reloadQueued && !m_disposed) {
        m_reloadQueued = false;
        spawn(reloadAfterSync());
    }
}

QCoro::Task<> WorkspaceScope::loadRange(WallClock from, WallClock to)
{
    Self self(this);
    const Instant start = fromUserTime(from);
    const Instant end = fromUserTime(to);
    auto fetching = m_api->getTimeEntries(m_workspace.id, start, end);
    auto fetched = co_await std::move(fetching);
    if (gone(self))
        co_return;
    std::vector<TimeEntry> merged;
    for (const TimeEntry &entry : *m_timeEntries) {
        if (entry.startedAt < start || entry.startedAt >= end)
            merged.push_back(entry);
    }
    for (TimeEntry &entry : fetched) {
        if (entry.startedAt >= start && entry.startedAt < end)
            merged.push_back(std::move(entry));
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt > b.startedAt; });
    m_timeEntries = share(std::move(merged));
    notify();
}

QCoro::Task<SharedList<Task>> WorkspaceScope::loadTasks(std::int64_t projectId)
{
    Self self(this);
    auto fetching = m_api->getTasks(m_workspace.id, projectId);
    auto tasks = co_await std::move(fetching);
    if (gone(self))
        co_return share(std::move(tasks));
    storeTaskList(projectId, std::move(tasks));
    notify();
    co_return tasksFor(projectId);
}

QCoro::Task<> WorkspaceScope::loadTasksStep(std::int64_t projectId)
{
    auto loading = loadTasks(projectId);
    co_await std::move(loading);
}

QCoro::Task<> WorkspaceScope::ensureTasks(std::int64_t projectId)
{
    Self self(this);
    if (m_disposed || hasLoadedTasks(projectId))
        co_return;
    bool failed = false;
    try {
        auto loading = loadTasks(projectId);
        co_await std::move(loading);
    } catch (...) {
        logIgnoredFailure("Loading a task list");
        failed = true;
    }
    if (failed && !gone(self)) {
        storeTaskList(projectId, {});
        notify();
    }
}

void WorkspaceScope::storeTaskList(std::int64_t projectId, std::vector<Task> tasks)
{
    putInOrder(tasks);
    TaskLists lists = *m_tasksByProject;
    auto list = share(std::move(tasks));
    const auto held = std::find_if(lists.begin(), lists.end(), [&](const auto &p) { return p.first == projectId; });
    if (held != lists.end())
        held->second = std::move(list);
    else
        lists.emplace_back(projectId, std::move(list));
    m_tasksByProject = std::make_shared<const TaskLists>(std::move(lists));
}

// --- Derived reads ---

bool WorkspaceScope::hasLoadedTasks(std::int64_t projectId) const
{
    const auto &lists = *m_tasksByProject;
    return std::any_of(lists.begin(), lists.end(), [&](const auto &p) { return p.first == projectId; });
}

SharedList<Task> WorkspaceScope::tasksFor(std::int64_t projectId) const
{
    for (const auto &[id, list] : *m_tasksByProject) {
        if (id == projectId)
            return list;
    }
    return share(std::vector<Task>{});
}

std::vector<Task> WorkspaceScope::activeTasksFor(std::int64_t projectId) const
{
    std::vector<Task> active;
    for (const Task &task : *tasksFor(projectId)) {
        if (!task.isDone)
            active.push_back(task);
    }
    return active;
}

std::vector<Project> WorkspaceScope::activeProjects() const
{
    std::vector<Project> active;
    for (const Project &project : *m_projects) {
        if (!project.isCompleted)
            active.push_back(project);
    }
    return active;
}

std::optional<Project> WorkspaceScope::defaultProject() const
{
    const std::vector<Project> active = activeProjects();
    const auto activeWithId = [&](std::optional<std::int64_t> id) -> std::optional<Project> {
        if (!id)
            return std::nullopt;
        const auto found = std::find_if(active.begin(), active.end(), [&](const Project &p) { return p.id == *id; });
        if (found == active.end())
            return std::nullopt;
        return *found;
    };
    if (auto project = activeWithId(m_defaultProjectId))
        return project;
    if (auto project = activeWithId(m_lastSelectedProjectId))
        return project;
    if (active.size() == 1)
        return active.front();
    return std::nullopt;
}

std::optional<Project> WorkspaceScope::projectById(std::int64_t id) const
{
    for (const Project &project : *m_projects) {
        if (project.id == id)
            return project;
    }
    return std::nullopt;
}

std::optional<Tag> WorkspaceScope::tagById(std::int64_t id) const
{
    for (const Tag &tag : *m_tags) {
        if (tag.id == id)
            return tag;
    }
    return std::nullopt;
}

ProjectTotals WorkspaceScope::entryTotalsFor(std::int64_t projectId) const
{
    ProjectTotals totals;
    for (const TimeEntry &entry : *m_timeEntries) {
        if (entry.projectId != projectId)
            continue;
        ++totals.count;
        totals.seconds += entry.durationSeconds.value_or(0);
    }
    return totals;
}

std::int64_t WorkspaceScope::secondsThisWeek(std::int64_t projectId) const
{
    const WallClock weekStart = startOfWeek(userNow());
    std::int64_t seconds = 0;
    for (const TimeEntry &entry : *m_timeEntries) {
        if (entry.projectId == projectId && toUserTime(entry.startedAt) >= weekStart)
            seconds += entry.durationSeconds.value_or(0);
    }
    return seconds;
}

bool WorkspaceScope::isRunningNow(const TimeEntry &entry) const
{
    return m_runningTimer && m_resumedFrom.entryId() == entry.id;
}

std::optional<SyncStatus> WorkspaceScope::syncStatus() const
{
    if (!m_syncFeed)
        return std::nullopt;
    return m_syncFeed->status();
}

QCoro::Task<std::int64_t> WorkspaceScope::unsyncedSeconds(Instant from, Instant to)
{
    if (!m_syncFeed)
        co_return 0;
    auto counting = m_syncFeed->unsyncedSeconds(m_workspace.id, from, to);
    co_return co_await std::move(counting);
}

QCoro::Task<std::vector<TicketKey>> WorkspaceScope::ticketKeys(std::int64_t projectId)
{
    auto fetching = m_api->getTicketKeys(m_workspace.id, projectId);
    co_return co_await std::move(fetching);
}

// --- Projects ---

void WorkspaceScope::replaceProject(const Project &project)
{
    std::vector<Project> list = *m_projects;
    for (Project &held : list) {
        if (held.id == project.id)
            held = project;
    }
    putInOrder(list);
    m_projects = share(std::move(list));
}

QCoro::Task<Project> WorkspaceScope::createProject(std::optional<QString> client, std::optional<QString> color,
                                                   QString name, ProjectRate rate)
{
    Self self(this);
    auto creating = m_api->createProject(m_workspace.id, std::move(client), std::move(color), name.trimmed(), rate);
    Project project = co_await std::move(creating);
    if (gone(self))
        co_return project;
    std::vector<Project> list = *m_projects;
    list.push_back(project);
    putInOrder(list);
    m_projects = share(std::move(list));
    notify();
    co_return project;
}

QCoro::Task<Project> WorkspaceScope::updateProject(std::int64_t id, std::optional<QString> client,
                                                   std::optional<QString> color, QString name, ProjectRate rate)
{
    Self self(this);
    auto updating = m_api->updateProject(m_workspace.id, id, std::move(client), std::move(color), name.trimmed(), rate);
    Project project = co_await std::move(updating);
    if (gone(self))
        co_return project;
    replaceProject(project);
    notify();
    co_return project;
}

QCoro::Task<> WorkspaceScope::deleteProject(std::int64_t id)
{
    Self self(this);
    auto deleting = m_api->deleteProject(m_workspace.id, id);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    m_projects = share(withoutId(*m_projects, id));
    if (hasLoadedTasks(id)) {
        TaskLists lists;
        for (const auto &entry : *m_tasksByProject) {
            if (entry.first != id)
                lists.push_back(entry);
        }
        m_tasksByProject = std::make_shared<const TaskLists>(std::move(lists));
    }
    notify();
}

QCoro::Task<Project> WorkspaceScope::completeProject(std::int64_t id)
{
    Self self(this);
    auto completing = m_api->completeProject(m_workspace.id, id);
    Project project = co_await std::move(completing);
    if (gone(self))
        co_return project;
    replaceProject(project);
    notify();
    co_return project;
}

QCoro::Task<Project> WorkspaceScope::reopenProject(std::int64_t id)
{
    Self self(this);
    auto reopening = m_api->reopenProject(m_workspace.id, id);
    Project project = co_await std::move(reopening);
    if (gone(self))
        co_return project;
    replaceProject(project);
    notify();
    co_return project;
}

QCoro::Task<> WorkspaceScope::setDefaultProject(std::optional<std::int64_t> id)
{
    Self self(this);
    m_defaultProjectId = id;
    auto storing = ProjectPreferences::setDefaultProjectId(m_prefs, m_workspace.id, id);
    co_await std::move(storing);
    if (gone(self))
        co_return;
    notify();
}

QCoro::Task<> WorkspaceScope::setLastSelectedProject(std::int64_t id)
{
    Self self(this);
    m_lastSelectedProjectId = id;
    auto storing = ProjectPreferences::setLastSelectedProjectId(m_prefs, m_workspace.id, id);
    co_await std::move(storing);
    if (gone(self))
        co_return;
    notify();
}

// --- Tags ---

template <typename F> void WorkspaceScope::mapEntryTags(F &&mapTags)
{
    std::vector<TimeEntry> entries;
    entries.reserve(m_timeEntries->size());
    for (const TimeEntry &entry : *m_timeEntries)
        entries.push_back(entry.copyWith(mapTags(entry.tags)));
    m_timeEntries = share(std::move(entries));
    if (m_runningTimer)
        m_runningTimer = m_runningTimer->copyWith(mapTags(m_runningTimer->tags));
}

QCoro::Task<Tag> WorkspaceScope::createTag(QString name, std::optional<QString> color)
{
    Self self(this);
    auto creating = m_api->createTag(m_workspace.id, std::move(color), name.trimmed());
    Tag tag = co_await std::move(creating);
    if (gone(self))
        co_return tag;
    std::vector<Tag> list = *m_tags;
    list.push_back(tag);
    putInOrder(list);
    m_tags = share(std::move(list));
    notify();
    co_return tag;
}

QCoro::Task<Tag> WorkspaceScope::updateTag(Tag tag, QString color, QString name)
{
    Self self(this);
    auto updating = m_api->updateTag(m_workspace.id, tag.id, std::move(color), name.trimmed());
    Tag updated = co_await std::move(updating);
    if (gone(self))
        co_return updated;
    std::vector<Tag> list = *m_tags;
    for (Tag &held : list) {
        if (held.id == tag.id)
            held = updated;
    }
    putInOrder(list);
    m_tags = share(std::move(list));
    mapEntryTags([&](const std::vector<Tag> &tags) {
        std::vector<Tag> mapped = tags;
        for (Tag &held : mapped) {
            if (held.id == tag.id)
                held = updated;
        }
        return mapped;
    });
    notify();
    co_return updated;
}

QCoro::Task<> WorkspaceScope::deleteTag(Tag tag)
{
    Self self(this);
    auto deleting = m_api->deleteTag(m_workspace.id, tag.id);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    const auto without = [&](const std::vector<Tag> &tags) { return withoutId(tags, tag.id); };
    m_tags = share(without(*m_tags));
    mapEntryTags(without);
    notify();
}

// --- Tasks ---

void WorkspaceScope::replaceTask(const Task &task)
{
    if (!hasLoadedTasks(task.projectId))
        return;
    std::vector<Task> list = *tasksFor(task.projectId);
    for (Task &held : list) {
        if (held.id == task.id)
            held = task;
    }
    storeTaskList(task.projectId, std::move(list));
    notify();
}

QCoro::Task<Task> WorkspaceScope::createTask(std::int64_t projectId, QString name)
{
    Self self(this);
    auto creating = m_api->createTask(m_workspace.id, projectId, name.trimmed());
    Task task = co_await std::move(creating);
    if (gone(self))
        co_return task;
    // A project with no list held gets the new task with the rest at its first load.
    if (hasLoadedTasks(projectId)) {
        std::vector<Task> list = *tasksFor(projectId);
        list.push_back(task);
        storeTaskList(projectId, std::move(list));
        notify();
    }
    co_return task;
}

QCoro::Task<Task> WorkspaceScope::renameTask(Task task, QString name)
{
    Self self(this);
    auto updating = m_api->updateTask(m_workspace.id, task.id, std::nullopt, name.trimmed());
    Task renamed = co_await std::move(updating);
    if (gone(self))
        co_return renamed;
    replaceTask(renamed);
    auto refreshing = refreshTimeEntries();
    co_await std::move(refreshing);
    co_return renamed;
}

QCoro::Task<Task> WorkspaceScope::setTaskDone(Task task, bool done)
{
    Self self(this);
    auto updating = m_api->updateTask(m_workspace.id, task.id, done, std::nullopt);
    Task updated = co_await std::move(updating);
    if (gone(self))
        co_return updated;
    replaceTask(updated);
    co_return updated;
}

QCoro::Task<> WorkspaceScope::deleteTask(Task task, bool moveEntries, std::optional<Task> moveEntriesTo)
{
    Self self(this);
    std::optional<std::int64_t> targetId;
    if (moveEntriesTo)
        targetId = moveEntriesTo->id;
    auto deleting = m_api->deleteTask(m_workspace.id, task.id, moveEntries, targetId);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    auto loading = loadTasks(task.projectId);
    co_await std::move(loading);
    if (gone(self) || !moveEntries)
        co_return;
    auto refreshing = refreshTimeEntries();
    co_await std::move(refreshing);
}

QCoro::Task<TicketTaskResult> WorkspaceScope::createTasksFromTicketKeys(std::int64_t projectId)
{
    Self self(this);
    auto creating = m_api->createTasksFromTicketKeys(m_workspace.id, projectId);
    TicketTaskResult result = co_await std::move(creating);
    if (gone(self))
        co_return result;
    std::vector<QCoro::Task<>> steps;
    steps.push_back(loadTasksStep(projectId));
    steps.push_back(refreshTimeEntries());
    auto all = whenAll(std::move(steps));
    co_await std::move(all);
    co_return result;
}

// --- Time entries ---

QCoro::Task<> WorkspaceScope::refreshProjectsQuietly()
{
    try {
        auto refreshing = refreshProjects();
        co_await std::move(refreshing);
    } catch (...) {
        logIgnoredFailure("Refreshing the projects' logged time");
    }
}

void WorkspaceScope::refreshLoggedTime()
{
    const auto &projects = *m_projects;
    if (std::any_of(projects.begin(), projects.end(),
                    [](const Project &p) { return p.billingType == BillingType::fixed; }))
        spawn(refreshProjectsQuietly());
}

QCoro::Task<TimeEntry> WorkspaceScope::createTimeEntry(TimeEntryFields fields)
{
    Self self(this);
    auto creating = m_api->createTimeEntry(m_workspace.id, std::move(fields));
    TimeEntry entry = co_await std::move(creating);
    if (gone(self))
        co_return entry;
    std::vector<TimeEntry> list;
    list.reserve(m_timeEntries->size() + 1);
    list.push_back(entry);
    list.insert(list.end(), m_timeEntries->begin(), m_timeEntries->end());
    m_timeEntries = share(std::move(list));
    notify();
    refreshLoggedTime();
    co_return entry;
}

QCoro::Task<TimeEntry> WorkspaceScope::updateTimeEntry(std::int64_t id, TimeEntryFields fields)
{
    Self self(this);
    auto updating = m_api->updateTimeEntry(m_workspace.id, id, std::move(fields));
    TimeEntry entry = co_await std::move(updating);
    if (gone(self))
        co_return entry;
    std::vector<TimeEntry> list = *m_timeEntries;
    for (TimeEntry &held : list) {
        if (held.id == id)
            held = entry;
    }
    m_timeEntries = share(std::move(list));
    const bool endedRunning = m_runningTimer && m_runningTimer->id == id && entry.endedAt;
    if (m_runningTimer && m_runningTimer->id == id && !entry.endedAt)
        m_runningTimer = entry;
    if (!endedRunning) {
        notify();
        refreshLoggedTime();
        co_return entry;
    }
    // An edit that gave the running entry an end finished it.
    m_runningTimer.reset();
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    notify();
    co_await std::move(clearing);
    if (gone(self))
        co_return entry;
    auto refreshing = refreshTimeEntries();
    co_await std::move(refreshing);
    if (gone(self))
        co_return entry;
    refreshLoggedTime();
    co_return entry;
}

QCoro::Task<> WorkspaceScope::deleteTimeEntry(std::int64_t id)
{
    Self self(this);
    auto deleting = m_api->deleteTimeEntry(m_workspace.id, id);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    m_timeEntries = share(withoutId(*m_timeEntries, id));
    notify();
    refreshLoggedTime();
}

// --- Timer ---

QCoro::Task<TimeEntry> WorkspaceScope::startTimer(std::optional<QString> description, std::int64_t projectId,
                                                  std::vector<std::int64_t> tagIds, std::optional<std::int64_t> taskId)
{
    Self self(this);
    auto starting = m_api->startTimer(m_workspace.id, std::move(description), projectId, std::move(tagIds), taskId);
    TimeEntry timer = co_await std::move(starting);
    if (gone(self))
        co_return timer;
    m_runningTimer = timer;
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    co_await std::move(clearing);
    if (gone(self))
        co_return timer;
    notify();
    co_return timer;
}

QCoro::Task<> WorkspaceScope::stopTimer()
{
    Self self(this);
    if (m_disposed || !m_runningTimer)
        co_return;
    auto stopping = m_api->stopTimer(m_workspace.id, m_runningTimer->id);
    co_await std::move(stopping);
    if (gone(self))
        co_return;
    m_runningTimer.reset();
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    // Listeners see the stopped timer now, whatever the entry reload does.
    notify();
    co_await std::move(clearing);
    if (gone(self))
        co_return;
    auto refreshing = refreshTimeEntries();
    co_await std::move(refreshing);
    if (gone(self))
        co_return;
    refreshLoggedTime();
}

QCoro::Task<> WorkspaceScope::updateRunningTimerDescription(std::optional<QString> text)
{
    Self self(this);
    if (m_disposed || !m_runningTimer)
        co_return;
    const std::int64_t sentFor = m_runningTimer->id;
    auto updating =
        m_api->updateRunningTimer(m_workspace.id, sentFor, std::move(text), std::nullopt, std::nullopt, true, false);
    TimeEntry timer = co_await std::move(updating);
    // An answer for a timer stopped meanwhile must not bring it back.
    if (gone(self) || !m_runningTimer || m_runningTimer->id != sentFor)
        co_return;
    m_runningTimer = std::move(timer);
    notify();
}

QCoro::Task<> WorkspaceScope::updateRunningTimerTaskAndTags(std::optional<std::vector<std::int64_t>> tagIds,
                                                            std::optional<std::int64_t> taskId, bool updateTask)
{
    Self self(this);
    if (m_disposed || !m_runningTimer)
        co_return;
    const std::int64_t sentFor = m_runningTimer->id;
    auto updating =
        m_api->updateRunningTimer(m_workspace.id, sentFor, std::nullopt, std::move(tagIds), taskId, false, updateTask);
    TimeEntry timer = co_await std::move(updating);
    if (gone(self) || !m_runningTimer || m_runningTimer->id != sentFor)
        co_return;
    m_runningTimer = std::move(timer);
    notify();
}

QCoro::Task<> WorkspaceScope::continueEntry(TimeEntry entry)
{
    Self self(this);
    if (m_disposed)
        co_return;
    if (m_runningTimer) {
        auto stopping = stopTimer();
        co_await std::move(stopping);
        if (gone(self))
            co_return;
    }
    auto starting = startTimer(entry.description, entry.projectId, tagIdsOf(entry), taskIdOf(entry));
    co_await std::move(starting);
    if (gone(self))
        co_return;
    auto marking = m_resumedFrom.set(entry.id, m_runningTimer, entry);
    co_await std::move(marking);
    if (gone(self))
        co_return;
    notify();
}

QCoro::Task<> WorkspaceScope::applyIdlePlan(IdlePlan plan)
{
    Self self(this);
    if (m_disposed || !m_runningTimer || !plan.change)
        co_return;
    const TimeEntry entry = *m_runningTimer;
    const std::vector<std::int64_t> tagIds = tagIdsOf(entry);

    auto stopping = stopTimer();
    co_await std::move(stopping);
    if (gone(self))
        co_return;
    if (plan.deleteEntry) {
        auto deleting = deleteTimeEntry(entry.id);
        co_await std::move(deleting);
    } else if (plan.endAt) {
        TimeEntryFields ended;
        ended.description = entry.description;
        ended.startedAt = entry.startedAt;
        ended.endedAt = *plan.endAt;
        ended.projectId = entry.projectId;
        ended.taskId = taskIdOf(entry);
        ended.tagIds = tagIds;
        auto updating = updateTimeEntry(entry.id, std::move(ended));
        co_await std::move(updating);
    }
    if (gone(self) || !plan.restart)
        co_return;
    auto starting = startTimer(entry.description, entry.projectId, tagIds, taskIdOf(entry));
    co_await std::move(starting);
}

QCoro::Task<> WorkspaceScope::pushLegacyDayRates()
{
    Self self(this);
    LegacyDayRateMigration::Owner owner;
    owner.gone = [self] { return gone(self); };
    owner.serviceHasBillingTypes = [self] {
        return self->m_projects->empty() || self->m_projects->front().hasBillingType;
    };
    owner.project = [self](std::int64_t projectId) { return self->projectById(projectId); };
    owner.updateRate = [self](std::int64_t projectId, Project project, ProjectRate rate) {
        return self->updateProject(projectId, project.client, project.color, project.name, rate);
    };
    auto moving = LegacyDayRateMigration::run(m_prefs, m_workspace.id, std::move(owner));
    co_await std::move(moving);
}

} // namespace corvane
