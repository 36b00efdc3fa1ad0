#pragma once

#include "api/api_exception.h"
#include "api/network_client.h"
#include "api/workspace_api.h"
#include "models/login_result.h"
#include "models/project.h"
#include "models/project_rate.h"
#include "models/report.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"
#include "models/user.h"
#include "models/workspace.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// The wait a "retry-after" header asks for: whole seconds (0 or more), or an
// HTTP date (the time from `nowMs` until then, zero once it has passed).
// Blank, negative or unreadable values give none.
std::optional<std::chrono::milliseconds> parseRetryAfter(const std::optional<QString> &value,
                                                         std::int64_t nowMs = systemNowMs());

// The client of the Corvane web service: one coroutine per endpoint.
//
// Every operation fails with ApiException kinds (NetworkException for
// transport failures and answers that are not JSON, OverlapException for
// refused overlapping time entries); an answer of the wrong shape fails with
// FormatError. The workspace-data operations are those of WorkspaceApi.
class ApiClient : public WorkspaceApi {
public:
    // `baseUrl` ends in "/api"; every endpoint path is appended to it as text.
    explicit ApiClient(QString baseUrl = defaultBaseUrl(),
                       std::chrono::milliseconds headTimeout = NetworkClient::kDefaultTimeout,
                       std::chrono::milliseconds bodyTimeout = NetworkClient::kDefaultTimeout);
    // Sends through the given client instead of one of its own.
    ApiClient(QString baseUrl, std::unique_ptr<NetworkClient> httpClient);
    ~ApiClient() override;
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    static QString defaultBaseUrl();

    const QString &baseUrl() const { return m_baseUrl; }
    // The bearer token; none until sign-in. Each request carries the token
    // held when it leaves.
    const std::optional<QString> &token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    NetworkClient &httpClient() { return *m_httpClient; }

    // --- Session and account ---
    QCoro::Task<LoginResult> login(QString email, QString password);
    QCoro::Task<> logout();
    QCoro::Task<> revokeToken(QString hash, std::int64_t id);
    QCoro::Task<User> getUser();
    QCoro::Task<std::vector<Workspace>> getWorkspaces();

