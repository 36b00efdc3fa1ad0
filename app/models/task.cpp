/*
 * Reads a project task and the shorter id-and-name reference that a time entry embeds. Both
 * require id and name. Task also requires a project id and fills defaults for its status and
 * counts.
 */
#include "models/task.h"

#include "utils/json_read.h"

namespace corvane {

Task Task::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "task");
    Task task;
    task.id = requiredInt(json, "id");
    task.projectId = requiredInt(json, "project_id");
    task.name = requiredString(json, "name");
    // Read only to check its type; notes are not kept.
    optionalString(json, "notes");
    const auto *status = findKey(json, "status");
    // A missing status, a non-string one or any text other than exactly "done" reads as not done.
    task.isDone = status && *status == "done";
    // Missing totals read as 0 rather than none.
    task.loggedSeconds = optionalInt(json, "logged_seconds").value_or(0);
    task.entryCount = optionalInt(json, "entry_count").value_or(0);
    return task;
}

TaskRef TaskRef::fromJson(const nlohmann::ordered_json &json)
{
    requireObject(json, "task");
    TaskRef ref;
    ref.id = requiredInt(json, "id");
    ref.name = requiredString(json, "name");
    return ref;
}

} // namespace corvane
