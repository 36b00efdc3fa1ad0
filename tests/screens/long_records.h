#pragma once

// Records with the longest texts real workspaces hold: a project, its client,
// a task and a tag named in 10,000 characters, and entries described in
// 200,000, made on the service as another device would make them.

#include "devservice/service_model.h"
#include "support/shown_texts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::test {

struct LongRecords {
    static inline const QString description = longText(200'000);
    static inline const QString name = longText(10'000);

    std::string project;
    std::string task;
    std::string tag;

    // The project, its task and the tag in the workspace.
    LongRecords(dev::ServiceModel &model, std::int64_t workspaceId)
    {
        const std::string text = name.toStdString();
        project = model.addProject(workspaceId, text, 45);
        model.editRecord(project, {{"client", text}});
        task = model.addTask(project, text);
        tag = model.addTag(workspaceId, text);
    }

    // An entry of the project with the task, the tag and the long description;
    // running when it has no end.
    std::string addEntry(dev::ServiceModel &model, std::int64_t workspaceId, std::int64_t userId, std::int64_t start,
                         std::optional<std::int64_t> end) const
    {
        const std::string uuid = model.addEntry(workspaceId, userId, project, start, end, description.toStdString());
        model.editRecord(uuid, {{"task_uuid", task}, {"tag_uuids", {tag}}});
        return uuid;
    }
};

} // namespace corvane::test
