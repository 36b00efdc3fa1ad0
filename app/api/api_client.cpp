/*
 * Turns each service operation into an HTTP request, sends it through the owned NetworkClient, and
 * turns the answer into a model value or an exception. Every operation runs the same path: it
 * builds a JSON body and a path under "/workspaces/<id>", `send` adds the headers and the current
 * token, `readAnswer` runs throwIfError and decodeAnswer, and then a reader function builds the
 * result. Answers over 64 KiB are checked, decoded and read on a worker thread instead of where
 * they arrive. Error answers become ApiException, NetworkException or OverlapException, and a
 * "retry-after" header is parsed from either seconds or one of three HTTP date forms.
 */
#include "api/api_client.h"

#include "api/server_address.h"
#include "utils/async.h"
#include "utils/json_read.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>

namespace corvane {

using json = nlohmann::ordered_json;

namespace {

// User-facing messages: 429 gets kTooManyRequests, 503 gets kMaintenance, 502 and 504 get
// kUnavailable, and a 401 whose body is not JSON gets kSessionEnded. kRequestFailed is used when
// an error body has no "message".
const QString kTooManyRequests = QStringLiteral("Corvane is busy. Try again in a minute.");
const QString kUnavailable = QStringLiteral("Corvane isn't responding properly right now. Try again shortly.");
const QString kMaintenance = QStringLiteral("Corvane is down for a few minutes for maintenance. Try again shortly.");
const QString kSessionEnded = QStringLiteral("Your session has ended. Sign in again.");
const QString kRequestFailed = QStringLiteral("Request failed");

// Decimal text of an id for paths and query values, e.g. 42 gives "42".
QString id(std::int64_t value)
{
    return QString::number(value);
}

// Prefix of every workspace endpoint, e.g. 7 gives "/workspaces/7", later appended to the base
// URL.
QString workspacePath(std::int64_t workspaceId)
{
    return QStringLiteral("/workspaces/") + id(workspaceId);
}

// YYYY-MM-DD from the value's own calendar fields.
QString formatDate(const WallClock &value)
{
    // Zero-padded to fixed widths, e.g. year 987, month 3, day 5 gives "0987-03-05"; the time of
    // day is dropped.
    const QDate date = value.date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// An empty vector gives [] rather than null, so "tag_ids" is always a list.
json idsJson(const std::vector<std::int64_t> &ids)
{
    json list = json::array();
    for (std::int64_t value : ids)
        list.push_back(value);
    return list;
}

// An absent id becomes an explicit JSON null, so the key is still sent; e.g. nullopt gives null
// and 5 gives 5.
json optionalIdJson(const std::optional<std::int64_t> &value)
{
    return value ? json(*value) : json(nullptr);
}

// Callers treat a none result as a body that is not JSON.
std::optional<json> parseBody(const QByteArray &body)
{
    return parseJsonOrNone(std::string_view(body.constData(), std::size_t(body.size())));
}

// The returned reference points into the caller's optional, so that optional must outlive every
// use of the result.
const json &expectObject(const std::optional<json> &value)
{
    if (!value || !value->is_object())
        throw FormatError("answer: expected an object");
    return *value;
}

const json &expectList(const std::optional<json> &value)
{
    if (!value || !value->is_array())
        throw FormatError("answer: expected a list");
    return *value;
}

// --- Readers of a decoded answer (run on a worker thread for a large one) ---

template <typename T> T readObject(std::optional<json> answer)
{
    // The optional is taken by value, so a reader run off-thread owns its decoded answer.
    return T::fromJson(expectObject(answer));
}

template <typename T> std::vector<T> readAnswerList(std::optional<json> answer)
{
    // Every element goes through T::fromJson; "answer" is the label given to readList for its
    // errors.
    return readList<T>(expectList(answer), "answer", [](const json &element) { return T::fromJson(element); });
}

// A project's, task's or tag's texts are held once however many entries name it.
std::vector<TimeEntry> readEntries(std::optional<json> answer)
{
    auto entries = readAnswerList<TimeEntry>(std::move(answer));
    TimeEntry::shareAlike(entries);
    return entries;
}

std::vector<Tag> readTags(std::optional<json> answer)
{
    // Unlike the other readers, a missing answer is passed on as JSON null instead of failing
    // here, so Tag::listFromJson decides what an empty body gives.
    return Tag::listFromJson(answer ? *answer : json(nullptr));
}

json takeObject(std::optional<json> answer)
{
    // Only the throw matters here; the object is then moved out, so a large sync document is not
    // copied.
    expectObject(answer);
    return std::move(*answer);
}

// What an operation that uses no answer reads.
struct NoAnswer {};

// decodeAnswer still runs before this, so a successful status with a non-JSON body still fails.
NoAnswer ignoreAnswer(std::optional<json>)
{
    return {};
}

// Bodies up to this size are checked and decoded where they arrive, which
// takes well under a millisecond; a larger one is checked, decoded and read
// on a worker thread, so that its parse does not hold up the UI loop.
constexpr qsizetype kDecodeInPlaceBytes = 64 * 1024;

// throwIfError, decodeAnswer, then `read`.
template <typename T> QCoro::Task<T> readAnswer(HttpResponse response, T (*read)(std::optional<json>))
{
    // The cut-off is inclusive: a 65536-byte body is handled here and a 65537-byte one goes to a
    // worker. In both branches the status check runs first, so error answers throw before any
    // reader sees them.
    if (response.body.size() <= kDecodeInPlaceBytes) {
        throwIfError(response);
        co_return read(decodeAnswer(response));
    }
    // The response is moved into the job so it stays alive on the worker thread; `read` is a plain
    // function pointer, so the job carries no other state.
    auto job = [response = std::move(response), read] {
        throwIfError(response);
        return read(decodeAnswer(response));
    };
    // The coroutine resumes with the job's result once the worker finishes.
    auto reading = runOffThread(std::move(job));
    co_return co_await reading;
}

// "name" and "client" are always written; "color" only when given. The rate's keys are merged into
// the top level of the body, not nested.
json projectBody(const std::optional<QString> &client, const std::optional<QString> &color, const QString &name,
                 const ProjectRate &rate)
{
    json body = json::object();
    body["name"] = jsonText(name);
    body["client"] = jsonText(client);
    const json rateKeys = rate.toJson();
    for (const auto &[key, value] : rateKeys.items())
        body[key] = value;
    if (color)
        body["color"] = jsonText(*color);
    return body;
}

// "task_id" and "ended_at" are sent as null when absent, so the key is always present; "overlap"
// is left out entirely unless set. Times go out as isoMs text.
json timeEntryBody(const TimeEntryFields &fields)
{
    json body = json::object();
    body["project_id"] = fields.projectId;
    body["task_id"] = optionalIdJson(fields.taskId);
    body["tag_ids"] = idsJson(fields.tagIds);
    body["description"] = jsonText(fields.description);
    body["started_at"] = isoMs(fields.startedAt);
    body["ended_at"] = fields.endedAt ? json(isoMs(*fields.endedAt)) : json(nullptr);
    if (fields.overlap)
        body["overlap"] = overlapCheckName(*fields.overlap);
    return body;
}

// Percent-encodes everything but the unreserved characters.
QString encodeQueryPart(const QString &text)
{
    // toPercentEncoding works on UTF-8 bytes, e.g. "a b&c" gives "a%20b%26c", so '&' and '=' in a
    // value cannot split the query.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// --- HTTP dates (IMF-fixdate, RFC 850 and asctime forms) ---

int monthIndex(QStringView name)
{
    // The match is exact and case-sensitive, with 1-based results, e.g. "Nov" gives 11; 0 means
    // unknown and every caller tests for it.
    static const std::array<const char *, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QLatin1String(months[std::size_t(i)]))
            return i + 1;
    }
    return 0;
}

// The length must match exactly, e.g. "6" fails for length 2; an empty view passes only for length
// 0.
bool isDigits(QStringView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Accepts only "HH:MM:SS" with two digits each, e.g. "08:49:37"; QTime::isValid then rejects
// out-of-range parts such as "24:00:00" or a seconds value of 60.
std::optional<QTime> parseClock(QStringView text)
{
    const auto parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3 || !isDigits(parts[0], 2) || !isDigits(parts[1], 2) || !isDigits(parts[2], 2))
        return std::nullopt;
    const QTime time(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Only checks that the text is a weekday name in the requested form; it is never compared with the
// date's real weekday.
bool isWeekday(QStringView name, bool longForm)
{
    static const std::array<const char *, 7> shortNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const std::array<const char *, 7> longNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                          "Friday", "Saturday", "Sunday"};
    for (std::size_t i = 0; i < 7; ++i) {
        if (name == QLatin1String(longForm ? longNames[i] : shortNames[i]))
            return true;
    }
    return false;
}

std::optional<QDateTime> parseHttpDate(const QString &text)
{
    // Skipping empty parts lets the asctime form's double space before a one-digit day ("Nov  6")
    // split into the same five parts.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An impossible date such as 31 Feb, or a clock parseClock refused, gives none; every accepted
    // date is taken as UTC.
    auto build = [](int year, int month, int day, std::optional<QTime> time) -> std::optional<QDateTime> {
        const QDate date(year, month, day);
        if (!date.isValid() || !time)
            return std::nullopt;
        return QDateTime(date, *time, QTimeZone::utc());
    };
    // Sun, 06 Nov 1994 08:49:37 GMT
    if (parts.size() == 6 && parts[0].endsWith(QLatin1Char(',')) && parts[5] == QLatin1String("GMT")) {
        // chopped(1) drops the trailing comma before the name check.
        const QStringView weekday = QStringView(parts[0]).chopped(1);
        // The day must be exactly two digits and the year exactly four.
        if (isWeekday(weekday, false) && isDigits(parts[1], 2) && isDigits(parts[3], 4)) {
            const int month = monthIndex(parts[2]);
            if (month)
                return build(parts[3].toInt(), month, parts[1].toInt(), parseClock(parts[4]));
        }
        return std::nullopt;
    }
    // Sunday, 06-Nov-94 08:49:37 GMT
    if (parts.size() == 4 && parts[0].endsWith(QLatin1Char(',')) && parts[3] == QLatin1String("GMT")) {
        const QStringView weekday = QStringView(parts[0]).chopped(1);
        // The RFC 850 date is a single dash-joined part such as "06-Nov-94".
        const auto dateParts = QStringView(parts[1]).split(QLatin1Char('-'));
        if (isWeekday(weekday, true) && dateParts.size() == 3 && isDigits(dateParts[0], 2) &&
            isDigits(dateParts[2], 2)) {
            const int month = monthIndex(dateParts[1]);
            int year = dateParts[2].toInt();
            // Two-digit years below 70 are read as 20xx and the rest as 19xx, e.g. "94" gives 1994
            // and "05" gives 2005.
            year += year < 70 ? 2000 : 1900;
            if (month)
                return build(year, month, dateParts[0].toInt(), parseClock(parts[2]));
        }
        return std::nullopt;
    }
    // Sun Nov  6 08:49:37 1994
    if (parts.size() == 5 && isWeekday(parts[0], false) && isDigits(parts[4], 4) &&
        (isDigits(parts[2], 1) || isDigits(parts[2], 2))) {
        // The asctime form has no comma and no "GMT"; its day may have one or two digits and the
        // year comes last.
        const int month = monthIndex(parts[1]);
        if (month)
            return build(parts[4].toInt(), month, parts[2].toInt(), parseClock(parts[3]));
    }
    // Reached when no form matched, or when the asctime month name is unknown.
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::milliseconds> parseRetryAfter(const std::optional<QString> &value, std::int64_t nowMs)
{
    if (!value)
        return std::nullopt;
    const QString text = value->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The sign is allowed here so that "-5" is handled as a number and refused, not tried as a
    // date; "+30" gives 30 seconds.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        // Numbers too large to hold count as unreadable.
        bool isNumber = false;
        const qlonglong seconds = text.toLongLong(&isNumber);
        // toLongLong fails past the 64-bit range, and the upper bound keeps seconds × 1000 within
        // a milliseconds count.
        if (!isNumber || seconds < 0 || seconds > std::chrono::milliseconds::max().count() / 1000)
            return std::nullopt;
        return std::chrono::seconds(seconds);
    }
    const auto date = parseHttpDate(text);
    if (!date)
        return std::nullopt;
    // E.g. a date 30 s after nowMs gives 30000 ms; a date already passed gives 0, not a negative
    // wait.
    const std::int64_t wait = date->toMSecsSinceEpoch() - nowMs;
    return std::chrono::milliseconds(wait > 0 ? wait : 0);
}

void throwIfError(const HttpResponse &response)
{
    // Success returns without looking at the body; decoding happens separately in decodeAnswer.
    const int status = response.statusCode;
    if (status >= 200 && status <= 299)
        return;

    // These statuses are decided from the status and header alone; the body is never read, and
    // retryAfter may be none.
    if (status == 429 || status == 502 || status == 503 || status == 504) {
        const auto header = response.header("retry-after");
        // Header bytes are read as Latin-1 before parsing.
        const auto retryAfter = parseRetryAfter(header ? std::optional(QString::fromLatin1(*header)) : std::nullopt);
        if (status == 429)
            throw ApiException(status, kTooManyRequests, QStringLiteral("too_many_requests"), retryAfter);
        if (status == 503)
            throw ApiException(status, kMaintenance, QStringLiteral("maintenance"), retryAfter);
        throw ApiException(status, kUnavailable, QStringLiteral("unavailable"), retryAfter);
    }

    // An empty error body counts as an empty object, so it ends in the generic ApiException with
    // kRequestFailed and no code.
    const std::optional<json> parsed = response.body.isEmpty() ? std::optional(json::object())
                                                               : parseBody(response.body);
    if (!parsed) {
        // Only a 401 whose body is not JSON maps to kSessionEnded; a 401 with a JSON object goes
        // through the message and code path below.
        if (status == 401)
            throw ApiException(status, kSessionEnded, QStringLiteral("unauthenticated"));
        throw NetworkException::unexpectedResponse();
    }
    // JSON that is not an object, such as a list, is treated like an unreadable answer.
    if (!parsed->is_object())
        throw NetworkException::unexpectedResponse();

    const json &object = *parsed;
    // Only a 409 that carries an "overlapping_entries" list becomes OverlapException; any other
    // 409 falls through to the generic ApiException. A malformed element makes readList throw
    // instead.
    if (status == 409) {
        const auto overlapping = object.find("overlapping_entries");
        if (overlapping != object.end() && overlapping->is_array()) {
            auto entries = readList<TimeEntry>(*overlapping, "overlapping_entries",
                                               [](const json &element) { return TimeEntry::fromJson(element); });
            throw OverlapException(textMember(object, "message").value_or(OverlapException::kDefaultMessage),
                                   std::move(entries));
        }
    }
    throw ApiException(status, textMember(object, "message").value_or(kRequestFailed), textMember(object, "code"));
}

std::optional<json> decodeAnswer(const HttpResponse &response)
{
    // 204 gives none whatever its body holds; readObject and readAnswerList then throw
    // FormatError, while readTags receives null.
    if (response.statusCode == 204 || response.body.isEmpty())
        return std::nullopt;
    auto value = parseBody(response.body);
    if (!value)
        throw NetworkException::unexpectedResponse();
    return value;
}

// --- ApiClient ---

ApiClient::ApiClient(QString baseUrl, std::chrono::milliseconds headTimeout, std::chrono::milliseconds bodyTimeout)
    : m_baseUrl(std::move(baseUrl)), m_httpClient(std::make_unique<NetworkClient>(headTimeout, bodyTimeout))
{
}

// A null client is replaced by a default NetworkClient, so m_httpClient is never null afterwards.
ApiClient::ApiClient(QString baseUrl, std::unique_ptr<NetworkClient> httpClient)
    : m_baseUrl(std::move(baseUrl)), m_httpClient(std::move(httpClient))
{
    if (!m_httpClient)
        m_httpClient = std::make_unique<NetworkClient>();
}

ApiClient::~ApiClient() = default;

QString ApiClient::defaultBaseUrl()
{
    return defaultApiBaseUrl();
}

QUrl ApiClient::uri(const QString &path, const Query &query) const
{
    // Plain concatenation, so `path` must begin with "/", e.g. base "…/api" plus "/user".
    // StrictMode makes QUrl reject text it cannot parse instead of correcting it.
    QString text = m_baseUrl + path;
    if (!query.empty()) {
        QStringList pairs;
        // Pairs go out in Query order, and duplicate keys are kept.
        for (const auto &[key, value] : query)
            pairs << encodeQueryPart(key) + QLatin1Char('=') + encodeQueryPart(value);
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return QUrl(text, QUrl::StrictMode);
}

QNetworkRequest ApiClient::request(const QString &path, const Query &query) const
{
    // Content-Type is set even on GET and DELETE requests without a payload.
    QNetworkRequest request(uri(path, query));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    // The token is read while the request is built, so a later setToken does not change a request
    // already prepared.
    if (m_token)
        request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    return request;
}

QCoro::Task<HttpResponse> ApiClient::send(QString path, QByteArray verb, std::optional<json> body, Query query)
{
    // The request, including the token, is built before the first suspension point in this
    // coroutine.
    QNetworkRequest prepared = request(path, query);
    std::optional<QByteArray> payload;
    // A JSON body is serialised compactly with dump(). DELETE still carries a body when one is
    // given, as deleteTask does.
    if (body)
        payload = QByteArray::fromStdString(body->dump());
    else if (verb != "GET" && verb != "DELETE")
        payload = QByteArray(); // an empty body with its length, so the service does not wait for one
    // The client is held by pointer: the request must not touch `this` once it is in flight.
    NetworkClient *client = m_httpClient.get();
    co_return co_await client->send(std::move(prepared), std::move(verb), std::move(payload));
}

template <typename T>
QCoro::Task<T> ApiClient::call(QString path, QByteArray verb, std::optional<json> body, AnswerReader<T> read,
                               Query query)
{
    // The parameters are held by value in the coroutine frame, so they outlive the caller's
    // temporaries; exceptions from sending or reading reach whoever awaits this.
    auto sending = send(std::move(path), std::move(verb), std::move(body), std::move(query));
    HttpResponse response = co_await sending;
    auto reading = readAnswer(std::move(response), read);
    co_return co_await reading;
}

QCoro::Task<> ApiClient::command(QString path, QByteArray verb, std::optional<json> body)
{
    // Even with no answer used, the status check and JSON decode still run.
    auto calling = call(std::move(path), std::move(verb), std::move(body), &ignoreAnswer);
    co_await calling;
}

// The body is built before the call task is created, and the device name is fixed text.
QCoro::Task<LoginResult> ApiClient::login(QString email, QString password)
{
    json body = json::object();
    body["email"] = jsonText(email);
    body["password"] = jsonText(password);
    body["device_name"] = "Corvane for Windows";
    return call(QStringLiteral("/login"), "POST", std::move(body), &readObject<LoginResult>);
}

QCoro::Task<> ApiClient::logout()
{
    return command(QStringLiteral("/logout"), "POST", std::nullopt);
}

QCoro::Task<> ApiClient::revokeToken(QString hash, std::int64_t tokenId)
{
    json body = json::object();
    body["token_id"] = tokenId;
    body["token_hash"] = jsonText(hash);
    return command(QStringLiteral("/tokens/revoke"), "POST", std::move(body));
}

QCoro::Task<User> ApiClient::getUser()
{
    return call(QStringLiteral("/user"), "GET", std::nullopt, &readObject<User>);
}

QCoro::Task<std::vector<Workspace>> ApiClient::getWorkspaces()
{
    return call(QStringLiteral("/workspaces"), "GET", std::nullopt, &readAnswerList<Workspace>);
}

QCoro::Task<std::vector<Project>> ApiClient::getProjects(std::int64_t workspaceId)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects"), "GET", std::nullopt,
                &readAnswerList<Project>);
}

QCoro::Task<Project> ApiClient::createProject(std::int64_t workspaceId, std::optional<QString> client,
                                              std::optional<QString> color, QString name, ProjectRate rate)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects"), "POST",
                projectBody(client, color, name, rate), &readObject<Project>);
}

