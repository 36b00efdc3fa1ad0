#pragma once

// An in-memory copy of one workspace's projects, tasks and tags, built by one
// store operation and dropped when it ends; rebuilds rows into service records.

#include "models/project.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/time_entry.h"
#include "offline/tables.h"
#include "utils/json_read.h"
#include "utils/time_types.h"
#include "utils/uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

using Json = nlohmann::ordered_json;

// Rows of one kind in database order, with a lookup by uuid. The index holds
// views of the rows' own uuids, so the rows are taken whole and never moved.
template <typename Row> class RowMap {
public:
    RowMap() = default;
    explicit RowMap(std::vector<Row> rows) : m_rows(std::move(rows))
    {
        m_byUuid.reserve(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_byUuid.emplace(m_rows[i].uuid, i);
    }
    RowMap(const RowMap &) = delete;
    RowMap &operator=(const RowMap &) = delete;
    RowMap(RowMap &&) = default; // a vector's move keeps its elements in place
    RowMap &operator=(RowMap &&) = default;

    const Row *find(std::string_view uuid) const
    {
        const auto it = m_byUuid.find(uuid);
        return it == m_byUuid.end() ? nullptr : &m_rows[it->second];
    }
    // The first row whose server id or local id equals `id`.
    const Row *byId(std::int64_t id) const
    {
        for (const auto &row : m_rows)
            if (row.serverId == id || row.localId == id)
                return &row;
        return nullptr;
    }
    const std::vector<Row> &rows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
    std::unordered_map<std::string_view, std::size_t> m_byUuid;
};

// The id a record shows to readers: its server id when set, else its local id.
template <typename Row> std::int64_t shownId(const Row &row)
{
    return row.serverId.value_or(row.localId);
}

class StoreSnapshot {
public:
    // Reads the workspace's projects, tasks and tags (three queries).
    static StoreSnapshot load(Connection &db, std::int64_t workspaceId);
    // Reads only the records these ids (server or local) name, each as a
    // full load's lookup by that id finds it (an id names one record: server
    // ids are the service's, local records have negative local ids). An entry
    // that refers to no other records rebuilds from it as from a full load.
    static StoreSnapshot loadNamed(Connection &db, std::int64_t workspaceId, std::int64_t projectId,
                                   std::optional<std::int64_t> taskId, const std::vector<std::int64_t> &tagIds);

    RowMap<ProjectRow> projects;
    RowMap<TaskRow> tasks;
    RowMap<TagRow> tags;

    const ProjectRow *projectById(std::int64_t id) const { return projects.byId(id); }
    const TaskRow *taskById(std::int64_t id) const { return tasks.byId(id); }
    const TagRow *tagById(std::int64_t id) const { return tags.byId(id); }

    // The decoded object of a JSON text, decoded once per snapshot; a text
    // that is not an object fails.
    const Json &json(const std::string &text);

    Json projectJson(const ProjectRow &row);
    Project project(const ProjectRow &row);
    // None when the task's project is not in the snapshot.
    std::optional<Task> task(const TaskRow &row);
    Tag tag(const TagRow &row);
    // The entry in the service's shape. One whose project is no longer here
    // carries a project of id 0 that no read lists, so it still shows and
    // can be moved to another project.
    std::optional<Json> entryJson(const EntryRow &row);
    std::optional<TimeEntry> entry(const EntryRow &row);

private:
    // A task as an entry names it: its id and name.
    Json taskRefJson(const TaskRow &row);
    // The stored tags an entry names, in its order; names of tags no longer stored are skipped.
    // Read once per snapshot for each list's text.
    const std::vector<const TagRow *> &tagRowsOf(const EntryRow &row);
    // The model read by `read` from a row, once per row's uuid.
    template <typename Row, typename Model, typename Read>
    const Model &cachedModel(std::unordered_map<std::string, Model> &cache, const Row &row, Read &&read);

    std::unordered_map<std::string, Json> m_jsonCache;
    std::unordered_map<std::string, Shared<Project>> m_projectModels;
    std::unordered_map<std::string, TaskRef> m_taskRefs;
    std::unordered_map<std::string, Tag> m_tagModels;
    std::unordered_map<std::string, std::vector<const TagRow *>> m_tagLists;
};

// Writes a JSON value as compact text.
std::string dumpJson(const Json &value);
// The same into `out`, replacing what it held: a caller writing many values
// reuses one buffer.
void dumpJson(const Json &value, std::string &out);

} // namespace corvane
