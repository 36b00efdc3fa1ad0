// The workspace scope's time entries, timer and idle plan.
#include "state/workspace_scope.h"

#include "api/api_exception.h"
#include "state/workspace_scope_parts.h"
#include "utils/async.h"

#include <algorithm>

namespace corvane {

namespace {

// The tag ids, in the entry's order, in the form startTimer and TimeEntryFields take.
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

} // namespace

// --- Time entries ---

QCoro::Task<> WorkspaceScope::refreshProjectsQuietly()
{
    // This runs spawned, with no caller to catch, so any failure is logged and dropped.
    try {
        auto refreshing = refreshProjects();
        co_await std::move(refreshing);
    } catch (...) {
        logIgnoredFailure("Refreshing the projects' logged time");
    }
}

// Projects are fetched again only when at least one bills as fixed; with none, nothing is fetched.
// The fetch is spawned rather than awaited, so the caller does not wait on it.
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
    m_timeEntries = edited(*m_timeEntries, adding(entry));
    notify();
    // The views rebuild after the new list is published, and what they freed goes back soon after.
    releaseMemorySoon();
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
    // A form opened on an entry made here may save it after it synced: the
    // answer names it by the service's id, as the list does by now.
    const auto same = [&](std::int64_t held) { return held == id || held == entry.id; };
    // Each held entry listed under either the sent id or the answer's id takes the answer. A local
    // id and its service id therefore both end up as the saved entry.
    m_timeEntries = edited(*m_timeEntries, [&](std::vector<TimeEntry> &list) {
        for (TimeEntry &held : list) {
            if (same(held.id))
                held = entry;
        }
    });
    // Example: timer -5 is running and a form saves -5 with an end. Then endedRunning is true, and
    // m_runningTimer is not replaced below.
    const bool endedRunning = m_runningTimer && same(m_runningTimer->id) && entry.endedAt;
    if (m_runningTimer && same(m_runningTimer->id) && !entry.endedAt)
        m_runningTimer = entry;
    // The usual path: the edit left the timer running, or did not touch it.
    if (!endedRunning) {
        notify();
        releaseMemorySoon();
        refreshLoggedTime();
        co_return entry;
    }
    // An edit that gave the running entry an end finished it.
    m_runningTimer.reset();
    // Clearing the resumed-from mark starts before notify but is awaited after it. Listeners thus
    // hear of the cleared timer before the entries reload.
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    notify();
    co_await std::move(clearing);
    if (gone(self))
        co_return entry;
    // The entries are read again so the finished entry shows as the service lists it.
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
    const bool listed = std::any_of(m_timeEntries->begin(), m_timeEntries->end(),
                                    [id](const TimeEntry &held) { return held.id == id; });
    // Example: a delete for -7, an entry made here that has since synced. The list holds it under
    // the service's id, so removing -7 would find nothing, and the entries are read again instead.
    if (!listed && id < 0) {
        // Made here and synced meanwhile: the list names it by the service's id.
        auto refreshing = refreshTimeEntries();
        co_await std::move(refreshing);
        if (gone(self))
            co_return;
        refreshLoggedTime();
        co_return;
    }
    // Otherwise the entry is taken out by its id, without asking the api for the list again.
    m_timeEntries = edited(*m_timeEntries, removing(id));
    notify();
    releaseMemorySoon();
    refreshLoggedTime();
}

QCoro::Task<std::int64_t> WorkspaceScope::listedEntryId(std::int64_t id)
{
    const auto listed = [this, id] {
        return (m_runningTimer && m_runningTimer->id == id) ||
               std::any_of(m_timeEntries->begin(), m_timeEntries->end(),
                           [id](const TimeEntry &held) { return held.id == id; });
    };
    // Local ids are negative.
    if (id > 0 || !m_syncFeed || listed())
        co_return id;
    auto asking = m_syncFeed->currentEntryId(m_workspace.id, id);
    const std::optional<std::int64_t> current = co_await std::move(asking);
    co_return current.value_or(id);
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
    // The new timer continues no entry, so the mark is cleared. The notify waits until that
    // clearing is stored, so listeners never see the new timer with an old mark.
    m_runningTimer = timer;
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    co_await std::move(clearing);
    if (gone(self))
        co_return timer;
    notify();
    // The views rebuilt what shows the timer.
    releaseMemorySoon();
    co_return timer;
}