QCoro::Task<Project> ApiClient::updateProject(std::int64_t workspaceId, std::int64_t projectId,
                                              std::optional<QString> client, std::optional<QString> color, QString name,
                                              ProjectRate rate)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId), "PUT",
                projectBody(client, color, name, rate), &readObject<Project>);
}

QCoro::Task<> ApiClient::deleteProject(std::int64_t workspaceId, std::int64_t projectId)
{
    return command(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId), "DELETE", std::nullopt);
}

// Shared by completeProject and reopenProject; with no body, `send` attaches an empty payload.
QCoro::Task<Project> ApiClient::postProject(QString path)
{
    return call(std::move(path), "POST", std::nullopt, &readObject<Project>);
}

QCoro::Task<Project> ApiClient::completeProject(std::int64_t workspaceId, std::int64_t projectId)
{
    return postProject(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) +
                       QStringLiteral("/complete"));
}

QCoro::Task<Project> ApiClient::reopenProject(std::int64_t workspaceId, std::int64_t projectId)
{
    return postProject(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) +
                       QStringLiteral("/reopen"));
}

QCoro::Task<std::vector<Task>> ApiClient::getTasks(std::int64_t workspaceId, std::int64_t projectId)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) + QStringLiteral("/tasks"),
                "GET", std::nullopt, &readAnswerList<Task>);
}

