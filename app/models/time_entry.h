#pragma once

#include "models/project.h"
#include "models/shared.h"
#include "models/tag.h"
#include "models/task.h"
#include "utils/time_types.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// A finished or running time entry.
struct TimeEntry {
    // Zero or less for an entry made offline and not yet known to the service.
    std::int64_t id = 0;
    std::int64_t workspaceId = 0;
    std::int64_t projectId = 0;
    // Shared by the entries of one list that name the same project.
    Shared<Project> project;
    std::int64_t userId = 0;
    std::optional<QString> description;
    Instant startedAt;
    // None while running.
    std::optional<Instant> endedAt;
    bool isRunning = false;
    std::optional<std::int64_t> durationSeconds;
    std::optional<TaskRef> task;
    std::vector<Tag> tags;

    static TimeEntry fromJson(const nlohmann::ordered_json &json);

    // Entries of `entries` whose projects, tasks or tags are equal come to share them.
    static void shareAlike(std::vector<TimeEntry> &entries);

    // The same entry with another tag list.
    TimeEntry copyWith(std::vector<Tag> newTags) const;

    friend bool operator==(const TimeEntry &, const TimeEntry &) = default;
};

} // namespace corvane
