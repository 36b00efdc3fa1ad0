#pragma once

// The in-memory state of the development service and its rules, independent
// of HTTP: users and tokens, workspaces and membership, projects, tasks, tags
// and time entries with uuids, server ids and edit times, the change feed that
// sync pulls page through, and the push that applies queued client changes.
// The online endpoints change the same records, so the next pull returns them.
// Every route the client calls is answered, reports (computed from these
// records, days in the caller's time zone) and ticket keys included.
// Thread-safe: every call takes one lock.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::dev {

class DevService;
struct LoggedRequest;
struct Reply;

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct ModelRequest {
    std::string method;
    // The endpoint path after "/api", e.g. "/workspaces/7/projects".
    std::string path;
    // Decoded query pairs in order.
    TextPairs query;
    TextPairs headers;
    std::string body;

    // First header of that name (compared without regard to case).
    std::optional<std::string> header(const std::string &name) const;
    // First query value of that key.
    std::optional<std::string> queryValue(const std::string &key) const;
};

struct ModelResponse {
    int status = 200;
    TextPairs headers;
    // JSON text; empty for 204.
    std::string body;

    static ModelResponse json(int status, const nlohmann::ordered_json &body);
    static ModelResponse empty(int status);
};

class ServiceModel {
public:
    using Json = nlohmann::ordered_json;

    ServiceModel();
    ~ServiceModel();
    ServiceModel(const ServiceModel &) = delete;
    ServiceModel &operator=(const ServiceModel &) = delete;

    // Answers one request of the service's JSON API.
    ModelResponse handle(const ModelRequest &request);

    // Server clock, UTC milliseconds. It follows the system clock until
    // setNow or advance fixes it.
    std::int64_t now() const;
    void setNow(std::int64_t ms);
    void advance(std::int64_t ms);

    // Accounts. Passwords are kept only to compare at sign-in.
    std::int64_t addUser(const std::string &name, const std::string &email, const std::string &password,
                         const std::string &timeFormat = "24h", const std::string &timezone = "Europe/London");
    // A new token "<id>|<secret>" for the user, as sign-in makes one.
    std::string issueToken(std::int64_t userId);
    std::int64_t addWorkspace(const std::string &name, std::int64_t ownerId, const std::string &currency = "GBP");
    void addMember(std::int64_t workspaceId, std::int64_t userId, const std::string &role = "member");
    void removeMember(std::int64_t workspaceId, std::int64_t userId);
    void removeWorkspace(std::int64_t workspaceId);

    // Records made as another device would make them (edit time: now). Each
    // gives the new record's uuid.
    std::string addProject(std::int64_t workspaceId, const std::string &name, double hourlyRate = 0);
    std::string addTask(const std::string &projectUuid, const std::string &name);
    std::string addTag(std::int64_t workspaceId, const std::string &name, const std::string &color = "#03A9F4");
    std::string addEntry(std::int64_t workspaceId, std::int64_t userId, const std::string &projectUuid,
                         std::int64_t startedAt, std::optional<std::int64_t> endedAt,
                         const std::optional<std::string> &description = std::nullopt);
    // `count` finished entries, the first starting at `firstStart`, each
    // `duration` long and `spacing` after the previous one's start.
    std::vector<std::string> seedEntries(std::int64_t workspaceId, std::int64_t userId, const std::string &projectUuid,
                                         int count, std::int64_t firstStart, std::int64_t duration = 1'800'000,
                                         std::int64_t spacing = 3'600'000);

    // Changes a record as another device would, with the edit time now (or
    // `editedAt`). Keys as the records' JSON and the sync payloads name them:
    // entries "description", "started_at", "ended_at" (texts or null),
    // "project_uuid", "task_uuid", "tag_uuids"; projects "name", "client",
    // "color", "hourly_rate", "billing_type", "day_rate", "hours_per_day",
    // "fixed_fee", "estimated_hours", "status" ("completed" or "active"); tasks "name",
    // "status" ("done" or "active"); tags "name", "color". False when no live
    // record has that uuid.
    bool editRecord(const std::string &uuid, const Json &fields, std::optional<std::int64_t> editedAt = std::nullopt);
    // Deletes a record as another device would (a project takes its tasks and
    // entries with it).
    bool deleteRecord(const std::string &uuid);
    // Loses a project with its tasks and entries and leaves no deletion in the
    // change feed, as a service restarted without them would. False when no
    // project has that uuid.
    bool loseProject(const std::string &uuid);
    // The service's JSON of a live record, or null.
    Json record(const std::string &uuid) const;
    // Whether the service knows the uuid as a deleted record.
    bool isDeleted(const std::string &uuid) const;
    // Live time entries of a workspace.
    int entryCount(std::int64_t workspaceId) const;
    // Every live record of a workspace as the service's JSON, in uuid order:
    // {"projects": [...], "tasks": [...], "tags": [...], "time_entries": [...]}.
    Json workspaceRecords(std::int64_t workspaceId) const;
    // How many times a sync push answered a change carrying this "op_id"
    // (whatever the result), so a change sent twice shows.
    int timesPushed(const std::string &opId) const;

    // Time entries (and deletions) per page of a sync pull; default 100.
    void setPageSize(int items);
    // Incremental pulls whose "since" lies before this instant answer 410
    // "since_too_old"; deletions older than it are forgotten.
    void forgetChangesBefore(std::int64_t ms);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Lets the model answer every route of `service` that has no canned reply or
// handler; scripted faults still come first. The model must outlive the
// service's serving.
void serveModel(DevService &service, ServiceModel &model);

// The model's answer to a request as the service sends it: for a handler that
// changes how the model's own answer goes out (late, say).
Reply modelReply(ServiceModel &model, const LoggedRequest &request);

// UTC milliseconds as ISO-8601 text with three decimals and "Z".
std::string isoMs(std::int64_t ms);
// Strict ISO-8601 instant ("Z" or an offset required; fractions below the
// millisecond dropped), or none.
std::optional<std::int64_t> parseIso(const std::string &text);

} // namespace corvane::dev
