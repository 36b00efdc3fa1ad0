/*
 * Loads one workspace's project, task and tag rows into maps indexed by uuid, and rebuilds them
 * together with time-entry rows into the JSON objects and models the service sends. A snapshot is
 * filled either by load, which reads every row, or by loadNamed, which reads only the rows some
 * ids name. The builders then find the rows an entry refers to by uuid and patch each row's stored
 * JSON with the ids readers see. Decoded texts, tag lists and built models are cached in the
 * snapshot, so rows shared by many entries are decoded and read once. The file also holds a
 * byte-level JSON writer behind dumpJson.
 */
#include "offline/store_snapshot.h"

#include "utils/json_read.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace corvane {

// The workspace filter applies to all three tables, so a uuid that names a row of another
// workspace finds nothing in this snapshot.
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
        // There is one query per id, and ?2 is bound once and matched against both id columns.
        // ORDER BY rowid LIMIT 1 picks the row that RowMap::byId would meet first in a full load.
        auto row =
            Typed<Table>::selectOne(db,
                                    "workspace_id = ?1 AND (server_id = ?2 OR local_id = ?2) ORDER BY rowid LIMIT 1",
                                    workspaceId, id);
        // Ids that name a record already taken add nothing: ids {7, 7}, or a record's server id
        // and its local id, give one row. An id that names no row also adds nothing, and an empty
        // list gives no rows.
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
    // Without a task id the task map stays empty, so task() returns none for no row and entries
    // built from this snapshot carry no task.
    if (taskId)
        s.tasks = RowMap<TaskRow>(rowsNamed<LocalTasksTable>(db, workspaceId, {*taskId}));
    // The tag rows keep the order of first mention in tagIds, and an empty list leaves the tag map
    // empty.
    s.tags = RowMap<TagRow>(rowsNamed<LocalTagsTable>(db, workspaceId, tagIds));
    return s;
}

// The cache is keyed by the whole text, so rows with identical JSON share one decoded object. The
// returned reference stays valid as more texts are added, because unordered_map does not move its
// elements on rehash.
const Json &StoreSnapshot::json(const std::string &text)
{
    auto found = m_jsonCache.find(text);
    if (found != m_jsonCache.end())
        return found->second;
    Json decoded = parseJson(text);
    // A text that is not an object throws and is not cached, so every later call with it throws
    // again.
    if (!decoded.is_object())
        throw FormatError("stored JSON is not an object");
    return m_jsonCache.emplace(text, std::move(decoded)).first->second;
}

Json StoreSnapshot::projectJson(const ProjectRow &row)
{
    // This copies the cached object before patching it, so the cache keeps the stored form for the
    // next caller.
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
    // A task whose project row is missing cannot show its project_id, so the whole task is
    // dropped.
    const auto *project = projects.find(row.projectUuid);
    if (!project)
        return std::nullopt;
    Json out = json(row.json);
    out["id"] = shownId(row);
    // The project id is the project's shown id (server id when set, else local id), not anything
    // held in the task's own JSON.
    out["project_id"] = shownId(*project);
    return Task::fromJson(out);
}

Tag StoreSnapshot::tag(const TagRow &row)
{
    Json out = json(row.json);
    out["id"] = shownId(row);
    return Tag::fromJson(out);
}

namespace {

// The project of an entry whose project is no longer stored (the service lost
// or deleted it while the entry's change waited): id 0 names no record, so
// readers find no loaded project for it.
Json goneProjectJson(std::int64_t workspaceId)
{
    Json out = Json::object();
    out["id"] = 0;
    out["workspace_id"] = workspaceId;
    out["name"] = "No project yet";
    out["client"] = nullptr;
    out["color"] = "#94A3B8";
    out["hourly_rate"] = 0;
    return out;
}

} // namespace

