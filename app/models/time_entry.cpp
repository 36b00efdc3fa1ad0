/*
 * Reads a time entry with its embedded project, task and tags, then lets the entries of one list
 * share equal sub-values. fromJson requires the ids, the start, the running flag and a project
 * object. The end, duration, task and tags may be missing. shareAlike works on a list already
 * read, and copyWith swaps only the tags of a copy.
 */
#include "models/time_entry.h"

#include "utils/json_read.h"

#include <unordered_map>

namespace corvane {

TimeEntry TimeEntry::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "time entry");
    TimeEntry entry;
    entry.id = requiredInt(json, "id");
    entry.workspaceId = requiredInt(json, "workspace_id");
    entry.projectId = requiredInt(json, "project_id");
    // The project is required and must be an object; readNested wraps its reading under the key
    // "project".
    entry.project = readNested("project", [&] { return Project::fromJson(requiredObject(json, "project")); });
    entry.userId = requiredInt(json, "user_id");
    entry.description = optionalString(json, "description");
    entry.startedAt = requiredInstant(json, "started_at");
    entry.endedAt = optionalInstant(json, "ended_at");
    entry.isRunning = requiredBool(json, "is_running");
    entry.durationSeconds = optionalInt(json, "duration_seconds");
    if (const auto *task = optionalObject(json, "task"))
        entry.task = readNested("task", [&] { return TaskRef::fromJson(*task); });
    // A present "tags" goes through listFromJson, so null reads as empty and a non-list throws.
    if (const auto *tags = findKey(json, "tags"))
        entry.tags = Tag::listFromJson(*tags);
    return entry;
}

void TimeEntry::shareAlike(std::vector<TimeEntry> &entries)
{
    // The first of each id stands for the equal ones after it; one that
    // differs (a record changed between two reads) keeps its own.
    std::unordered_map<std::int64_t, Shared<Project>> projects;
    std::unordered_map<std::int64_t, QString> taskNames;
    std::unordered_map<std::int64_t, Tag> tags;
    for (TimeEntry &entry : entries) {
        // The first project seen for an id is stored. A later equal one takes that holder.
        // Example: three entries with project 7 make the second and third share the first's value,
        // unless one differs; that one keeps its own while the map keeps the first.
        const auto [project, newProject] = projects.try_emplace(entry.project->id, entry.project);
        if (!newProject && project->second == entry.project)
            entry.project = project->second;
        if (entry.task) {
            const auto [name, newTask] = taskNames.try_emplace(entry.task->id, entry.task->name);
            if (!newTask && name->second == entry.task->name)
                entry.task->name = name->second;
        }
        for (Tag &tag : entry.tags) {
            const auto [held, newTag] = tags.try_emplace(tag.id, tag);
            // Assigning the held tag lets equal tags share its QString buffers.
            if (!newTag && held->second == tag)
                tag = held->second;
        }
    }
}

TimeEntry TimeEntry::copyWith(std::vector<Tag> newTags) const
{
    // The copy holds the same Shared<Project> as this entry.
    TimeEntry copy = *this;
    copy.tags = std::move(newTags);
    return copy;
}

} // namespace corvane