QCoro::Task<> WorkspaceScope::stopTimer()
{
    Self self(this);
    // Stopping is a no-op when disposed or with no timer running.
    if (m_disposed || !m_runningTimer)
        co_return;
    auto stopping = m_api->stopTimer(m_workspace.id, m_runningTimer->id);
    const TimeEntry stopped = co_await std::move(stopping);
    if (gone(self))
        co_return;
    m_runningTimer.reset();
    // The stopped entry, as the answer gives it, is listed at once in its
    // start's place among the newest-first entries. Only an answer without
    // an end needs the entries read again: a reload of every entry here
    // would hold the next start behind it.
    const bool listed = stopped.endedAt.has_value();
    if (listed) {
        // Example: the entries start 10:00, 9:00 and 8:00, and the stopped one started 9:30. Any
        // held copy is erased, the first start at or before 9:30 is 9:00, and the stopped entry
        // goes before it. When none is earlier, it goes last.
        m_timeEntries = edited(*m_timeEntries, [&stopped](std::vector<TimeEntry> &list) {
            std::erase_if(list, [&](const TimeEntry &held) { return held.id == stopped.id; });
            const auto at = std::find_if(list.begin(), list.end(),
                                         [&](const TimeEntry &held) { return held.startedAt <= stopped.startedAt; });
            list.insert(at, stopped);
        });
    }
    auto clearing = m_resumedFrom.set(std::nullopt, std::nullopt);
    // Listeners see the stopped timer now, whatever the entry reload does.
    notify();
    releaseMemorySoon();
    co_await std::move(clearing);
    if (gone(self))
        co_return;
    if (!listed) {
        auto refreshing = refreshTimeEntries();
        co_await std::move(refreshing);
        if (gone(self))
            co_return;
    }
    refreshLoggedTime();
}

QCoro::Task<> WorkspaceScope::updateRunningTimerDescription(std::optional<QString> text)
{
    Self self(this);
    if (m_disposed || !m_runningTimer)
        co_return;
    // sentFor remembers which timer the request was sent for. The check after the await compares
    // against it.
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
    // The check is the same as for the description: an answer for a timer that stopped or changed
    // is dropped.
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
    // A running timer is stopped first, through stopTimer, so the stopped entry gets listed.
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
    // startTimer cleared the mark on its own, so it is set only afterwards, or the clearing would
    // erase it. m_runningTimer is the timer startTimer just stored.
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
    // The running entry is copied before stopTimer resets m_runningTimer; everything below reads
    // this copy.
    const TimeEntry entry = *m_runningTimer;
    const std::vector<std::int64_t> tagIds = tagIdsOf(entry);

    auto stopping = stopTimer();
    co_await std::move(stopping);
    if (gone(self))
        co_return;
    // deleteEntry wins over endAt. With neither, the end that stopTimer gave the entry stays.
    if (plan.deleteEntry) {
        auto deleting = deleteTimeEntry(entry.id);
        co_await std::move(deleting);
    } else if (plan.endAt) {
        // The fields are rebuilt from the copy with only the end taken from the plan, so the
        // description, start, project, task and tags stay as they were.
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
    // One gone check covers either branch. The restarted timer takes the old entry's description,
    // project, tags and task, but startTimer leaves it unmarked as a continuation.
    if (gone(self) || !plan.restart)
        co_return;
    auto starting = startTimer(entry.description, entry.projectId, tagIds, taskIdOf(entry));
    co_await std::move(starting);
}

} // namespace corvane
