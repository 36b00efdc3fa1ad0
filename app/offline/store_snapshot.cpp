#include "offline/store_snapshot.h"

#include "utils/json_read.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace corvane {

StoreSnapshot StoreSnapshot::load(Connection &db, std::int64_t workspaceId)
{
    StoreSnapshot s;
    s.projects = RowMap<ProjectRow>(Projects::select(db, "workspace_id = ?", workspaceId));
    s.tasks = RowMap<TaskRow>(Tasks::select(db, "workspace_id = ?", workspaceId));
    s.tags = RowMap<TagRow>(Tags::select(db, "workspace_id = ?", workspaceId));
    return s;
}

namespace {

// The records of one table named by `ids`, once each: for every id the first
// row in database order whose server id or local id it is, as the full
// load's lookup by id finds it.
template <typename Table>
std::vector<typename Table::Row> rowsNamed(Connection &db, std::int64_t workspaceId,
                                           const std::vector<std::int64_t> &ids)
{
    std::vector<typename Table::Row> rows;
    for (const std::int64_t id : ids) {
        auto row =
            Typed<Table>::selectOne(db,
                                    "workspace_id = ?1 AND (server_id = ?2 OR local_id = ?2) ORDER BY rowid LIMIT 1",
                                    workspaceId, id);
        const auto same = [&row](const auto &other) { return row && other.uuid == row->uuid; };
        if (row && std::none_of(rows.begin(), rows.end(), same))
            rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace

StoreSnapshot StoreSnapshot::loadNamed(Connection &db, std::int64_t workspaceId, std::int64_t projectId,
                                       std::optional<std::int64_t> taskId, const std::vector<std::int64_t> &tagIds)
{
    StoreSnapshot s;
    s.projects = RowMap<ProjectRow>(rowsNamed<LocalProjectsTable>(db, workspaceId, {projectId}));
    if (taskId)
        s.tasks = RowMap<TaskRow>(rowsNamed<LocalTasksTable>(db, workspaceId, {*taskId}));
    s.tags = RowMap<TagRow>(rowsNamed<LocalTagsTable>(db, workspaceId, tagIds));
    return s;
}

const Json &StoreSnapshot::json(const std::string &text)
{
    auto found = m_jsonCache.find(text);
    if (found != m_jsonCache.end())
        return found->second;
    Json decoded = parseJson(text);
    if (!decoded.is_object())
        throw FormatError("stored JSON is not an object");
    return m_jsonCache.emplace(text, std::move(decoded)).first->second;
}

Json StoreSnapshot::projectJson(const ProjectRow &row)
{
    Json out = json(row.json);
    out["id"] = shownId(row);
    out["workspace_id"] = row.workspaceId;
    return out;
}

Project StoreSnapshot::project(const ProjectRow &row)
{
    return Project::fromJson(projectJson(row));
}

std::optional<Task> StoreSnapshot::task(const TaskRow &row)
{
    const auto *project = projects.find(row.projectUuid);
    if (!project)
        return std::nullopt;
    Json out = json(row.json);
    out["id"] = shownId(row);
    out["project_id"] = shownId(*project);
    return Task::fromJson(out);
}

Tag StoreSnapshot::tag(const TagRow &row)
{
    Json out = json(row.json);
    out["id"] = shownId(row);
    return Tag::fromJson(out);
}

std::optional<Json> StoreSnapshot::entryJson(const EntryRow &row)
{
    const auto *project = projects.find(row.projectUuid);
    if (!project)
        return std::nullopt;
    const TaskRow *task = row.taskUuid ? tasks.find(*row.taskUuid) : nullptr;

    Json out = Json::object();
    out["id"] = shownId(row);
    out["workspace_id"] = row.workspaceId;
    out["project_id"] = shownId(*project);
    out["project"] = projectJson(*project);
    out["user_id"] = row.userId;
    out["description"] = row.description ? Json(*row.description) : Json(nullptr);
    out["started_at"] = isoMsText(row.startedAt);
    out["ended_at"] = row.endedAt ? Json(isoMsText(*row.endedAt)) : Json(nullptr);
    out["is_running"] = !row.endedAt.has_value();
    out["duration_seconds"] = row.endedAt ? Json((*row.endedAt - row.startedAt) / 1000) : Json(nullptr);
    out["task_id"] = task ? Json(shownId(*task)) : Json(nullptr);
    if (task) {
        Json ref = Json::object();
        ref["id"] = shownId(*task);
        const auto &taskJson = json(task->json);
        const auto name = taskJson.find("name");
        ref["name"] = name != taskJson.end() ? *name : Json(nullptr);
        out["task"] = std::move(ref);
    } else {
        out["task"] = nullptr;
    }
    Json tagList = Json::array();
    const Json uuids = parseJson(row.tagUuids);
    if (!uuids.is_array())
        throw FormatError("stored tag list is not a list");
    for (const auto &uuid : uuids) {
        if (!uuid.is_string())
            throw FormatError("stored tag list holds a non-text");
        const auto *tag = tags.find(uuid.get_ref<const std::string &>());
        if (!tag)
            continue;
        Json t = json(tag->json);
        t["id"] = shownId(*tag);
        tagList.push_back(std::move(t));
    }
    out["tags"] = std::move(tagList);
    return out;
}

std::optional<TimeEntry> StoreSnapshot::entry(const EntryRow &row)
{
    auto json = entryJson(row);
    if (!json)
        return std::nullopt;
    return TimeEntry::fromJson(*json);
}

namespace {

// True when none of the eight bytes needs escaping (no byte below 0x20, no '"', no '\\').
inline bool plainWord(std::uint64_t v)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return !(zeroByte(v ^ (ones * 0x22)) | zeroByte(v ^ (ones * 0x5C)) | ((v - ones * 0x20) & ~v & highs));
}

void writeString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((i & 7) == 0) {
            while (i + 8 <= text.size()) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + i, 8);
                if (!plainWord(word))
                    break;
                i += 8;
            }
            if (i >= text.size())
                break;
        }
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[ch >> 4];
            out += hex[ch & 0xF];
        }
    }
    out.append(text, plain, std::string::npos);
    out += '"';
}

// Written in place: a stored record holds a dozen numbers, and a page of
// them is written in one go.
template <typename Integer> void writeNumber(std::string &out, Integer value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void writeJson(std::string &out, const Json &value)
{
    using Type = Json::value_t;
    switch (value.type()) {
    case Type::null:
        out += "null";
        break;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Type::number_integer:
        writeNumber(out, value.get<std::int64_t>());
        break;
    case Type::number_unsigned:
        writeNumber(out, value.get<std::uint64_t>());
        break;
    case Type::string:
        writeString(out, value.get_ref<const std::string &>());
        break;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                out += ',';
            first = false;
            writeJson(out, item);
        }
        out += ']';
        break;
    }
    case Type::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, item] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeJson(out, item);
        }
        out += '}';
        break;
    }
    default: // floats and the rest: the library's own form
        out += value.dump();
    }
}

} // namespace

std::string dumpJson(const Json &value)
{
    // The same text as Json::dump() for valid UTF-8, without its per-byte decoder.
    std::string out;
    out.reserve(256);
    writeJson(out, value);
    return out;
}

} // namespace corvane