    // --- Projects ---
    QCoro::Task<std::vector<Project>> getProjects(std::int64_t workspaceId) override;
    QCoro::Task<Project> createProject(std::int64_t workspaceId, std::optional<QString> client,
                                       std::optional<QString> color, QString name, ProjectRate rate) override;
    QCoro::Task<Project> updateProject(std::int64_t workspaceId, std::int64_t projectId, std::optional<QString> client,
                                       std::optional<QString> color, QString name, ProjectRate rate) override;
    QCoro::Task<> deleteProject(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Project> completeProject(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Project> reopenProject(std::int64_t workspaceId, std::int64_t projectId) override;

    // --- Tasks and ticket keys ---
    QCoro::Task<std::vector<Task>> getTasks(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<Task> createTask(std::int64_t workspaceId, std::int64_t projectId, QString name) override;
    QCoro::Task<Task> updateTask(std::int64_t workspaceId, std::int64_t taskId,
                                 std::optional<bool> isDone = std::nullopt,
                                 std::optional<QString> name = std::nullopt) override;
    QCoro::Task<> deleteTask(std::int64_t workspaceId, std::int64_t taskId, bool moveEntries = false,
                             std::optional<std::int64_t> targetTaskId = std::nullopt) override;
    QCoro::Task<std::vector<TicketKey>> getTicketKeys(std::int64_t workspaceId, std::int64_t projectId) override;
    QCoro::Task<TicketTaskResult> createTasksFromTicketKeys(std::int64_t workspaceId, std::int64_t projectId) override;

    // --- Tags ---
    QCoro::Task<std::vector<Tag>> getTags(std::int64_t workspaceId) override;
    QCoro::Task<Tag> createTag(std::int64_t workspaceId, std::optional<QString> color, QString name) override;
    QCoro::Task<Tag> updateTag(std::int64_t workspaceId, std::int64_t tagId, QString color, QString name) override;
    QCoro::Task<> deleteTag(std::int64_t workspaceId, std::int64_t tagId) override;

    // --- Time entries and timer ---
    QCoro::Task<std::vector<TimeEntry>> getTimeEntries(std::int64_t workspaceId,
                                                       std::optional<Instant> from = std::nullopt,
                                                       std::optional<Instant> to = std::nullopt) override;
    QCoro::Task<TimeEntry> createTimeEntry(std::int64_t workspaceId, TimeEntryFields fields) override;
    QCoro::Task<TimeEntry> updateTimeEntry(std::int64_t workspaceId, std::int64_t entryId,
                                           TimeEntryFields fields) override;
    QCoro::Task<> deleteTimeEntry(std::int64_t workspaceId, std::int64_t entryId) override;
    // Status 204 gives none.
    QCoro::Task<std::optional<TimeEntry>> getCurrentTimer(std::int64_t workspaceId) override;
    QCoro::Task<TimeEntry> startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                      std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                      std::optional<std::int64_t> taskId) override;
    QCoro::Task<TimeEntry> stopTimer(std::int64_t workspaceId, std::int64_t entryId) override;
    QCoro::Task<TimeEntry> updateRunningTimer(std::int64_t workspaceId, std::int64_t entryId,
                                              std::optional<QString> description = std::nullopt,
                                              std::optional<std::vector<std::int64_t>> tagIds = std::nullopt,
                                              std::optional<std::int64_t> taskId = std::nullopt,
                                              bool updateDescription = true, bool updateTask = false) override;

    // --- Reports ---
    QCoro::Task<Report> getReport(std::int64_t workspaceId, std::optional<WallClock> from,
                                  std::optional<std::int64_t> projectId, std::optional<std::int64_t> tagId,
                                  std::optional<std::int64_t> taskId, std::optional<WallClock> to) override;

    // --- Sync ---
    // Query "since" (sent unchanged), then "after" (the cursor).
    QCoro::Task<nlohmann::ordered_json> syncChanges(std::int64_t workspaceId,
                                                    std::optional<std::int64_t> after = std::nullopt,
                                                    std::optional<QString> since = std::nullopt);
    // Body {"changes": changes}; `changes` is a JSON list.
    QCoro::Task<nlohmann::ordered_json> syncPush(std::int64_t workspaceId, nlohmann::ordered_json changes);

private:
    using Query = std::vector<std::pair<QString, QString>>;

    // baseUrl + path, then "?" and the percent-encoded query when there is one.
    QUrl uri(const QString &path, const Query &query = {}) const;
    QNetworkRequest request(const QString &path, const Query &query = {}) const;
    QCoro::Task<HttpResponse> send(QString path, QByteArray verb, std::optional<nlohmann::ordered_json> body,
                                   Query query = {});
    template <typename T> using AnswerReader = T (*)(std::optional<nlohmann::ordered_json>);
    // send, then check and decode the answer and read it with `read`: where
    // it arrives when the body is small, on a worker thread when it is large.
    template <typename T>
    QCoro::Task<T> call(QString path, QByteArray verb, std::optional<nlohmann::ordered_json> body, AnswerReader<T> read,
                        Query query = {});
    // call for an operation that uses nothing of the answer.
    QCoro::Task<> command(QString path, QByteArray verb, std::optional<nlohmann::ordered_json> body);
    QCoro::Task<Project> postProject(QString path);

    QString m_baseUrl;
    std::optional<QString> m_token;
    std::unique_ptr<NetworkClient> m_httpClient;
};

// Throws the ApiException kind that a status outside 200 to 299 stands for.
void throwIfError(const HttpResponse &response);
// The JSON of a successful answer; none for 204 or an empty body.
std::optional<nlohmann::ordered_json> decodeAnswer(const HttpResponse &response);

} // namespace corvane