std::optional<Json> StoreSnapshot::entryJson(const EntryRow &row)
{
    const auto *project = projects.find(row.projectUuid);
    // The task is looked up only when the project is found, so an entry under a gone project shows
    // no task even if its task row is stored.
    const TaskRow *task = project && row.taskUuid ? tasks.find(*row.taskUuid) : nullptr;

    Json out = Json::object();
    out["id"] = shownId(row);
    out["workspace_id"] = row.workspaceId;
    out["project_id"] = project ? shownId(*project) : 0;
    out["project"] = project ? projectJson(*project) : goneProjectJson(row.workspaceId);
    out["user_id"] = row.userId;
    out["description"] = row.description ? Json(*row.description) : Json(nullptr);
    out["started_at"] = isoMsText(row.startedAt);
    out["ended_at"] = row.endedAt ? Json(isoMsText(*row.endedAt)) : Json(nullptr);
    out["is_running"] = !row.endedAt.has_value();
    // Times are in milliseconds, and the division truncates: a start of 1,000 and an end of 61,500
    // give 60 seconds.
    out["duration_seconds"] = row.endedAt ? Json((*row.endedAt - row.startedAt) / 1000) : Json(nullptr);
    out["task_id"] = task ? Json(shownId(*task)) : Json(nullptr);
    out["task"] = task ? taskRefJson(*task) : Json(nullptr);
    Json tagList = Json::array();
    // Tags come in the entry's stored order, and uuids with no stored tag are left out.
    for (const TagRow *tag : tagRowsOf(row)) {
        Json t = json(tag->json);
        t["id"] = shownId(*tag);
        tagList.push_back(std::move(t));
    }
    out["tags"] = std::move(tagList);
    return out;
}

Json StoreSnapshot::taskRefJson(const TaskRow &row)
{
    Json ref = Json::object();
    ref["id"] = shownId(row);
    const auto &taskJson = json(row.json);
    const auto name = taskJson.find("name");
    // The name is copied as stored, whatever its JSON type, and a task JSON with no name member
    // gives null.
    ref["name"] = name != taskJson.end() ? *name : Json(nullptr);
    return ref;
}

const std::vector<const TagRow *> &StoreSnapshot::tagRowsOf(const EntryRow &row)
{
    // The key is the raw list text, so entries whose lists are written identically share one
    // vector, while the same tags in another order are parsed separately.
    auto cached = m_tagLists.find(row.tagUuids);
    if (cached != m_tagLists.end())
        return cached->second;
    const Json uuids = parseJson(row.tagUuids);
    if (!uuids.is_array())
        throw FormatError("stored tag list is not a list");
    std::vector<const TagRow *> held;
    for (const auto &uuid : uuids) {
        // One non-text item rejects the whole list, and nothing is cached for it.
        if (!uuid.is_string())
            throw FormatError("stored tag list holds a non-text");
        if (const auto *tag = tags.find(uuid.get_ref<const std::string &>()))
            held.push_back(tag);
    }
    // The cached pointers point into the rows of the tags map, so they hold only while that map is
    // not replaced.
    return m_tagLists.emplace(row.tagUuids, std::move(held)).first->second;
}

template <typename Row, typename Model, typename Read>
const Model &StoreSnapshot::cachedModel(std::unordered_map<std::string, Model> &cache, const Row &row, Read &&read)
{
    // The read function runs only on a miss, and later rows with the same uuid get the first model
    // built.
    auto found = cache.find(row.uuid);
    if (found == cache.end())
        found = cache.emplace(row.uuid, read(row)).first;
    return found->second;
}

std::optional<TimeEntry> StoreSnapshot::entry(const EntryRow &row)
{
    // What TimeEntry::fromJson reads of entryJson's object, with each project,
    // task and tag read once per snapshot: a project's entries share it.
    const auto *project = projects.find(row.projectUuid);
    const TaskRow *task = project && row.taskUuid ? tasks.find(*row.taskUuid) : nullptr;
    TimeEntry entry;
    entry.id = shownId(row);
    entry.workspaceId = row.workspaceId;
    entry.projectId = project ? shownId(*project) : 0;
    entry.project = readNested("project", [&] {
        return project
                   ? cachedModel(m_projectModels, *project, [this](const ProjectRow &r) { return this->project(r); })
                   : Shared<Project>(Project::fromJson(goneProjectJson(row.workspaceId)));
    });
    entry.userId = row.userId;
    if (row.description)
        entry.description = QString::fromStdString(*row.description);
    entry.startedAt = Instant::fromMs(row.startedAt);
    if (row.endedAt) {
        entry.endedAt = Instant::fromMs(*row.endedAt);
        // This uses the same truncating millisecond-to-second division as entryJson.
        entry.durationSeconds = (*row.endedAt - row.startedAt) / 1000;
    }
    entry.isRunning = !row.endedAt.has_value();
    if (task) {
        entry.task = readNested("task", [&] {
            return cachedModel(m_taskRefs, *task,
                               [this](const TaskRow &r) { return TaskRef::fromJson(taskRefJson(r)); });
        });
    }
    for (const TagRow *held : tagRowsOf(row)) {
        auto found = m_tagModels.find(held->uuid);
        if (found == m_tagModels.end()) {
            // The key names the tag's position within the entry that first reads it. Later entries
            // reuse the cached model without reading it again.
            const std::string key = "tags[" + std::to_string(entry.tags.size()) + "]";
            found = m_tagModels.emplace(held->uuid, readNested(key, [&] { return tag(*held); })).first;
        }
        // The entry gets a copy of the cached Tag.
        entry.tags.push_back(found->second);
    }
    return entry;
}