QCoro::Task<Task> ApiClient::createTask(std::int64_t workspaceId, std::int64_t projectId, QString name)
{
    json body = json::object();
    body["name"] = jsonText(name);
    return call(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) + QStringLiteral("/tasks"),
                "POST", std::move(body), &readObject<Task>);
}

QCoro::Task<Task> ApiClient::updateTask(std::int64_t workspaceId, std::int64_t taskId, std::optional<bool> isDone,
                                        std::optional<QString> name)
{
    // Only the fields given are sent; with both absent the PATCH body is {}.
    json body = json::object();
    if (name)
        body["name"] = jsonText(*name);
    if (isDone)
        body["status"] = *isDone ? "done" : "active";
    return call(workspacePath(workspaceId) + QStringLiteral("/tasks/") + id(taskId), "PATCH", std::move(body),
                &readObject<Task>);
}

QCoro::Task<> ApiClient::deleteTask(std::int64_t workspaceId, std::int64_t taskId, bool moveEntries,
                                    std::optional<std::int64_t> targetTaskId)
{
    // The body exists only when moving entries; an absent target then goes out as an explicit null
    // under the key.
    std::optional<json> body;
    if (moveEntries) {
        body = json::object();
        (*body)["move_entries_to_task_id"] = optionalIdJson(targetTaskId);
    }
    return command(workspacePath(workspaceId) + QStringLiteral("/tasks/") + id(taskId), "DELETE", std::move(body));
}

