/*
 * Holds one workspace's projects, running timer, time entries, tags and per-project task lists,
 * fetched through the WorkspaceApi. Each list is published as a shared immutable list that is
 * replaced rather than edited, and changed() follows each update. loadAll runs the list refreshes
 * and the preference reads together, then restores the resumed-from record, then moves legacy day
 * rates. A SyncFeed's revision changes start reloadAfterSync, which folds overlapping calls into
 * one queued rerun. Each coroutine holds a Self guard and checks gone(self) after its awaits
 * before touching members.
 */
#include "state/workspace_scope.h"

#include "api/api_exception.h"
#include "state/legacy_day_rate_migration.h"
#include "state/project_preferences.h"
#include "state/workspace_scope_parts.h"
#include "utils/async.h"
#include "utils/freed_memory.h"
#include "utils/user_time.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

// The engine's current id of an entry; none once the engine is gone.
QCoro::Task<std::optional<std::int64_t>> currentEntryIdOf(QPointer<SyncFeed> feed, std::int64_t workspaceId,
                                                          std::int64_t id)
{
    // The feed is held as a QPointer, so a feed deleted while a restore waited yields none instead
    // of being called.
    if (!feed)
        co_return std::nullopt;
    auto asking = feed->currentEntryId(workspaceId, id);
    co_return co_await std::move(asking);
}

// The refreshes of the lists and the timer, started together.
std::vector<QCoro::Task<>> listRefreshes(WorkspaceScope &scope)
{
    std::vector<QCoro::Task<>> steps;
    steps.push_back(scope.refreshProjects());
    steps.push_back(scope.refreshTimer());
    steps.push_back(scope.refreshTimeEntries());
    steps.push_back(scope.refreshTags());
    return steps;
}

} // namespace

bool namedBefore(const QString &name, std::int64_t id, const QString &otherName, std::int64_t otherId)
{
    // Compares case-insensitively, with ids breaking ties. Example: "alpha" with id 7 sorts before
    // "Alpha" with id 9, because the lowered names are equal and 7 < 9.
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
    // One second by default; setMemoryRelease can replace both the delay and the release function.
    m_releaseMemory.setInterval(1000);
    m_release = &releaseFreedMemory;
    connect(&m_releaseMemory, &QTimer::timeout, this, [this] { m_release(); });
    if (m_syncFeed) {
        // Remembers the damage text so syncStatusChanged reacts only when it actually changes.
        m_entriesUnreadable = m_syncFeed->status().damage;
        connect(m_syncFeed, &SyncFeed::statusChanged, this, &WorkspaceScope::syncStatusChanged);
        connect(m_syncFeed, &SyncFeed::revisionChanged, this, [this] { spawn(reloadAfterSync()); });
    }
}

WorkspaceScope::~WorkspaceScope() = default;

void WorkspaceScope::notify()
{
    if (!m_disposed)
        emit changed();
}

void WorkspaceScope::syncStatusChanged()
{
    if (m_syncFeed && m_syncFeed->status().damage != m_entriesUnreadable) {
        m_entriesUnreadable = m_syncFeed->status().damage;
        // A new list with the same entries gets a new pointer. Listeners that compare list
        // identity, as adopt relies on, then see a change when the damage state flips.
        m_timeEntries = share(std::vector<TimeEntry>(*m_timeEntries));
    }
    notify();
}

bool WorkspaceScope::entriesFromService() const
{
    // True only while the feed reports damage and also reads from the service.
    return !m_entriesUnreadable.isEmpty() && m_syncFeed && m_syncFeed->readsFromService();
}

void WorkspaceScope::releaseMemorySoon()
{
    // Restarting the single-shot timer pushes the release back, so several calls within the
    // interval give one release.
    if (!m_disposed)
        m_releaseMemory.start();
}

void WorkspaceScope::setMemoryRelease(std::chrono::milliseconds delay, std::function<void()> release)
{
    m_releaseMemory.setInterval(delay);
    m_release = std::move(release);
}

