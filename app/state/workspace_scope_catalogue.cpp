// The workspace scope's catalogue edits: projects, tags and tasks.
#include "state/workspace_scope.h"

#include "state/project_preferences.h"
#include "state/workspace_scope_parts.h"
#include "utils/async.h"

namespace corvane {

// --- Projects ---

QCoro::Task<Project> WorkspaceScope::replaceProject(QCoro::Task<Project> saving)
{
    // Self is taken before the first await so that gone(self) can tell, once the await returns,
    // whether the scope went meanwhile. Every coroutine in these files uses the same guard.
    Self self(this);
    Project project = co_await std::move(saving);
    // If the scope went, the saved project still goes back to the caller, but nothing is stored or
    // published.
    if (gone(self))
        co_return project;
    // edited publishes a new list in which the project held under the answer's id is replaced. A
    // reader holding the earlier list keeps it whole.
    m_projects = edited(*m_projects, replacing(project.id, project));
    notify();
    co_return project;
}

// The name is trimmed before it is sent, so "  Site " is created as "Site". An exception from the
// api reaches the caller and leaves the list unchanged.
QCoro::Task<Project> WorkspaceScope::createProject(std::optional<QString> client, std::optional<QString> color,
                                                   QString name, ProjectRate rate)
{
    Self self(this);
    auto creating = m_api->createProject(m_workspace.id, std::move(client), std::move(color), name.trimmed(), rate);
    Project project = co_await std::move(creating);
    if (gone(self))
        co_return project;
    // The project joins the list only as the api returned it, so its id is the one the service
    // gave.
    m_projects = edited(*m_projects, adding(project));
    notify();
    co_return project;
}

QCoro::Task<Project> WorkspaceScope::updateProject(std::int64_t id, std::optional<QString> client,
                                                   std::optional<QString> color, QString name, ProjectRate rate)
{
    // updateProject, completeProject and reopenProject differ only in the api call. replaceProject
    // does the storing and the notify for all three once the answer arrives.
    auto updating = m_api->updateProject(m_workspace.id, id, std::move(client), std::move(color), name.trimmed(), rate);
    auto storing = replaceProject(std::move(updating));
    co_return co_await std::move(storing);
}

// The project leaves the list only after the api confirms the delete. A failed delete throws to
// the caller and changes nothing.
QCoro::Task<> WorkspaceScope::deleteProject(std::int64_t id)
{
    Self self(this);
    auto deleting = m_api->deleteProject(m_workspace.id, id);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    m_projects = edited(*m_projects, removing(id));
    // A task list held for the deleted project is dropped too, so hasLoadedTasks(id) turns false.
    // The other lists keep their first-loaded order.
    if (hasLoadedTasks(id)) {
        TaskLists lists;
        for (const auto &entry : *m_tasksByProject) {
            if (entry.first != id)
                lists.push_back(entry);
        }
        // A new TaskLists is published, not an edit of the held one, so earlier readers are
        // unaffected.
        m_tasksByProject = std::make_shared<const TaskLists>(std::move(lists));
    }
    notify();
}

QCoro::Task<Project> WorkspaceScope::completeProject(std::int64_t id)
{
    auto completing = m_api->completeProject(m_workspace.id, id);
    auto storing = replaceProject(std::move(completing));
    co_return co_await std::move(storing);
}

QCoro::Task<Project> WorkspaceScope::reopenProject(std::int64_t id)
{
    auto reopening = m_api->reopenProject(m_workspace.id, id);
    auto storing = replaceProject(std::move(reopening));
    co_return co_await std::move(storing);
}

QCoro::Task<> WorkspaceScope::setDefaultProject(std::optional<std::int64_t> id)
{
    Self self(this);
    // The id is held before the preference write is awaited, so reads made meanwhile already see
    // it. The notify follows only once the write is done and the scope is still there. A nullopt
    // id removes the stored value.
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
    // This follows setDefaultProject: the id is held first, then stored, then notified.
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
    // Each loaded entry gets its tags rewritten by mapTags, and the result is published as a new
    // entries list. The caller does the notify.
    m_timeEntries = edited(*m_timeEntries, [&](std::vector<TimeEntry> &entries) {
        for (TimeEntry &entry : entries)
            entry = entry.copyWith(mapTags(entry.tags));
    });
    // The running timer is held apart from m_timeEntries, so it gets the same mapping.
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
    m_tags = edited(*m_tags, adding(tag));
    notify();
    co_return tag;
}

// The held tag is matched by tag.id, the id the request was sent for.
QCoro::Task<Tag> WorkspaceScope::updateTag(Tag tag, QString color, QString name)
{
    Self self(this);
    auto updating = m_api->updateTag(m_workspace.id, tag.id, std::move(color), name.trimmed());
    Tag updated = co_await std::move(updating);
    if (gone(self))
        co_return updated;
    m_tags = edited(*m_tags, replacing(tag.id, updated));
    // Entries carrying the tag get the updated one, so the new name and colour show on them
    // without reloading the entries.
    mapEntryTags([&](const std::vector<Tag> &tags) { return editedCopy(tags, replacing(tag.id, updated)); });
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
    m_tags = edited(*m_tags, removing(tag.id));
    // The deleted tag is taken out of each loaded entry and the running timer, as well as out of
    // the tag list.
    mapEntryTags([&](const std::vector<Tag> &tags) { return editedCopy(tags, removing(tag.id)); });
    notify();
}

// --- Tasks ---

void WorkspaceScope::replaceTask(const Task &task)
{
    // With no list held for the project there is nothing to edit and no notify. The task arrives
    // with that project's first load.
    if (!hasLoadedTasks(task.projectId))
        return;
    // storeTaskList receives an edited copy of the held list, with the task of the same id
    // replaced.
    storeTaskList(task.projectId, editedCopy(*tasksFor(task.projectId), replacing(task.id, task)));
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
        storeTaskList(projectId, editedCopy(*tasksFor(projectId), adding(task)));
        notify();
    }
    co_return task;
}

QCoro::Task<Task> WorkspaceScope::renameTask(Task task, QString name)
{
    Self self(this);
    // Only the name is sent; the done state is left as nullopt.
    auto updating = m_api->updateTask(m_workspace.id, task.id, std::nullopt, name.trimmed());
    Task renamed = co_await std::move(updating);
    if (gone(self))
        co_return renamed;
    replaceTask(renamed);
    // Loaded entries carry their task, so they are read again to show the new name. An exception
    // from this reload reaches the caller after the task list was already updated.
    auto refreshing = refreshTimeEntries();
    co_await std::move(refreshing);
    co_return renamed;
}

QCoro::Task<Task> WorkspaceScope::setTaskDone(Task task, bool done)
{
    Self self(this);
    // Only the done state is sent. Entries are not reloaded, unlike after a rename.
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
    // The move target is sent only when moveEntriesTo is given; otherwise targetId stays nullopt.
    auto deleting = m_api->deleteTask(m_workspace.id, task.id, moveEntries, targetId);
    co_await std::move(deleting);
    if (gone(self))
        co_return;
    // The project's task list is read again from the api rather than edited locally.
    auto loading = loadTasks(task.projectId);
    co_await std::move(loading);
    // Entries are read again only when they were moved, so they show their new task.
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
    // The task reload and the entries refresh run together; whenAll awaits both before the result
    // is returned.
    steps.push_back(loadTasksStep(projectId));
    steps.push_back(refreshTimeEntries());
    auto all = whenAll(std::move(steps));
    co_await std::move(all);
    co_return result;
}

} // namespace corvane
