/*
 * Declares a project's task, with its done flag and logged totals, and the id-and-name reference
 * that a time entry carries. TaskRef::of builds that reference from a full Task, so the two agree
 * on id and name.
 */
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace corvane {

struct Task {
    std::int64_t id = 0;
    std::int64_t projectId = 0;
    QString name;
    // "status" equal to "done".
    bool isDone = false;
    // Seconds logged against the task; 0 when the service sends none.
    std::int64_t loggedSeconds = 0;
    // Number of entries on the task; 0 when the service sends none.
    std::int64_t entryCount = 0;

    static Task fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const Task &, const Task &) = default;
};

// The task named inside a time entry.
struct TaskRef {
    std::int64_t id = 0;
    QString name;

    static TaskRef fromJson(const nlohmann::ordered_json &json);
    static TaskRef of(const Task &task) { return TaskRef{task.id, task.name}; }

    friend bool operator==(const TaskRef &, const TaskRef &) = default;
};

} // namespace corvane
