#include "models/time_entry.h"

#include "utils/json_read.h"

namespace corvane {

TimeEntry TimeEntry::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "time entry");
    TimeEntry entry;
    entry.id = requiredInt(json, "id");
    entry.workspaceId = requiredInt(json, "workspace_id");
    entry.projectId = requiredInt(json, "project_id");
    entry.project = readNested("project", [&] { return Project::fromJson(requiredObject(json, "project")); });
    entry.userId = requiredInt(json, "user_id");
    entry.description = optionalString(json, "description");
    entry.startedAt = requiredInstant(json, "started_at");
    entry.endedAt = optionalInstant(json, "ended_at");
    entry.isRunning = requiredBool(json, "is_running");
    entry.durationSeconds = optionalInt(json, "duration_seconds");
    if (const auto *task = optionalObject(json, "task"))
        entry.task = readNested("task", [&] { return TaskRef::fromJson(*task); });
    if (const auto *tags = findKey(json, "tags"))
        entry.tags = Tag::listFromJson(*tags);
    return entry;
}

TimeEntry TimeEntry::copyWith(std::vector<Tag> newTags) const
{
    TimeEntry copy = *this;
    copy.tags = std::move(newTags);
    return copy;
}

} // namespace corvane