namespace {

// True when none of the eight bytes needs escaping (no byte below 0x20, no '"', no '\\').
inline bool plainWord(std::uint64_t v)
{
    // zeroByte sets the high bit of a byte that is zero, and whether any bit is set is exact. XOR
    // with 0x22 or 0x5C in every byte turns '"' or '\\' bytes into zeros. The third term sets a
    // byte's high bit when subtracting 0x20 borrows, and masking with ~v leaves out bytes of 0x80
    // and above.
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return !(zeroByte(v ^ (ones * 0x22)) | zeroByte(v ^ (ones * 0x5C)) | ((v - ones * 0x20) & ~v & highs));
}

// The bytes JSON text escapes: the controls, '"' and '\\'.
constexpr auto kEscaped = [] {
    // The table is built at compile time, with one flag for each possible byte value.
    std::array<bool, 256> escaped{};
    for (int byte = 0; byte < 0x20; ++byte)
        escaped[byte] = true;
    escaped['"'] = escaped['\\'] = true;
    return escaped;
}();

bool needsEscape(char ch)
{
    return kEscaped[static_cast<unsigned char>(ch)];
}

std::uint64_t wordAt(std::string_view text, std::size_t at)
{
    std::uint64_t word;
    // memcpy reads the eight bytes without any alignment need. The caller must keep at + 8 within
    // the text.
    std::memcpy(&word, text.data() + at, 8);
    return word;
}

// True when no byte of the text needs escaping, checked eight at a time (the
// last eight overlap the ones before when the length is not a multiple of 8).
bool isPlain(std::string_view text)
{
    // A text shorter than eight bytes has no whole word to read, so it is checked byte by byte.
    if (text.size() < 8) {
        for (const char ch : text)
            if (needsEscape(ch))
                return false;
        return true;
    }
    // For a length of 13, the loop checks bytes 0–7 and the final read checks bytes 5–12. When the
    // length is a multiple of 8, the last word is left to the final read.
    for (std::size_t i = 0; i + 8 < text.size(); i += 8)
        if (!plainWord(wordAt(text, i)))
            return false;
    return plainWord(wordAt(text, text.size() - 8));
}

// Appends JSON text to a string, the same text as Json::dump() for valid
// UTF-8 without its per-byte decoder. Each write first makes room for its
// longest form, so its bytes go in without a check apiece; the string is cut
// to what was written when the writer ends.
class JsonWriter {
public:
    // The string is stretched to its capacity so that writes fill room it already has. m_size
    // marks the real end, and the destructor trims the string back to it. A pointer from room()
    // holds only until the next call, since grow may reallocate.
    explicit JsonWriter(std::string &out) : m_out(out), m_size(out.size()) { m_out.resize(m_out.capacity()); }
    ~JsonWriter() { m_out.resize(m_size); }
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void write(const Json &value);

private:
    // Room for `n` more bytes; gives where they go.
    char *room(std::size_t n)
    {
        // The string grows only when the spare room after m_size is smaller than the write needs.
        if (m_out.size() - m_size < n)
            grow(n);
        return m_out.data() + m_size;
    }
    void grow(std::size_t n);
    void put(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        m_size += text.size();
    }
    void put(char ch)
    {
        *room(1) = ch;
        ++m_size;
    }
    void putString(std::string_view text);
    void putKey(std::string_view key, bool first);
    template <typename Integer> void putNumber(Integer value)
    {
        constexpr std::size_t longest = 20; // 18446744073709551615, -9223372036854775808
        char *at = room(longest);
        // to_chars cannot run out of space here, since 20 bytes fit every 64-bit signed or
        // unsigned value.
        m_size += std::size_t(std::to_chars(at, at + longest, value).ptr - at);
    }