QCoro::Task<std::vector<TicketKey>> ApiClient::getTicketKeys(std::int64_t workspaceId, std::int64_t projectId)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) +
                    QStringLiteral("/ticket-keys"),
                "GET", std::nullopt, &readAnswerList<TicketKey>);
}

QCoro::Task<TicketTaskResult> ApiClient::createTasksFromTicketKeys(std::int64_t workspaceId, std::int64_t projectId)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/projects/") + id(projectId) +
                    QStringLiteral("/tasks/from-ticket-keys"),
                "POST", std::nullopt, &readObject<TicketTaskResult>);
}

QCoro::Task<std::vector<Tag>> ApiClient::getTags(std::int64_t workspaceId)
{
    // readTags, not readAnswerList, so an empty answer reaches Tag::listFromJson instead of
    // throwing FormatError.
    return call(workspacePath(workspaceId) + QStringLiteral("/tags"), "GET", std::nullopt, &readTags);
}

QCoro::Task<Tag> ApiClient::createTag(std::int64_t workspaceId, std::optional<QString> color, QString name)
{
    json body = json::object();
    body["name"] = jsonText(name);
    if (color)
        body["color"] = jsonText(*color);
    return call(workspacePath(workspaceId) + QStringLiteral("/tags"), "POST", std::move(body), &readObject<Tag>);
}