void WorkspaceScope::dispose()
{
    // Repeated calls do nothing. After the first, notify() and releaseMemorySoon() are silent and
    // the feed's signals no longer reach this scope.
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

    // Non-API failures are held and rethrown only after m_loading is cleared, so listeners are not
    // left showing a load in progress.
    std::exception_ptr failure;
    try {
        std::vector<QCoro::Task<>> steps = listRefreshes(*this);
        steps.push_back(loadProjectPreferences());
        auto all = whenAll(std::move(steps));
        co_await std::move(all);
        // The restore needs the timer and entries that the refreshes just fetched, so it runs only
        // after all of them finished.
        if (!gone(self)) {
            auto restoring = restoreResumedFrom();
            co_await std::move(restoring);
        }
    } catch (const ApiException &e) {
        // An API failure becomes m_error for the views instead of propagating.
        if (!gone(self))
            m_error = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    // A scope gone mid-load must not be touched; an unexpected failure still reaches the caller.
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
    // Day rates are moved only after a load without errors.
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
    // Example: refetching the same three projects in the same order keeps the old pointer, and
    // listeners comparing it see no change.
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
    Self self(this);
    if (m_disposed)
        co_return;
    // Told as changes since the last read where the api can.
    auto fetching = m_api->getTimeEntryChanges(m_workspace.id, m_entriesToken);
    EntryListUpdate update = co_await std::move(fetching);
    if (gone(self))
        co_return;
    m_entriesToken = update.token;
    // A full list replaces everything. Otherwise changed and gone entries are merged in, and an
    // empty update keeps the list as it is.
    if (update.all)
        adopt(m_timeEntries, std::move(*update.all));
    else if (!update.changed.empty() || !update.gone.empty())
        adopt(m_timeEntries, withEntryChanges(*m_timeEntries, std::move(update)));
    notify();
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
    // The two reads run in turn, and each result is kept only if the scope is still there.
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
    // Without a feed the lookup is left empty, and the tracker relies on its start-and-project
    // matching alone.
    if (m_syncFeed)
        owner.currentEntryId = [self](std::int64_t id) {
            return currentEntryIdOf(self->m_syncFeed, self->m_workspace.id, id);
        };
    auto restoring = m_resumedFrom.restore(std::move(owner));
    co_await std::move(restoring);
}

QCoro::Task<> WorkspaceScope::reloadAfterSync()
{
    // Skipped during loadAll, which fetches the same lists itself.
    if (m_loading || m_disposed)
        co_return;
    // A reload already running absorbs any number of triggers into a single queued rerun.
    if (m_reloading) {
        m_reloadQueued = true;
        co_return;
    }
    m_reloading = true;
    Self self(this);
    // Task lists stored but not yet announced.
    bool untold = false;
    try {
        std::vector<QCoro::Task<>> steps = listRefreshes(*this);
        auto all = whenAll(std::move(steps));
        co_await std::move(all);

        // Only project ids whose task lists were already loaded are refetched. The ids are copied
        // first because storeTaskList replaces m_tasksByProject across the awaits.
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
            // Marks stored lists that changed() has not yet announced.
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
        // On failure, task lists already stored are still announced.
        if (untold && !gone(self))
            notify();
    }
    // A deleted scope is left untouched; a disposed one still clears m_reloading.
    if (!self)
        co_return;
    m_reloading = false;
    releaseMemorySoon();
    // The queued rerun starts only after this one has finished, and never once disposed.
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
    const auto newestFirst = [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt > b.startedAt; };
    // Keeps entries starting in the half-open range [start, end).
    std::erase_if(fetched, [&](const TimeEntry &e) { return e.startedAt < start || e.startedAt >= end; });
    std::stable_sort(fetched.begin(), fetched.end(), newestFirst);
    // A range read again as it is held changes nothing the views show.
    std::vector<const TimeEntry *> held;
    for (const TimeEntry &entry : *m_timeEntries) {
        if (entry.startedAt >= start && entry.startedAt < end)
            held.push_back(&entry);
    }
    // Held entries in range, in list order, are compared with the fetched ones sorted newest
    // first. An identical answer keeps the published list and skips changed().
    if (std::equal(held.begin(), held.end(), fetched.begin(), fetched.end(),
                   [](const TimeEntry *a, const TimeEntry &b) { return *a == b; }))
        co_return;
    // Entries outside the range are kept and the fetched range replaces the rest, re-sorted newest
    // first.
    std::vector<TimeEntry> merged;
    for (const TimeEntry &entry : *m_timeEntries) {
        if (entry.startedAt < start || entry.startedAt >= end)
            merged.push_back(entry);
    }
    for (TimeEntry &entry : fetched)
        merged.push_back(std::move(entry));
    std::stable_sort(merged.begin(), merged.end(), newestFirst);
    m_timeEntries = share(std::move(merged));
    notify();
}

QCoro::Task<SharedList<Task>> WorkspaceScope::loadTasks(std::int64_t projectId)
{
    Self self(this);
    auto fetching = m_api->getTasks(m_workspace.id, projectId);
    auto tasks = co_await std::move(fetching);
    // The fetched tasks still reach the caller, but a gone scope stores nothing.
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
    // A project counts as loaded once any list is stored for it, even an empty one.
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
        // Storing an empty list after a failure marks the project loaded, so ensureTasks does not
        // retry it.
        storeTaskList(projectId, {});
        notify();
    }
}

