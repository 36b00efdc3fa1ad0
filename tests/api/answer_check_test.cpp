// How answers outside 200 to 299 (and unreadable successes) become errors,
// over real HTTP, and how "retry-after" values are read.

#include "api_fixture.h"

#include "api/server_address.h"
#include "utils/json_read.h"

#include <QDateTime>
#include <QLocale>

#include <typeinfo>

namespace corvane::test {
namespace {

// Chooses the exception a case must end in: api means exactly ApiException, network means
// NetworkException, overlap means OverlapException, and format means a FormatError that is not an
// ApiException at all.
enum class Kind { api, network, overlap, format };

// One table row: what the dev service answers (status, body, content type, headers), which request
// is sent, and every field the resulting exception must carry. Network and format rows expect a
// statusCode of 0.
struct FailureCase {
    const char *name;
    int status;
    std::string body;
    std::string contentType;
    dev::HeaderList headers;
    // Sent as a time entry save instead of a user read.
    bool save;
    Kind kind;
    std::int64_t statusCode;
    QString message;
    std::optional<QString> code;
    // The expected wait, as a range (none: no wait at all).
    std::optional<std::pair<std::chrono::seconds, std::chrono::seconds>> retryAfter;
    // Ids of the entries an OverlapException lists, in order. Only checked when the failure is an
    // OverlapException.
    std::vector<std::int64_t> overlapping;
};

// The user-facing texts the client is expected to put in place of the answer's own message.
// kNetwork is also the code that network failures carry.
const QString kBusy = QStringLiteral("Corvane is busy. Try again in a minute.");
const QString kUnavailable = QStringLiteral("Corvane isn't responding properly right now. Try again shortly.");
const QString kMaintenance = QStringLiteral("Corvane is down for a few minutes for maintenance. Try again shortly.");
const QString kUnexpected = QStringLiteral(
    "Corvane sent an unexpected response. If you're on public Wi-Fi, you may need to sign in to it first.");
const QString kSessionEnded = QStringLiteral("Your session has ended. Sign in again.");
const QString kRequestFailed = QStringLiteral("Request failed");
const QString kNetwork = QStringLiteral("network");
const std::string kHtml = "<!DOCTYPE html><html><body>Please sign in to the Wi-Fi</body></html>";

// Uses the C locale so day and month names come out in English whatever the system locale is. It
// converts to UTC first so the " GMT" suffix is true, giving for example "Tue, 05 Mar 2024
// 10:02:00 GMT".
QString httpDate(const QDateTime &when)
{
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

// A range with both ends at s, for a wait that must match to the second.
std::optional<std::pair<std::chrono::seconds, std::chrono::seconds>> exactly(std::chrono::seconds s)
{
    return std::pair{s, s};
}

// One case to a few lines reads as a table.
// clang-format off
std::vector<FailureCase> failureCases()
{
    using namespace std::chrono;
    // Computed when the table is built, so by the time its request is answered slightly less than
    // an hour remains. The date also keeps only whole seconds, which is why its row accepts
    // anything from 3590 s to 3600 s.
    const std::string inAnHour = httpDate(QDateTime::currentDateTimeUtc().addSecs(3600)).toStdString();
    const std::string json = "application/json";
    const std::string html = "text/html";
    const auto retry = [](std::string value) { return dev::HeaderList{{"Retry-After", std::move(value)}}; };
    // The rows show the rules. 429 and 503 to 504 use fixed texts whatever the body says. A
    // negative or non-numeric wait gives none, and a past date gives 0 s. HTML is
    // "unauthenticated" on 401 but a network failure on 403 or 200. A JSON body that is not an
    // object is a network failure. A null or absent message falls back to "Request failed". A 409
    // becomes an OverlapException only when overlapping_entries is a list. A 200 whose body is not
    // the expected object is a FormatError.
    return {
        {"429 waits the seconds it names", 429, R"({"message":"slow down"})", json, retry("120"), false, Kind::api,
         429, kBusy, QStringLiteral("too_many_requests"), exactly(120s), {}},
        {"429 with a negative wait", 429, "", json, retry("-5"), false, Kind::api, 429, kBusy,
         QStringLiteral("too_many_requests"), std::nullopt, {}},
        {"429 with a word for a wait", 429, "", json, retry("soon"), false, Kind::api, 429, kBusy,
         QStringLiteral("too_many_requests"), std::nullopt, {}},
        {"429 waiting until a date", 429, "", json, retry(inAnHour), false, Kind::api, 429, kBusy,
         QStringLiteral("too_many_requests"), std::pair{3590s, 3600s}, {}},
        {"502 without a wait", 502, kHtml, html, {}, false, Kind::api, 502, kUnavailable, QStringLiteral("unavailable"),
         std::nullopt, {}},
        {"504 keeps its own text over the body's", 504, R"({"message":"gateway","code":"x"})", json, retry("7"), false,
         Kind::api, 504, kUnavailable, QStringLiteral("unavailable"), exactly(7s), {}},
        {"503 with a date that has passed", 503, "", json, retry("Wed, 21 Oct 2015 07:28:00 GMT"), false, Kind::api, 503,
         kMaintenance, QStringLiteral("maintenance"), exactly(0s), {}},
        {"500 with an empty body", 500, "", json, {}, false, Kind::api, 500, kRequestFailed, std::nullopt, std::nullopt,
         {}},
        {"401 with an HTML page", 401, kHtml, html, {}, false, Kind::api, 401, kSessionEnded,
         QStringLiteral("unauthenticated"), std::nullopt, {}},
        {"403 with an HTML page", 403, kHtml, html, {}, false, Kind::network, 0, kUnexpected, kNetwork, std::nullopt, {}},
        {"401 with an error object", 401, R"({"message":"Token expired.","code":"token_expired"})", json, {}, false,
         Kind::api, 401, QStringLiteral("Token expired."), QStringLiteral("token_expired"), std::nullopt, {}},
        {"401 with an empty object", 401, "{}", json, {}, false, Kind::api, 401, kRequestFailed, std::nullopt,
         std::nullopt, {}},
        {"401 with a JSON list", 401, "[1,2]", json, {}, false, Kind::network, 0, kUnexpected, kNetwork, std::nullopt,
         {}},
        {"404 with JSON text", 404, R"("missing")", json, {}, false, Kind::network, 0, kUnexpected, kNetwork,
         std::nullopt, {}},
        {"422 ignores the errors member", 422,
         R"({"message":"The name has already been taken.","code":"validation_failed","errors":{"name":["taken"]}})",
         json, {}, false, Kind::api, 422, QStringLiteral("The name has already been taken."),
         QStringLiteral("validation_failed"), std::nullopt, {}},
        {"422 with null message and code", 422, R"({"message":null,"code":null})", json, {}, false, Kind::api, 422,
         kRequestFailed, std::nullopt, std::nullopt, {}},
        {"409 listing overlapping entries", 409,
         R"({"message":"This overlaps Design, 09:00–10:00.","overlapping_entries":[)" + kEntryJson + "]}", json, {},
         true, Kind::overlap, 409, QStringLiteral("This overlaps Design, 09:00–10:00."), std::nullopt, std::nullopt,
         {21}},
        {"409 with an empty list and no message", 409, R"({"overlapping_entries":[]})", json, {}, true, Kind::overlap,
         409, QStringLiteral("This overlaps another entry."), std::nullopt, std::nullopt, {}},
        {"409 without overlapping entries", 409, R"({"message":"Already stopped.","code":"conflict"})", json, {}, true,
         Kind::api, 409, QStringLiteral("Already stopped."), QStringLiteral("conflict"), std::nullopt, {}},
        {"409 whose overlapping entries are not a list", 409, R"({"overlapping_entries":null})", json, {}, true,
         Kind::api, 409, kRequestFailed, std::nullopt, std::nullopt, {}},
        {"200 with an HTML page", 200, kHtml, html, {}, false, Kind::network, 0, kUnexpected, kNetwork, std::nullopt,
         {}},
        {"200 with an empty body where an object is due", 200, "", json, {}, false, Kind::format, 0, {}, std::nullopt,
         std::nullopt, {}},
        {"200 with a list where an object is due", 200, "[]", json, {}, false, Kind::format, 0, {}, std::nullopt,
         std::nullopt, {}},
    };
}
// clang-format on

using AnswerCheck = ServiceTest;

TEST_F(AnswerCheck, EachRefusalBecomesItsError)
{
    // A body of more than 64 KiB is checked on a worker thread: each case with
    // a body runs again padded past that, and must fail the same way.
    std::vector<std::pair<FailureCase, std::size_t>> runs;
    for (const FailureCase &c : failureCases()) {
        runs.emplace_back(c, 0);
        // An empty body has nothing to pad, so only rows with a body run twice.
        if (!c.body.empty())
            runs.emplace_back(c, 100 * 1024);
    }
    for (const auto &[c, padding] : runs) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(padding ? "padded" : "as sent");
        service.reset();
        dev::Reply reply = dev::Reply::json(c.status, c.body);
        reply.contentType = c.contentType;
        reply.headers = c.headers;
        reply.padding = padding;
        // Save rows answer on the time entry update route and all other rows on the user route.
        // The route strings use the service's placeholders, not real ids.
        service.respond(c.save ? "PUT /workspaces/{w}/time-entries/{id}" : "GET /user", reply);

        const Instant start = *parseIsoInstant(std::string_view("2024-03-04T09:00:00Z"));
        // Entry 21 in workspace 7, an hour long and rejecting overlaps, matches the entry that the
        // 409 bodies list.
        const Failure failure = c.save ? failureOf(api->updateTimeEntry(7, 21,
                                                                        TimeEntryFields{}
                                                                            .withStartedAt(start)
                                                                            .withEndedAt(start.addSecs(3600))
                                                                            .withProjectId(3)
                                                                            .withOverlap(OverlapCheck::reject)))
                                       : failureOf(api->getUser());
        ASSERT_TRUE(failure.error) << "no failure";

        // A format failure must not also be an ApiException. The status, message and wait checks
        // below only apply to ApiException, so the row ends here.
        if (c.kind == Kind::format) {
            EXPECT_TRUE(failure.as<FormatError>());
            EXPECT_FALSE(failure.as<ApiException>());
            continue;
        }
        const ApiException *e = failure.as<ApiException>();
        ASSERT_TRUE(e) << "not an ApiException";
        const std::type_info &expected = c.kind == Kind::network   ? typeid(NetworkException)
                                         : c.kind == Kind::overlap ? typeid(OverlapException)
                                                                   : typeid(ApiException);
        // Compares the dynamic type by name, so an exception of a derived type counts as a
        // mismatch where a plain ApiException is due.
        EXPECT_EQ(std::string(typeid(*e).name()), std::string(expected.name()));
        EXPECT_EQ(e->statusCode(), c.statusCode);
        EXPECT_EQ(e->message().toStdString(), c.message.toStdString());
        EXPECT_EQ(e->code(), c.code);
        // Uses the status that was sent, not the statusCode expected. So the 403 and 200 HTML
        // rows, reported as network failures, are still not temporary, while 429 and every status
        // from 502 up are.
        EXPECT_EQ(e->isTemporary(), c.status == 429 || c.status >= 502);
        if (c.retryAfter) {
            ASSERT_TRUE(e->retryAfter());
            EXPECT_GE(*e->retryAfter(), c.retryAfter->first);
            EXPECT_LE(*e->retryAfter(), c.retryAfter->second);
        } else {
            EXPECT_FALSE(e->retryAfter());
        }
        if (const auto *overlap = failure.as<OverlapException>()) {
            std::vector<std::int64_t> ids;
            for (const TimeEntry &entry : overlap->overlappingEntries())
                ids.push_back(entry.id);
            EXPECT_EQ(ids, c.overlapping);
        }
    }
}

// With now fixed at 10:00:00 GMT on 5 March 2024, the IMF, RFC 850 and asctime forms at 10:02,
// 10:01 and 10:00:30 give 120 s, 60 s and 30 s. A date a day earlier gives 0 s. Surrounding spaces
// around a number are accepted. Blank, negative, fractional, out-of-range-day and non-GMT values
// give no wait.
TEST(RetryAfter, ReadsSecondsAndTheThreeHttpDateForms)
{
    using namespace std::chrono;
    // The ms field of the parsed instant is the now that each date is measured against.
    const std::int64_t now = parseIsoInstant(std::string_view("2024-03-05T10:00:00Z"))->ms;
    const struct {
        std::optional<QString> value;
        std::optional<milliseconds> wait;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("120"), 120s},
        {QStringLiteral(" 7 "), 7s},
        {QStringLiteral("0"), 0s},
        {QStringLiteral("-5"), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("soon"), std::nullopt},
        {QStringLiteral("Tue, 05 Mar 2024 10:02:00 GMT"), 120s},
        {QStringLiteral("Tuesday, 05-Mar-24 10:01:00 GMT"), 60s},
        {QStringLiteral("Tue Mar  5 10:00:30 2024"), 30s},
        {QStringLiteral("Mon, 04 Mar 2024 10:00:00 GMT"), 0s},
        {QStringLiteral("Tue, 32 Mar 2024 10:00:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 05 Mar 2024 10:02:00 CET"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(parseRetryAfter(c.value, now), c.wait);
    }
}

// The default ports, 443 for https and 80 for http, are left out of the suffix. Any other port is
// kept after the host.
TEST(ServerSuffix, NamesTheHostAndAnyUnusualPort)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://corvane.example/api", " (corvane.example)"},
        {"https://corvane.example:443/api", " (corvane.example)"},
        {"http://corvane.example:80/api", " (corvane.example)"},
        {"https://corvane.example:8443/api", " (corvane.example:8443)"},
        {"http://127.0.0.1:8787/api", " (127.0.0.1:8787)"},
    };
    for (const auto &[url, suffix] : cases)
        EXPECT_EQ(serverSuffixOf(QString::fromLatin1(url)).toStdString(), suffix) << url;
    // The suffix with no argument is that of the client's default base URL.
    EXPECT_EQ(serverSuffix(), serverSuffixOf(ApiClient::defaultBaseUrl()));
}

} // namespace
} // namespace corvane::test