QCoro::Task<Tag> ApiClient::updateTag(std::int64_t workspaceId, std::int64_t tagId, QString color, QString name)
{
    json body = json::object();
    body["name"] = jsonText(name);
    // Both name and color are always sent, unlike createTag, where color is optional.
    body["color"] = jsonText(color);
    return call(workspacePath(workspaceId) + QStringLiteral("/tags/") + id(tagId), "PUT", std::move(body),
                &readObject<Tag>);
}

QCoro::Task<> ApiClient::deleteTag(std::int64_t workspaceId, std::int64_t tagId)
{
    return command(workspacePath(workspaceId) + QStringLiteral("/tags/") + id(tagId), "DELETE", std::nullopt);
}

QCoro::Task<std::vector<TimeEntry>> ApiClient::getTimeEntries(std::int64_t workspaceId, std::optional<Instant> from,
                                                              std::optional<Instant> to)
{
    // "from" and "to" are instants as isoMsQ text; either may be left out.
    Query query;
    if (from)
        query.emplace_back(QStringLiteral("from"), isoMsQ(*from));
    if (to)
        query.emplace_back(QStringLiteral("to"), isoMsQ(*to));
    return call(workspacePath(workspaceId) + QStringLiteral("/time-entries"), "GET", std::nullopt, &readEntries,
                std::move(query));
}