void WorkspaceScope::storeTaskList(std::int64_t projectId, std::vector<Task> tasks)
{
    // Copy-on-write: the published map is copied, changed and republished, so readers holding the
    // old one keep a stable view.
    TaskLists lists = *m_tasksByProject;
    SharedList<Task> list = ordered(std::move(tasks));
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
    // A project without a loaded list gets a new empty list.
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
    // Tried in order: the default project, then the last selected one, then the only active
    // project. Example: default 5 is completed and last selected 8 is active, so project 8 is
    // returned.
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
        // Entries without a duration, such as a running one, add 0 seconds.
        totals.seconds += entry.durationSeconds.value_or(0);
    }
    return totals;
}

std::int64_t WorkspaceScope::secondsThisWeek(std::int64_t projectId) const
{
    const WallClock weekStart = startOfWeek(userNow());
    std::int64_t seconds = 0;
    for (const TimeEntry &entry : *m_timeEntries) {
        // Entries are compared with the week's start in user time, not in stored instants.
        if (entry.projectId == projectId && toUserTime(entry.startedAt) >= weekStart)
            seconds += entry.durationSeconds.value_or(0);
    }
    return seconds;
}

bool WorkspaceScope::isRunningNow(const TimeEntry &entry) const
{
    // Matches only while a timer runs and the entry is the one the tracker says it continues.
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
    // Zero without a feed, since then nothing waits to sync.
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

// --- Legacy day rates ---

QCoro::Task<> WorkspaceScope::pushLegacyDayRates()
{
    Self self(this);
    LegacyDayRateMigration::Owner owner;
    owner.gone = [self] { return gone(self); };
    owner.serviceHasBillingTypes = [self] {
        // An empty project list counts as having billing types; otherwise the first project's flag
        // decides for the whole service.
        return self->m_projects->empty() || self->m_projects->front().hasBillingType;
    };
    owner.project = [self](std::int64_t projectId) { return self->projectById(projectId); };
    owner.updateRate = [self](std::int64_t projectId, Project project, ProjectRate rate) {
        // Only the rate changes; the project's client, colour and name are passed through as they
        // are.
        return self->updateProject(projectId, project.client, project.color, project.name, rate);
    };
    auto moving = LegacyDayRateMigration::run(m_prefs, m_workspace.id, std::move(owner));
    co_await std::move(moving);
}

} // namespace corvane