    std::string &m_out;
    std::size_t m_size;
};

void JsonWriter::grow(std::size_t n)
{
    // Doubling keeps reallocations few, and m_size + n covers a single large write. For example,
    // size 256, m_size 250 and n 20 gives 512.
    m_out.resize(std::max(m_out.size() * 2, m_size + n));
}

void JsonWriter::putString(std::string_view text)
{
    // Most texts need no escape and go in whole.
    if (isPlain(text)) {
        // Plain text takes a single copy between quotes, with no per-byte loop.
        char *at = room(text.size() + 2);
        *at = '"';
        std::memcpy(at + 1, text.data(), text.size());
        at[text.size() + 1] = '"';
        m_size += text.size() + 2;
        return;
    }
    static const char hex[] = "0123456789abcdef";
    // At most six bytes a byte ("\u001f") and the quotes.
    char *const start = room(text.size() * 6 + 2);
    char *at = start;
    *at++ = '"';
    for (const char ch : text) {
        if (!needsEscape(ch)) {
            *at++ = ch;
            continue;
        }
        *at++ = '\\';
        switch (ch) {
        case '"':
        case '\\':
            *at++ = ch;
            break;
        case '\b':
            *at++ = 'b';
            break;
        case '\f':
            *at++ = 'f';
            break;
        case '\n':
            *at++ = 'n';
            break;
        case '\r':
            *at++ = 'r';
            break;
        case '\t':
            *at++ = 't';
            break;
        default:
            std::memcpy(at, "u00", 3);
            at[3] = hex[static_cast<unsigned char>(ch) >> 4];
            at[4] = hex[ch & 0xF];
            at += 5;
        }
    }
    *at++ = '"';
    // Only the bytes actually written are counted; the unused part of the reserved room is
    // overwritten by later writes.
    m_size += std::size_t(at - start);
}

// An object member's separator and key: `,"key":`, in one write when plain.
void JsonWriter::putKey(std::string_view key, bool first)
{
    // A key that needs escaping goes through the general string path, in three writes.
    if (!isPlain(key)) {
        if (!first)
            put(',');
        putString(key);
        put(':');
        return;
    }
    // The four extra bytes are the comma, the two quotes and the colon.
    char *const start = room(key.size() + 4);
    char *at = start;
    if (!first)
        *at++ = ',';
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at++ = ':';
    m_size += std::size_t(at - start);
}

void JsonWriter::write(const Json &value)
{
    using Type = Json::value_t;
    switch (value.type()) {
    case Type::null:
        put("null");
        break;
    case Type::boolean:
        put(value.get<bool>() ? "true" : "false");
        break;
    case Type::number_integer:
        putNumber(value.get<std::int64_t>());
        break;
    case Type::number_unsigned:
        putNumber(value.get<std::uint64_t>());
        break;
    case Type::string:
        putString(value.get_ref<const std::string &>());
        break;
    // The containers themselves, not the library's iterators and key proxies.
    case Type::array: {
        put('[');
        bool first = true;
        for (const auto &item : value.get_ref<const Json::array_t &>()) {
            if (!first)
                put(',');
            first = false;
            write(item);
        }
        put(']');
        break;
    }
    case Type::object: {
        put('{');
        bool first = true;
        // Json is ordered_json, so members are written in their insertion order, as dump() would
        // write them.
        for (const auto &[key, item] : value.get_ref<const Json::object_t &>()) {
            putKey(key, first);
            first = false;
            write(item);
        }
        put('}');
        break;
    }
    default: // floats and the rest: the library's own form
        // Floats, binary values and discarded values take the library's own text, appended as is.
        put(value.dump());
    }
}

} // namespace

std::string dumpJson(const Json &value)
{
    std::string out;
    // The reserve gives the writer 256 bytes of room from the start, so small values cause no
    // reallocation.
    out.reserve(256);
    dumpJson(value, out);
    return out;
}

void dumpJson(const Json &value, std::string &out)
{
    out.clear();
    // The temporary writer is destroyed at the end of this statement, which trims out to the
    // written length before the function returns.
    JsonWriter(out).write(value);
}

} // namespace corvane