QCoro::Task<TimeEntry> ApiClient::createTimeEntry(std::int64_t workspaceId, TimeEntryFields fields)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/time-entries"), "POST", timeEntryBody(fields),
                &readObject<TimeEntry>);
}

QCoro::Task<TimeEntry> ApiClient::updateTimeEntry(std::int64_t workspaceId, std::int64_t entryId,
                                                  TimeEntryFields fields)
{
    return call(workspacePath(workspaceId) + QStringLiteral("/time-entries/") + id(entryId), "PUT",
                timeEntryBody(fields), &readObject<TimeEntry>);
}

QCoro::Task<> ApiClient::deleteTimeEntry(std::int64_t workspaceId, std::int64_t entryId)
{
    return command(workspacePath(workspaceId) + QStringLiteral("/time-entries/") + id(entryId), "DELETE", std::nullopt);
}

QCoro::Task<std::optional<TimeEntry>> ApiClient::getCurrentTimer(std::int64_t workspaceId)
{
    // The 204 check comes before readAnswer, so "no running timer" gives none instead of
    // FormatError; a 200 with an empty body still throws FormatError.
    const HttpResponse response =
        co_await send(workspacePath(workspaceId) + QStringLiteral("/timer/current"), "GET", std::nullopt);
    if (response.statusCode == 204)
        co_return std::nullopt;
    auto reading = readAnswer(std::move(response), &readObject<TimeEntry>);
    TimeEntry entry = co_await reading;
    co_return entry;
}

QCoro::Task<TimeEntry> ApiClient::startTimer(std::int64_t workspaceId, std::optional<QString> description,
                                             std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                             std::optional<std::int64_t> taskId)
{
    // "task_id" goes out as null when absent and "tag_ids" always as a list, possibly empty.
    json body = json::object();
    body["project_id"] = projectId;
    body["task_id"] = optionalIdJson(taskId);
    body["tag_ids"] = idsJson(tagIds);
    body["description"] = jsonText(description);
    return call(workspacePath(workspaceId) + QStringLiteral("/timer/start"), "POST", std::move(body),
                &readObject<TimeEntry>);
}

QCoro::Task<TimeEntry> ApiClient::stopTimer(std::int64_t workspaceId, std::int64_t entryId)
{
    // There is no body, so `send` attaches an empty payload.
    return call(workspacePath(workspaceId) + QStringLiteral("/timer/") + id(entryId) + QStringLiteral("/stop"), "POST",
                std::nullopt, &readObject<TimeEntry>);
}

QCoro::Task<TimeEntry> ApiClient::updateRunningTimer(std::int64_t workspaceId, std::int64_t entryId,
                                                     std::optional<QString> description,
                                                     std::optional<std::vector<std::int64_t>> tagIds,
                                                     std::optional<std::int64_t> taskId, bool updateDescription,
                                                     bool updateTask)
{
    // The flags, not the optionals, decide whether "description" and "task_id" are sent, so a none
    // value with its flag set is still written out. "tag_ids" appears only when tagIds is given.
    // With the defaults, only "description" is sent.
    json body = json::object();
    if (updateDescription)
        body["description"] = jsonText(description);
    if (updateTask)
        body["task_id"] = optionalIdJson(taskId);
    if (tagIds)
        body["tag_ids"] = idsJson(*tagIds);
    return call(workspacePath(workspaceId) + QStringLiteral("/timer/") + id(entryId), "PATCH", std::move(body),
                &readObject<TimeEntry>);
}

QCoro::Task<Report> ApiClient::getReport(std::int64_t workspaceId, std::optional<WallClock> from,
                                         std::optional<std::int64_t> projectId, std::optional<std::int64_t> tagId,
                                         std::optional<std::int64_t> taskId, std::optional<WallClock> to)
{
    // Dates are date-only text. The query order is from, to, project_id, task_id, tag_id, which
    // differs from the parameter order.
    Query query;
    if (from)
        query.emplace_back(QStringLiteral("from"), formatDate(*from));
    if (to)
        query.emplace_back(QStringLiteral("to"), formatDate(*to));
    if (projectId)
        query.emplace_back(QStringLiteral("project_id"), id(*projectId));
    if (taskId)
        query.emplace_back(QStringLiteral("task_id"), id(*taskId));
    if (tagId)
        query.emplace_back(QStringLiteral("tag_id"), id(*tagId));
    return call(workspacePath(workspaceId) + QStringLiteral("/reports"), "GET", std::nullopt, &readObject<Report>,
                std::move(query));
}

QCoro::Task<json> ApiClient::syncChanges(std::int64_t workspaceId, std::optional<std::int64_t> after,
                                         std::optional<QString> since)
{
    Query query;
    // "since" goes out exactly as given; "after" is written as decimal text.
    if (since)
        query.emplace_back(QStringLiteral("since"), *since);
    if (after)
        query.emplace_back(QStringLiteral("after"), id(*after));
    // takeObject returns the whole answer object as it arrived.
    return call(workspacePath(workspaceId) + QStringLiteral("/sync/changes"), "GET", std::nullopt, &takeObject,
                std::move(query));
}

QCoro::Task<json> ApiClient::syncPush(std::int64_t workspaceId, json changes)
{
    json body = json::object();
    // The caller's list is moved into the body without a copy.
    body["changes"] = std::move(changes);
    return call(workspacePath(workspaceId) + QStringLiteral("/sync/push"), "POST", std::move(body), &takeObject);
}

} // namespace corvane
