/*
 * Models the time-tracking web service in memory: sign-in and tokens, projects, tasks, tags, time
 * entries, the running timer, a billing report and a sync feed that clients pull from and push
 * into. ServiceModel::handle takes the model's one mutex, which the test helpers also take, and
 * Impl then splits the path and dispatches. Each change stamps a record with its edit time, its
 * server change time and a position from one counter shared by all kinds, and pulls page by that
 * position. Deleted records stay flagged so pulls can report them, and pushed duplicates by name
 * merge through an alias map. serveModel sends a DevService's unmatched requests here with "/api"
 * stripped.
 */
#include "devservice/service_model.h"

#include "devservice/dev_service.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace corvane::dev {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Time text

namespace {

// Days since the epoch of a Gregorian date. The year is counted from March so that February's leap
// day falls at its end, and an era groups 400 years of 146097 days. The epoch day itself gives 0:
// y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February belong to the previous March-based year.
    y -= m <= 2;
    // Floors the division for negative years, so yoe always stays in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year. (153·month + 2)/5 steps through the 30- and 31-day months from
    // March, so March gives 0 and January (m = 1) gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// Inverse of daysFromCivil: splits the count into a 400-year era, a year of the era and a
// March-based day, then maps that back to a month and a day. Day 0 gives year 1970, month 1, day 1
// (doe 135080, yoe 369, doy 306, mp 10).
void civilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the era's leap days out before dividing by 365: one day per 4 years is removed and one
    // per 100 and per 400 put back, so the quotient lands on the right year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months 11 and 12 of the March-based year are January and February, which fall in the next
    // calendar year, hence the increment below.
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// Division that rounds towards negative infinity. For a = −1 and b = 86'400'000, C++ gives 0 with
// remainder −1; the signs differ, so the result is −1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Reads exactly n decimal digits starting at `at`. It returns false when the text is too short or
// any of them is not a digit, and `out` is then left unchanged.
bool digitsAt(const std::string &t, std::size_t at, std::size_t n, int &out)
{
    // The bounds check comes before any index, so callers may probe past the end of short text.
    if (at + n > t.size())
        return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return false;
        v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

// Formats milliseconds since the epoch as UTC text with milliseconds and a trailing Z, the form
// every JSON answer here carries. floorDiv keeps negative instants on the right day, so −1 gives
// 23:59:59.999 of the day before the epoch.
std::string isoMs(std::int64_t ms)
{
    const std::int64_t days = floorDiv(ms, 86'400'000);
    // inDay stays in 0..86'399'999 even for negative ms, because days is floored.
    const std::int64_t inDay = ms - days * 86'400'000;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y), m, d,
                  int(inDay / 3'600'000), int(inDay / 60'000 % 60), int(inDay / 1000 % 60), int(inDay % 1000));
    return buffer;
}

// Parses date-and-time text into milliseconds since the epoch. Hours and minutes are required,
// while seconds and a fraction of any length are optional. The text must end in Z or a ±HH:MM
// offset. Anything else, a field out of range or a day the calendar lacks gives none.
std::optional<std::int64_t> parseIso(const std::string &t)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The 4-digit year is read first, since digitsAt checks its own bounds. The size check after
    // it makes every fixed position up to the minutes readable.
    if (!digitsAt(t, 0, 4, y) || t.size() < 16 || t[4] != '-' || !digitsAt(t, 5, 2, mo) || t[7] != '-' ||
        !digitsAt(t, 8, 2, d) || t[10] != 'T' || !digitsAt(t, 11, 2, h) || t[13] != ':' || !digitsAt(t, 14, 2, mi))
        return std::nullopt;
    std::size_t at = 16;
    if (at < t.size() && t[at] == ':') {
        if (!digitsAt(t, at + 1, 2, s))
            return std::nullopt;
        at += 3;
        if (at < t.size() && t[at] == '.') {
            ++at;
            const std::size_t start = at;
            while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])))
                ++at;
            if (at == start)
                return std::nullopt;
            // Only the first three fraction digits count, and shorter fractions are padded: ".5"
            // gives 500 ms, ".1234" gives 123.
            std::string fraction = t.substr(start, std::min<std::size_t>(3, at - start));
            fraction.resize(3, '0');
            ms = std::stoi(fraction);
        }
    }
    // Day 31 passes here for any month. The round trip below refuses days the month lacks.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // Z leaves the offset at 0, hence the empty branch below.
    std::int64_t offsetMin = 0;
    if (at < t.size() && t[at] == 'Z' && at + 1 == t.size()) {
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-') && at + 6 == t.size() && t[at + 3] == ':') {
        int oh = 0, om = 0;
        if (!digitsAt(t, at + 1, 2, oh) || !digitsAt(t, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted from local time below: 10:00+02:00 becomes 08:00 UTC, and
        // −05:30 adds 330 minutes.
        offsetMin = (oh * 60 + om) * (t[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // daysFromCivil would roll a day the month lacks into the next month, so converting back and
    // comparing refuses it.
    const std::int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
    std::int64_t yy = 0;
    unsigned mm = 0, dd = 0;
    civilFromDays(days, yy, mm, dd);
    if (mm != unsigned(mo) || dd != unsigned(d))
        return std::nullopt;
    return ((days * 24 + h) * 60 + mi - offsetMin) * 60'000 + s * 1000 + ms;
}

// ---------------------------------------------------------------------------
// Requests and responses

namespace {

// ASCII lower case, passing each byte through unsigned char so bytes above 127 are valid input to
// tolower.
std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips spaces, tabs and line breaks from both ends. Empty or all-blank text gives an empty
// string.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> ModelRequest::header(const std::string &name) const
{
    return findHeader(headers, name);
}

// The first pair with exactly that key. Later values of a repeated key are ignored, and keys
// compare with case.
std::optional<std::string> ModelRequest::queryValue(const std::string &key) const
{
    for (const auto &[k, value] : query) {
        if (k == key)
            return value;
    }
    return std::nullopt;
}

// Dumps the body compactly; Json is ordered_json, so keys keep the order they were inserted in.
// The JSON content type is set as a header.
ModelResponse ModelResponse::json(int status, const nlohmann::ordered_json &body)
{
    ModelResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = body.dump();
    return response;
}

// No body and no headers; the routes use it for 204 answers.
ModelResponse ModelResponse::empty(int status)
{
    ModelResponse response;
    response.status = status;
    return response;
}

// ---------------------------------------------------------------------------
// The model

namespace {

// A refusal: the status and body of an error answer, or the code and
// message of a refused sync change.
struct Refusal {
    // The HTTP status for a route's error answer. Pushes answer 200 overall and put code and
    // message in the change's result instead (refusedResult).
    int status;
    std::string code;
    std::string message;
    // Null except for overlap refusals, where it lists the conflicting entries.
    Json overlapping;
};

// The 404 refusal for records that are gone.
Refusal notFound(const std::string &message)
{
    return {404, "not_found", message, nullptr};
}
// The 422 refusal for bad input.
Refusal invalid(const std::string &message)
{
    return {422, "validation", message, nullptr};
}

// An error answer with the refusal's own status. overlapping_entries appears only when the refusal
// carries a list.
ModelResponse errorResponse(const Refusal &r)
{
    Json body{{"message", r.message}, {"code", r.code}};
    if (!r.overlapping.is_null())
        body["overlapping_entries"] = r.overlapping;
    return ModelResponse::json(r.status, body);
}

// Messages shared by the routes and by sync pushes, so both refuse with the same text.
const char *kProjectGone = "That project no longer exists.";
const char *kEntryGone = "That entry no longer exists.";
const char *kTimerGone = "That timer no longer exists.";
const char *kTaskOfProject = "Choose a task from this entry's project.";
const char *kTagsOfWorkspace = "Choose tags from this workspace.";
const char *kEndAfterStart = "The end time must be after the start time.";

// Bookkeeping common to every synced kind. The uuid is also the key of the record's map, and
// clients sync by it.
struct Record {
    std::int64_t id = 0;
    std::string uuid;
    std::int64_t workspaceId = 0;
    // When the change was made, either as a pushing client reports it or from the server clock.
    // Stale checks compare it.
    std::int64_t editedAt = 0;
    // Server time of the last change, which the pull's since filter compares.
    std::int64_t changedAt = 0;
    // Feed position taken from the shared counter; a later change always gets a higher value,
    // whatever its kind.
    std::int64_t rev = 0;
    // Deleted records stay in their maps so pulls can list them as deletions; most lookups skip
    // them.
    bool deleted = false;
};

struct Project : Record {
    std::string name;
    std::optional<std::string> client;
    std::string color = "#03A9F4";
    // The routes store only hourly, daily, fixed or non_billable here. editRecord stores any text,
    // and BillingTerms bills unknown types by the hour.
    std::string billingType = "non_billable";
    double hourlyRate = 0;
    std::optional<double> dayRate;
    // Hours in a billed day for daily billing. BillingTerms drops daily terms when this is not
    // above 0.
    double hoursPerDay = 7.5;
    std::optional<double> fixedFee;
    std::optional<double> estimatedHours;
    bool completed = false;
    // Set while the project is completed: the server clock online, or the client's edit time when
    // pushed. None once reopened.
    std::optional<std::int64_t> completedAt;
};

struct Task : Record {
    // A task belongs to one project, and deleting that project deletes the task.
    std::string projectUuid;
    std::string name;
    bool done = false;
};

struct Tag : Record {
    std::string name;
    std::string color = "#03A9F4";
};

// The fields of an entry that a request or a pushed change writes.
struct EntryFields {
    std::string projectUuid;
    // None for time without a task. It may name a deleted task, which answers leave out.
    std::optional<std::string> taskUuid;
    // Tag uuids in the order given. Routes and pushes write them without duplicates.
    std::vector<std::string> tagUuids;
    std::optional<std::string> description;
    std::int64_t startedAt = 0;
    // None while the entry runs as a timer.
    std::optional<std::int64_t> endedAt;
};

// A time entry: the shared record data, the writable fields and the owner. Assigning the
// EntryFields part alone replaces just the writable fields.
struct Entry : Record, EntryFields {
    // Routes and pulls show each user only their own entries. The owner's report is the one place
    // that lists every member's.
    std::int64_t userId = 0;
};

struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    // Compared as plain text at login.
    std::string password;
    std::string timeFormat;
    std::string timezone;
};

struct Workspace {
    std::int64_t id = 0;
    std::string name;
    std::string currency;
    // Member user ids mapped to their role. A user is a member exactly when present, and "owner"
    // unlocks the full report and the ticket-key routes.
    std::map<std::int64_t, std::string> roles;
};

// A sign-in token reads "<id>|<secret>". The id keys the tokens map, and the secret is checked
// against this field.
struct Token {
    std::int64_t userId = 0;
    std::string secret;
};

// Random text of letters and digits from OpenSSL's generator. Bytes of 248 and above are dropped
// because 248 = 4·62, so b % 62 is uniform over the bytes that are kept.
std::string randomText(int length)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    unsigned char bytes[64];
    // Draws 64 bytes at a time until enough are kept; each pass keeps about 97% of them.
    while (int(out.size()) < length) {
        RAND_bytes(bytes, sizeof bytes);
        for (unsigned char b : bytes) {
            if (b < 248 && int(out.size()) < length)
                out += alphabet[b % 62];
        }
    }
    return out;
}

// A random uuid in the 8-4-4-4-12 hex form. Dashes go before bytes 4, 6, 8 and 10.
std::string newUuid()
{
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    // The top nibble of byte 6 becomes 4, the version number of a random uuid.
    b[6] = (b[6] & 0x0f) | 0x40;
    // The top two bits of byte 8 become 10, the variant marker.
    b[8] = (b[8] & 0x3f) | 0x80;
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// Lower-case hex of the SHA-256 digest, 64 characters long. The revoke route compares it with the
// hash a client sends.
std::string sha256Hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Splits a path on slashes and drops empty segments: "/workspaces//3/" gives {"workspaces", "3"},
// and "/" gives an empty list.
std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '/') {
            ++start;
            continue;
        }
        const std::size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// A decimal integer with an optional leading minus. At most 18 characters are accepted, so the
// value cannot overflow std::int64_t; inner signs or any other character give none.
std::optional<std::int64_t> parseId(const std::string &text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A minus is skipped only in first place and only with digits after it. A lone "-" falls
        // through to the digit check and fails.
        if (c == '-' && i == 0 && text.size() > 1)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return text[0] == '-' ? -value : value;
}

// A string member of the object. A missing key, or a value of any other type (null included),
// counts as absent.
std::optional<std::string> optText(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A cleaned description: trimmed, none when empty.
std::optional<std::string> cleanText(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    std::string text = trimmed(value.get<std::string>());
    if (text.empty())
        return std::nullopt;
    return text;
}

// ----- report dates: whole days since the epoch, read and written as
// YYYY-MM-DD, and days in the user's time zone

// "YYYY-MM-DD" of a real calendar date, as days since 1970-01-01; none otherwise.
std::optional<std::int64_t> parseDay(const std::string &text)
{
    int y = 0, m = 0, d = 0;
    // The exact length of 10 rules out times or extra text after the date.
    if (text.size() != 10 || !digitsAt(text, 0, 4, y) || text[4] != '-' || !digitsAt(text, 5, 2, m) || text[7] != '-' ||
        !digitsAt(text, 8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(y, unsigned(m), unsigned(d));
    std::int64_t yy = 0;
    unsigned mm = 0, dd = 0;
    civilFromDays(days, yy, mm, dd);
    // The round trip refuses days the month lacks, such as the 31st of a 30-day month.
    if (mm != unsigned(m) || dd != unsigned(d))
        return std::nullopt;
    return days;
}

// Formats a day count as YYYY-MM-DD, the inverse of parseDay.
std::string dayText(std::int64_t days)
{
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buffer;
}

// The user's IANA zone; "Europe/London" for a name the zone database does
// not know, as the client reads it.
QTimeZone zoneNamed(const std::string &name)
{
    if (!name.empty()) {
        QTimeZone zone(QByteArray::fromStdString(name));
        if (zone.isValid())
            return zone;
    }
    QTimeZone london(QByteArrayLiteral("Europe/London"));
    // Falls back to UTC only when the zone database lacks Europe/London as well.
    return london.isValid() ? london : QTimeZone::utc();
}

// The instant the day begins in the zone (after a gap at midnight, its first minute).
std::int64_t startOfDayMs(const QTimeZone &zone, std::int64_t days)
{
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    return QDateTime(QDate(int(y), int(m), int(d)), QTime(0, 0), zone).toMSecsSinceEpoch();
}

// The day the zone's calendar shows at an instant.
std::int64_t dayInZone(const QTimeZone &zone, std::int64_t ms)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
    return daysFromCivil(date.year(), unsigned(date.month()), unsigned(date.day()));
}

// ----- money: amounts are whole cents until they are written

double money(std::int64_t cents)
{
    // Cents to a currency amount for JSON, e.g. 2250 gives 22.5.
    return double(cents) / 100.0;
}

// An amount rounded half away from zero to whole cents.
std::int64_t toCents(double amount)
{
    // 0.125 gives llround(12.5) = 13, and −0.125 gives −13.
    return std::llround(amount * 100.0);
}

// How the report bills a project's time, after the client's rule for terms
// that lack their amount (`ProjectRate::of`): a daily project without a day
// rate and a fixed project without a fee bill by the hour.
struct BillingTerms {
    // Always one of hourly, daily, fixed or non_billable once of() has set it.
    std::string type;
    // Hourly: the rate. Daily: the day rate and the hours in a billed day.
    double hourlyRate = 0;
    double dayRate = 0;
    double hoursPerDay = 7.5;
    // Fixed: the fee.
    double fixedFee = 0;

    // A daily project with a day rate of 480 and 8 hours bills by the day. Without a day rate, or
    // with 0 hours per day, it falls back to hourly at hourlyRate. A fixed project without a fee,
    // and any unknown type, are hourly too.
    static BillingTerms of(const Project &p)
    {
        BillingTerms terms;
        if (p.billingType == "daily" && p.dayRate && p.hoursPerDay > 0) {
            terms.type = "daily";
            terms.dayRate = *p.dayRate;
            terms.hoursPerDay = p.hoursPerDay;
        } else if (p.billingType == "fixed" && p.fixedFee) {
            terms.type = "fixed";
            terms.fixedFee = *p.fixedFee;
        } else if (p.billingType == "non_billable") {
            terms.type = "non_billable";
        } else {
            terms.type = "hourly";
            terms.hourlyRate = p.hourlyRate;
        }
        return terms;
    }

    // Fixed-price and non-billable time adds nothing to the billable total.
    bool byTime() const { return type == "hourly" || type == "daily"; }

    // The hourly rate a row shows: the rate, a day rate's hourly equivalent
    // to the cent, 0 for fixed-price and non-billable time.
    double rowRate() const
    {
        if (type == "hourly")
            return hourlyRate;
        // A day rate of 480 over 8 hours shows 60. 500 over 7.5 hours shows 66.67, since 6666.67
        // cents round to 6667.
        if (type == "daily")
            return money(toCents(dayRate / hoursPerDay));
        return 0;
    }

    // What that much time costs, rounded half away from zero to whole cents
    // (from the day rate itself, not its rounded hourly equivalent).
    std::int64_t centsFor(std::int64_t seconds) const
    {
        // At 45 an hour, 1800 seconds cost 1800·45·100/3600 = 2250 cents.
        if (type == "hourly")
            return std::llround(double(seconds) * hourlyRate * 100.0 / 3600.0);
        // At 480 for a day of 8 hours, 3600 seconds cost 3600·480·100/(3600·8) = 6000 cents.
        if (type == "daily")
            return std::llround(double(seconds) * dayRate * 100.0 / (3600.0 * hoursPerDay));
        return 0;
    }
};

// ----- ticket keys

// The ticket key that makes up a whole description ("WEB-12", "a-1": letters,
// then letters or digits, "-" and digits), in capitals; none for any other text.
std::optional<std::string> ticketKeyOf(const std::optional<std::string> &description)
{
    if (!description)
        return std::nullopt;
    const std::string text = trimmed(*description);
    const auto dash = text.find('-');
    // The first dash must have 1 to 10 characters before it and 1 to 9 after it. Text without a
    // dash, or ending in one, is no key.
    if (dash == std::string::npos || dash == 0 || dash > 10 || dash + 1 == text.size() || text.size() - dash > 10)
        return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Letters or digits before the dash and only digits after it, so a second dash fails.
        // Bytes above 127 are refused whatever the locale classifies them as.
        const bool ok = i < dash ? std::isalnum(c) != 0 : i == dash || std::isdigit(c) != 0;
        if (!ok || c > 127)
            return std::nullopt;
    }
    // Trimmed and upper-cased: " ab-7 " gives "AB-7".
    std::string key = text;
    for (char &c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

// All state of the model. Impl's methods take no lock themselves; the ServiceModel methods lock
// `mutex` before calling them.
struct ServiceModel::Impl {
    mutable std::mutex mutex;
    // When set, now() returns it and the clock stands still. setNow and advance set it.
    std::optional<std::int64_t> fixedNow;
    // The most feed items one pull page carries.
    int pageSize = 100;
    // Pulls asking for changes from before this instant get 410, and older deletions leave the
    // feed. The minimum value means nothing is forgotten.
    std::int64_t horizon = std::numeric_limits<std::int64_t>::min();
    // The last feed position handed out; touch and bump increment it.
    std::int64_t revCounter = 0;
    // Next server ids, one counter per kind, so a project and a task may share an id value.
    std::int64_t nextUserId = 1;
    std::int64_t nextWorkspaceId = 1;
    std::int64_t nextTokenId = 1;
    std::int64_t nextProjectId = 1;
    std::int64_t nextTaskId = 1;
    std::int64_t nextTagId = 1;
    std::int64_t nextEntryId = 1;

    std::map<std::int64_t, User> users;
    std::map<std::int64_t, Workspace> workspaces;
    std::map<std::int64_t, Token> tokens;
    // The synced kinds, keyed by uuid. Iteration, and so every list built by looping over them,
    // follows uuid text order rather than id order.
    std::map<std::string, Project> projects;
    std::map<std::string, Task> tasks;
    std::map<std::string, Tag> tags;
    std::map<std::string, Entry> entries;
    // Uuids of pushed records that were merged into another record.
    std::map<std::string, std::string> aliases;
    // Pushed changes answered, by "op_id".
    std::map<std::string, int> pushedOps;

    // Follows one alias step. A uuid without an alias comes back as it is.
    std::string resolve(const std::string &uuid) const
    {
        const auto found = aliases.find(uuid);
        return found == aliases.end() ? uuid : found->second;
    }

    // The pinned time if there is one, else the system clock in milliseconds since the epoch.
    std::int64_t now() const
    {
        if (fixedNow)
            return *fixedNow;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Marks a record changed: edit time, feed time and feed position.
    void touch(Record &record, std::optional<std::int64_t> editedAt = std::nullopt)
    {
        const std::int64_t at = now();
        // A pushed change keeps the client's edit time, but the feed fields always use the server
        // clock.
        record.editedAt = editedAt.value_or(at);
        record.changedAt = at;
        record.rev = ++revCounter;
    }

    // Feed position only: derived data changed, the edit time stays.
    void bump(Record &record)
    {
        record.changedAt = now();
        record.rev = ++revCounter;
    }

    // ----- lookups

    template <typename Map> static auto *byUuid(Map &map, const std::string &uuid)
    {
        // Any record under the uuid, deleted ones included; nullptr when there is none.
        auto found = map.find(uuid);
        return found == map.end() ? nullptr : &found->second;
    }
    Project *project(const std::string &uuid) { return byUuid(projects, uuid); }
    Task *task(const std::string &uuid) { return byUuid(tasks, uuid); }
    Tag *tag(const std::string &uuid) { return byUuid(tags, uuid); }
    Entry *entry(const std::string &uuid) { return byUuid(entries, uuid); }

    // The record under `uuid` unless it is missing or deleted.
    template <typename Map> static auto *live(Map &map, const std::string &uuid)
    {
        auto *record = byUuid(map, uuid);
        return record && !record->deleted ? record : nullptr;
    }

    // Linear search for the live record with that server id in the workspace. Ids of another
    // workspace or of deleted records are not found, so the routes answer 404 for them.
    template <typename Map> auto *byId(Map &map, std::int64_t ws, std::int64_t id)
    {
        for (auto &[uuid, record] : map) {
            if (record.id == id && record.workspaceId == ws && !record.deleted)
                return &record;
        }
        // A typed null pointer, so both returns deduce the same pointer type.
        return static_cast<typename Map::mapped_type *>(nullptr);
    }

    // The project, if it is live and belongs to the given workspace; else nullptr.
    Project *liveProject(const std::string &uuid, std::int64_t ws)
    {
        Project *p = live(projects, uuid);
        return p && p->workspaceId == ws ? p : nullptr;
    }

    // The JSON list of the live records of `map` that `keep` accepts.
    template <typename Map, typename Keep, typename ToJson>
    static Json listLive(const Map &map, Keep keep, ToJson toJson)
    {
        Json list = Json::array();
        for (const auto &[uuid, record] : map) {
            if (!record.deleted && keep(record))
                list.push_back(toJson(record));
        }
        return list;
    }

    // The user's running entry in the workspace, if any.
    const Entry *runningEntry(std::int64_t ws, std::int64_t userId) const
    {
        // The first running entry in uuid order. Routes and pushes save entries through saveEntry,
        // which stops the user's other running entries when a running one is saved.
        for (const auto &[uuid, e] : entries) {
            if (!e.deleted && e.workspaceId == ws && e.userId == userId && !e.endedAt)
                return &e;
        }
        return nullptr;
    }

    // ----- JSON of records

    // Seconds of the finished, live entries per project uuid, for answers
    // that list many records: one pass instead of one per record.
    using LoggedSeconds = std::map<std::string, std::int64_t, std::less<>>;
    LoggedSeconds loggedSeconds() const
    {
        LoggedSeconds logged;
        for (const auto &[uuid, e] : entries) {
            if (!e.deleted && e.endedAt)
                logged[e.projectUuid] += (*e.endedAt - e.startedAt) / 1000;
        }
        return logged;
    }

    // Without totals it scans every entry itself, so callers that list many projects pass one
    // precomputed LoggedSeconds.
    Json projectJson(const Project &p, const LoggedSeconds *totals = nullptr) const
    {
        LoggedSeconds own;
        if (!totals) {
            own = loggedSeconds();
            totals = &own;
        }
        const auto found = totals->find(p.uuid);
        const std::int64_t logged = found == totals->end() ? 0 : found->second;
        Json j;
        j["id"] = p.id;
        j["uuid"] = p.uuid;
        j["name"] = p.name;
        j["client"] = p.client ? Json(*p.client) : Json(nullptr);
        j["color"] = p.color;
        j["hourly_rate"] = p.hourlyRate;
        j["billing_type"] = p.billingType;
        j["day_rate"] = p.dayRate ? Json(*p.dayRate) : Json(nullptr);
        j["hours_per_day"] = p.hoursPerDay;
        j["fixed_fee"] = p.fixedFee ? Json(*p.fixedFee) : Json(nullptr);
        j["estimated_hours"] = p.estimatedHours ? Json(*p.estimatedHours) : Json(nullptr);
        j["logged_seconds"] = logged;
        j["status"] = p.completed ? "completed" : "active";
        j["workspace_id"] = p.workspaceId;
        j["completed_at"] = p.completedAt ? Json(isoMs(*p.completedAt)) : Json(nullptr);
        return j;
    }

    // Scans all entries for the task. entry_count includes a running entry, while logged_seconds
    // adds only finished ones.
    Json taskJson(const Task &t) const
    {
        std::int64_t logged = 0;
        std::int64_t count = 0;
        for (const auto &[uuid, e] : entries) {
            if (!e.deleted && e.taskUuid == t.uuid) {
                ++count;
                if (e.endedAt)
                    logged += (*e.endedAt - e.startedAt) / 1000;
            }
        }
        const auto p = projects.find(t.projectUuid);
        Json j;
        j["id"] = t.id;
        j["uuid"] = t.uuid;
        // 0 when the project's record has been erased.
        j["project_id"] = p == projects.end() ? 0 : p->second.id;
        j["name"] = t.name;
        j["status"] = t.done ? "done" : "active";
        j["logged_seconds"] = logged;
        j["entry_count"] = count;
        return j;
    }

    static Json tagJson(const Tag &t)
    {
        return Json{{"id", t.id}, {"uuid", t.uuid}, {"name", t.name}, {"color", t.color}};
    }

    // Embeds the project's full JSON, so callers that list entries pass totals for its logged
    // seconds. The task and tags appear only while live, so a deleted tag simply drops out of the
    // list.
    Json entryJson(const Entry &e, const LoggedSeconds *totals = nullptr) const
    {
        Json j;
        const auto p = projects.find(e.projectUuid);
        j["id"] = e.id;
        j["uuid"] = e.uuid;
        j["workspace_id"] = e.workspaceId;
        j["project_id"] = p == projects.end() ? 0 : p->second.id;
        j["project"] = p == projects.end() ? Json(nullptr) : projectJson(p->second, totals);
        j["user_id"] = e.userId;
        j["description"] = e.description ? Json(*e.description) : Json(nullptr);
        j["started_at"] = isoMs(e.startedAt);
        j["ended_at"] = e.endedAt ? Json(isoMs(*e.endedAt)) : Json(nullptr);
        j["is_running"] = !e.endedAt.has_value();
        j["duration_seconds"] = e.endedAt ? Json((*e.endedAt - e.startedAt) / 1000) : Json(nullptr);
        Json taskRef = nullptr;
        if (e.taskUuid) {
            if (const Task *t = live(tasks, *e.taskUuid))
                taskRef = Json{{"id", t->id}, {"uuid", t->uuid}, {"name", t->name}};
        }
        j["task"] = taskRef;
        Json tagList = Json::array();
        for (const auto &uuid : e.tagUuids) {
            if (const Tag *t = live(tags, uuid))
                tagList.push_back(tagJson(*t));
        }
        j["tags"] = tagList;
        j["edited_at"] = isoMs(e.editedAt);
        return j;
    }

    // The password is never part of it, and email_verified is always true.
    Json userJson(const User &u) const
    {
        return Json{{"id", u.id},
                    {"name", u.name},
                    {"email", u.email},
                    {"time_format", u.timeFormat},
                    {"email_verified", true},
                    {"timezone", u.timezone}};
    }

    // A user without a role reads as a member. member_count counts every role holder.
    Json workspaceJson(const Workspace &w, std::int64_t userId) const
    {
        const auto role = w.roles.find(userId);
        return Json{{"id", w.id},
                    {"name", w.name},
                    {"currency", w.currency},
                    {"role", role == w.roles.end() ? "member" : role->second},
                    {"member_count", std::int64_t(w.roles.size())}};
    }

    // Whatever live record has the uuid, looked for among projects, tasks, tags, then entries;
    // null when there is none.
    Json jsonOf(const std::string &uuid) const
    {
        if (const Project *p = live(projects, uuid))
            return projectJson(*p);
        if (const Task *t = live(tasks, uuid))
            return taskJson(*t);
        if (const Tag *t = live(tags, uuid))
            return tagJson(*t);
        if (const Entry *e = live(entries, uuid))
            return entryJson(*e);
        return nullptr;
    }

    // ----- record changes shared by online edits, pushes and test helpers

    void deleteEntry(Entry &e)
    {
        e.deleted = true;
        touch(e);
    }

    // Also unlinks the task from live entries. bump moves those entries up the feed without
    // changing their edit time, so the unlinking alone never makes a client's later push of them
    // stale.
    void deleteTask(Task &t)
    {
        t.deleted = true;
        touch(t);
        for (auto &[uuid, e] : entries) {
            if (!e.deleted && e.taskUuid == t.uuid) {
                e.taskUuid.reset();
                bump(e);
            }
        }
    }

    // Takes the tag off each live entry that carries it, with the same bump.
    void deleteTag(Tag &t)
    {
        t.deleted = true;
        touch(t);
        for (auto &[uuid, e] : entries) {
            auto found = std::find(e.tagUuids.begin(), e.tagUuids.end(), t.uuid);
            if (!e.deleted && found != e.tagUuids.end()) {
                e.tagUuids.erase(found);
                bump(e);
            }
        }
    }

    // Tasks are flagged here directly rather than through deleteTask, so their entries are not
    // bumped for unlinking. The project's live entries are then deleted through deleteEntry.
    void deleteProject(Project &p)
    {
        p.deleted = true;
        touch(p);
        for (auto &[uuid, t] : tasks) {
            if (!t.deleted && t.projectUuid == p.uuid) {
                t.deleted = true;
                touch(t);
            }
        }
        for (auto &[uuid, e] : entries) {
            if (!e.deleted && e.projectUuid == p.uuid)
                deleteEntry(e);
        }
    }

    // A new live record of the workspace under its uuid, with the next server id.
    template <typename Map>
    auto &createRecord(Map &map, std::int64_t &nextId, std::int64_t ws, const std::string &uuid,
                       const std::string &name, std::optional<std::int64_t> editedAt)
    {
        // operator[] default-constructs the record. Every caller passes a fresh uuid or one the
        // map lacks, and the kind's counter supplies the id.
        auto &record = map[uuid];
        record.id = nextId++;
        record.uuid = uuid;
        record.workspaceId = ws;
        record.name = name;
        // touch stamps the client's edit time when one is given.
        touch(record, editedAt);
        return record;
    }

    Project &createProject(std::int64_t ws, const std::string &uuid, const std::string &name,
                           std::optional<std::int64_t> editedAt = std::nullopt)
    {
        return createRecord(projects, nextProjectId, ws, uuid, name, editedAt);
    }

    Task &createTask(const Project &p, const std::string &uuid, const std::string &name,
                     std::optional<std::int64_t> editedAt = std::nullopt)
    {
        // A task takes its project's workspace.
        Task &t = createRecord(tasks, nextTaskId, p.workspaceId, uuid, name, editedAt);
        t.projectUuid = p.uuid;
        return t;
    }

    Tag &createTag(std::int64_t ws, const std::string &uuid, const std::string &name, const std::string &color,
                   std::optional<std::int64_t> editedAt = std::nullopt)
    {
        Tag &t = createRecord(tags, nextTagId, ws, uuid, name, editedAt);
        t.color = color;
        return t;
    }

    // Project fields from a project body or payload (the rate keys of a
    // project, name, client and colour).
    static std::optional<Refusal> readProjectFields(const Json &body, Project &p)
    {
        // A missing, non-string or blank name refuses. The other keys fill `p` wholesale, so
        // absent keys reset client, rates and estimate instead of keeping old values; only the
        // colour is kept when absent.
        const std::optional<std::string> name = body.contains("name") ? cleanText(body["name"]) : std::nullopt;
        if (!name)
            return invalid("The name field is required.");
        p.name = *name;
        p.client = body.contains("client") ? cleanText(body["client"]) : std::nullopt;
        if (auto color = optText(body, "color"))
            p.color = *color;
        const auto number = [&](const char *key) -> std::optional<double> {
            const auto found = body.find(key);
            if (found == body.end() || !found->is_number())
                return std::nullopt;
            return found->get<double>();
        };
        p.hourlyRate = number("hourly_rate").value_or(0);
        // Without a known billing_type, the type follows the rate: 45 gives hourly, while 0 or no
        // rate gives non_billable.
        const std::string billing = optText(body, "billing_type").value_or("");
        if (billing == "hourly" || billing == "daily" || billing == "fixed" || billing == "non_billable")
            p.billingType = billing;
        else
            p.billingType = p.hourlyRate > 0 ? "hourly" : "non_billable";
        p.dayRate = number("day_rate");
        // An absent or non-numeric hours_per_day falls back to 7.5.
        p.hoursPerDay = number("hours_per_day").value_or(7.5);
        p.fixedFee = number("fixed_fee");
        p.estimatedHours = number("estimated_hours");
        return std::nullopt;
    }

    // ----- time entry rules

    struct EntryDraft : EntryFields {
        // Set when the caller wants overlaps refused with 409 rather than saved.
        bool rejectOverlap = false;
    };

    // A completed project takes no new time, but an existing entry that is already on it may still
    // be saved. A missing project is 404.
    std::optional<Refusal> checkProjectForTime(const Project *p, const Entry *existing)
    {
        if (!p)
            return notFound(kProjectGone);
        if (p->completed && !(existing && existing->projectUuid == p->uuid))
            return Refusal{422, "project_completed",
                           "\"" + p->name + "\" is completed. Reopen it to track new time on it.", nullptr};
        return std::nullopt;
    }

    // No task always passes. A named task must be live and belong to the entry's project.
    std::optional<Refusal> checkTask(const std::optional<std::string> &taskUuid, const Project &p)
    {
        if (!taskUuid)
            return std::nullopt;
        const Task *t = task(*taskUuid);
        if (!t || t->deleted || t->projectUuid != p.uuid)
            return invalid(kTaskOfProject);
        return std::nullopt;
    }

    // Every tag must be live and belong to the workspace; an empty list passes.
    std::optional<Refusal> checkTags(const std::vector<std::string> &tagUuids, std::int64_t ws)
    {
        for (const auto &uuid : tagUuids) {
            const Tag *t = tag(uuid);
            if (!t || t->deleted || t->workspaceId != ws)
                return invalid(kTagsOfWorkspace);
        }
        return std::nullopt;
    }

    // The user's other live entries of the workspace whose span meets the
    // draft's; running entries reach to now. A running draft leaves the
    // user's running timers out: starting it stops them instead.
    Json overlapsOf(const EntryDraft &draft, std::int64_t ws, std::int64_t userId, const std::string &self)
    {
        const std::int64_t at = now();
        // A running draft reaches to now, or to 1 ms past its start if that is later, so a start
        // in the future still has a span.
        const std::int64_t end = draft.endedAt.value_or(std::max(at, draft.startedAt + 1));
        Json found = Json::array();
        for (const auto &[uuid, e] : entries) {
            if (e.deleted || uuid == self || e.workspaceId != ws || e.userId != userId)
                continue;
            if (!draft.endedAt && !e.endedAt)
                continue;
            const std::int64_t otherEnd = e.endedAt.value_or(std::max(at, e.startedAt + 1));
            // Spans are half-open: 09:00–10:00 and 10:00–11:00 only touch and do not overlap.
            if (e.startedAt < end && draft.startedAt < otherEnd)
                found.push_back(entryJson(e));
        }
        return found;
    }

    // Checks a draft against the rules; on success writes it into `target`
    // (new or existing) and settles the one-running-timer rule, listing the
    // other entries it stopped in `alsoChanged`.
    std::optional<Refusal> saveEntry(const EntryDraft &draft, std::int64_t ws, std::int64_t userId,
                                     const std::string &uuid, std::optional<std::int64_t> editedAt, Json *alsoChanged)
    {
        // A deleted entry under the uuid counts as none, so the completed-project exemption does
        // not apply to it.
        Entry *existing = entry(uuid);
        if (existing && existing->deleted)
            existing = nullptr;
        const Project *p = liveProject(draft.projectUuid, ws);
        // Checks run in the order project, task, end after start, tags, overlaps. The first
        // failure is returned, and nothing has been written by then.
        if (auto refusal = checkProjectForTime(p, existing))
            return refusal;
        if (auto refusal = checkTask(draft.taskUuid, *p))
            return refusal;
        if (draft.endedAt && *draft.endedAt <= draft.startedAt)
            return invalid(kEndAfterStart);
        if (auto refusal = checkTags(draft.tagUuids, ws))
            return refusal;
        if (draft.rejectOverlap) {
            Json overlapping = overlapsOf(draft, ws, userId, uuid);
            if (!overlapping.empty())
                return Refusal{409, "overlap", "This overlaps another entry.", overlapping};
        }

        // operator[] creates the slot if needed. A fresh or deleted slot is reset to a new entry
        // with the next id, owned by this user and workspace.
        Entry &e = entries[uuid];
        if (e.id == 0 || e.deleted) {
            e = Entry{};
            e.id = nextEntryId++;
            e.uuid = uuid;
            e.workspaceId = ws;
            e.userId = userId;
        }
        // Copies only the EntryFields part, leaving id, uuid, owner and feed fields as they were.
        static_cast<EntryFields &>(e) = draft;

        if (!e.endedAt) {
            // One running timer per user: the one started later keeps running.
            for (auto &[otherUuid, other] : entries) {
                if (other.deleted || otherUuid == uuid || other.userId != userId || other.workspaceId != ws ||
                    other.endedAt)
                    continue;
                // Example: another entry has run since 09:00. If this one started at 10:00, the
                // other ends at 10:00 and is reported. If this one started at 08:00 instead, this
                // one ends at 09:00 and the other keeps running.
                if (other.startedAt > e.startedAt) {
                    e.endedAt = other.startedAt;
                } else {
                    // At least 1 ms after the other's start, so a timer started at the same
                    // instant still ends after it began.
                    other.endedAt = std::max(e.startedAt, other.startedAt + 1);
                    touch(other);
                    if (alsoChanged)
                        alsoChanged->push_back(entryJson(other));
                }
            }
        }
        // Touched last, so this entry's feed position comes after those it stopped.
        touch(e, editedAt);
        return std::nullopt;
    }

    // ----- accounts

    const User *authenticate(const ModelRequest &request) const
    {
        // Expects "Bearer <id>|<secret>". A missing prefix or bar, a bad or unknown id, a wrong
        // secret or a vanished user gives nullptr, which the routes answer with 401.
        const auto header = request.header("Authorization");
        const std::string prefix = "Bearer ";
        if (!header || header->compare(0, prefix.size(), prefix) != 0)
            return nullptr;
        const std::string token = header->substr(prefix.size());
        const auto bar = token.find('|');
        if (bar == std::string::npos)
            return nullptr;
        const auto id = parseId(token.substr(0, bar));
        if (!id)
            return nullptr;
        const auto found = tokens.find(*id);
        if (found == tokens.end() || found->second.secret != token.substr(bar + 1))
            return nullptr;
        const auto user = users.find(found->second.userId);
        return user == users.end() ? nullptr : &user->second;
    }

    // Every call adds a token, so one user may hold several. The full token text is returned only
    // here; the map keeps just the id and the secret.
    std::string issueToken(std::int64_t userId)
    {
        const std::int64_t id = nextTokenId++;
        Token token{userId, randomText(40)};
        tokens[id] = token;
        return std::to_string(id) + "|" + token.secret;
    }

    // ----- routing

    ModelResponse handle(const ModelRequest &request);
    ModelResponse handleWorkspace(const ModelRequest &request, const User &user, const std::vector<std::string> &parts);
    ModelResponse pull(const ModelRequest &request, const User &user, std::int64_t ws);
    ModelResponse push(const ModelRequest &request, const User &user, std::int64_t ws);
    Json pushOne(const Json &change, const User &user, std::int64_t ws);
    Json pushEntry(const Json &change, const std::string &uuid, const std::string &action, std::int64_t editedAt,
                   const User &user, std::int64_t ws);
    Json pushRecord(const std::string &type, const std::string &action, const std::string &uuid, std::int64_t editedAt,
                    const Json &data, std::int64_t ws);
    ModelResponse entryRoutes(const ModelRequest &request, const User &user, std::int64_t ws,
                              const std::vector<std::string> &parts, const Json &body);
    ModelResponse report(const ModelRequest &request, const User &user, std::int64_t ws);
    // The project's entries without a task whose whole description is a
    // ticket key, by key in the order they are offered: most entries first.
    std::vector<std::pair<std::string, std::vector<Entry *>>> ticketEntries(const Project &p);

    // False for an unknown workspace or a non-member.
    bool isOwner(std::int64_t ws, std::int64_t userId) const
    {
        const auto w = workspaces.find(ws);
        if (w == workspaces.end())
            return false;
        const auto role = w->second.roles.find(userId);
        return role != w->second.roles.end() && role->second == "owner";
    }
};

namespace {

// A push result with status error. Pushes answer 200 overall and carry each refusal in its own
// result.
Json refusedResult(const Refusal &r)
{
    Json result{{"status", "error"}, {"code", r.code}, {"message", r.message}};
    if (!r.overlapping.is_null())
        result["overlapping_entries"] = r.overlapping;
    return result;
}

// The pushed change targets a record the server has deleted.
Json staleDeleted()
{
    return Json{{"status", "stale"}, {"deleted", true}};
}

// A result that carries the server's current record; used for ok, stale and merged.
Json statusWithRecord(const char *status, const Json &record)
{
    return Json{{"status", status}, {"record", record}};
}

} // namespace

ModelResponse ServiceModel::Impl::handle(const ModelRequest &request)
{
    // Routes see the path after "/api", and splitting drops empty segments.
    const std::vector<std::string> parts = splitPath(request.path);
    const std::string &method = request.method;
    // Parsing never throws. Bad JSON becomes nlohmann's discarded value, which is not an object,
    // so each route reads no fields from it or refuses it.
    const Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);

    // Login and token revoke are the only routes answered without a bearer token.
    if (method == "POST" && parts == std::vector<std::string>{"login"}) {
        const std::string email = body.is_object() ? optText(body, "email").value_or("") : "";
        const std::string password = body.is_object() ? optText(body, "password").value_or("") : "";
        for (const auto &[id, user] : users) {
            // The email matches without regard to case and the password exactly, and an empty
            // password never signs in. The first matching user by id wins.
            if (equalsIgnoringCase(user.email, email) && !password.empty() && user.password == password) {
                Json workspaceList = Json::array();
                for (const auto &[wid, w] : workspaces) {
                    if (w.roles.count(id))
                        workspaceList.push_back(workspaceJson(w, id));
                }
                // Each sign-in issues a new token and lists only the workspaces where the user
                // holds a role.
                return ModelResponse::json(200, Json{{"token", issueToken(id)},
                                                     {"user", userJson(user)},
                                                     {"workspaces", workspaceList}});
            }
        }
        return errorResponse({422, "invalid_credentials", "These credentials do not match our records.", nullptr});
    }
    if (method == "POST" && parts == std::vector<std::string>{"tokens", "revoke"}) {
        // The hash proves the caller held the token, so no sign-in is needed.
        if (body.is_object() && body.contains("token_id") && body["token_id"].is_number_integer()) {
            const auto found = tokens.find(body["token_id"].get<std::int64_t>());
            const std::string hash = optText(body, "token_hash").value_or("");
            // The token is erased only when the hash of its stored secret matches. The answer is
            // 204 either way, so it tells nothing about the token.
            if (found != tokens.end() && sha256Hex(found->second.secret) == hash)
                tokens.erase(found);
        }
        return ModelResponse::empty(204);
    }

    const User *user = authenticate(request);
    if (!user)
        return errorResponse({401, "unauthenticated", "Unauthenticated.", nullptr});

    if (method == "POST" && parts == std::vector<std::string>{"logout"}) {
        // authenticate above accepted this header, so it exists, starts with "Bearer " (7
        // characters) and has a parsable id before the bar. Only the token that made this call is
        // revoked.
        const std::string token = request.header("Authorization")->substr(7);
        tokens.erase(*parseId(token.substr(0, token.find('|'))));
        return ModelResponse::empty(204);
    }
    if (method == "GET" && parts == std::vector<std::string>{"user"})
        return ModelResponse::json(200, userJson(*user));
    if (method == "GET" && parts == std::vector<std::string>{"workspaces"}) {
        Json list = Json::array();
        for (const auto &[id, w] : workspaces) {
            if (w.roles.count(user->id))
                list.push_back(workspaceJson(w, user->id));
        }
        return ModelResponse::json(200, list);
    }
    // Every workspace route has at least an id and an area after "workspaces".
    if (parts.size() >= 3 && parts[0] == "workspaces")
        return handleWorkspace(request, *user, parts);
    return errorResponse(notFound("Not found"));
}

ModelResponse ServiceModel::Impl::handleWorkspace(const ModelRequest &request, const User &user,
                                                  const std::vector<std::string> &parts)
{
    // An unparsable or unknown workspace id is 404. A workspace the caller does not belong to is
    // 403.
    const auto wsId = parseId(parts[1]);
    const auto w = wsId ? workspaces.find(*wsId) : workspaces.end();
    if (w == workspaces.end())
        return errorResponse({404, "workspace_not_found", "This workspace no longer exists.", nullptr});
    if (!w->second.roles.count(user.id))
        return errorResponse({403, "not_a_member", "You are no longer a member of this workspace.", nullptr});
    const std::int64_t ws = *wsId;
    const std::string &method = request.method;
    const std::string &area = parts[2];
    const std::size_t n = parts.size();

    // Parsed again because handle does not pass its copy on. An empty body counts as an empty
    // object.
    const Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);
    // Only writing methods need an object; DELETE may carry any body or none.
    const bool needsBody = method == "POST" || method == "PUT" || method == "PATCH";
    if (needsBody && !body.is_object())
        return errorResponse(invalid("The request body must be a JSON object."));

    // Sync routes take exactly one more segment.
    if (area == "sync" && n == 4) {
        if (method == "GET" && parts[3] == "changes")
            return pull(request, user, ws);
        if (method == "POST" && parts[3] == "push")
            return push(request, user, ws);
    }

    if (area == "projects") {
        if (n == 3 && method == "GET") {
            // Computed once for the whole list rather than once per project.
            const LoggedSeconds totals = loggedSeconds();
            const auto inWorkspace = [&](const Project &p) { return p.workspaceId == ws; };
            const auto toJson = [&](const Project &p) { return projectJson(p, &totals); };
            return ModelResponse::json(200, listLive(projects, inWorkspace, toJson));
        }
        if (n == 3 && method == "POST") {
            Project draft;
            if (auto refusal = readProjectFields(body, draft))
                return errorResponse(*refusal);
            // createProject assigns id, uuid, workspace and feed fields. The draft's fields are
            // copied over and the saved Record part is put back, so the draft's blank Record does
            // not erase them.
            Project &p = createProject(ws, newUuid(), draft.name);
            const Record meta = p;
            p = draft;
            static_cast<Record &>(p) = meta;
            return ModelResponse::json(201, projectJson(p));
        }
        // Any deeper project path needs a live project of this workspace, else 404.
        const auto id = n >= 4 ? parseId(parts[3]) : std::nullopt;
        Project *p = id ? byId(projects, ws, *id) : nullptr;
        if (n >= 4 && !p)
            return errorResponse(notFound(kProjectGone));
        if (n == 4 && method == "PUT") {
            // Works on a copy, so a refused body leaves the project untouched.
            Project draft = *p;
            if (auto refusal = readProjectFields(body, draft))
                return errorResponse(*refusal);
            *p = draft;
            touch(*p);
            return ModelResponse::json(200, projectJson(*p));
        }
        if (n == 4 && method == "DELETE") {
            deleteProject(*p);
            return ModelResponse::empty(204);
        }
        // Both actions touch the project even when it is already in that state, which moves it up
        // the feed.
        if (n == 5 && method == "POST" && (parts[4] == "complete" || parts[4] == "reopen")) {
            p->completed = parts[4] == "complete";
            p->completedAt = p->completed ? std::optional<std::int64_t>(now()) : std::nullopt;
            touch(*p);
            return ModelResponse::json(200, projectJson(*p));
        }
        // Lists done tasks as well as active ones.
        if (n == 5 && parts[4] == "tasks" && method == "GET") {
            const auto ofProject = [&](const Task &t) { return t.projectUuid == p->uuid; };
            const auto toJson = [&](const Task &t) { return taskJson(t); };
            return ModelResponse::json(200, listLive(tasks, ofProject, toJson));
        }
        if ((n == 5 && parts[4] == "ticket-keys" && method == "GET") ||
            (n == 6 && parts[4] == "tasks" && parts[5] == "from-ticket-keys" && method == "POST")) {
            // Only the owner may list ticket keys or turn them into tasks.
            if (!isOwner(ws, user.id))
                return errorResponse({403, "forbidden", "Only the workspace's owner can do this.", nullptr});
            auto found = ticketEntries(*p);
            if (method == "GET") {
                Json list = Json::array();
                for (const auto &[key, keyed] : found)
                    list.push_back(Json{{"key", key}, {"entry_count", std::int64_t(keyed.size())}});
                return ModelResponse::json(200, list);
            }
            // One task per key, named after it (an existing task of that name
            // is used instead), and each of the key's entries linked to it.
            std::int64_t created = 0;
            std::int64_t linked = 0;
            for (auto &[key, keyed] : found) {
                const Task *target = nullptr;
                // Reuses a live task of the project whose name equals the key in any case. If
                // several match, the last one in uuid order wins.
                for (const auto &[uuid, t] : tasks) {
                    if (!t.deleted && t.projectUuid == p->uuid && lower(t.name) == lower(key))
                        target = &t;
                }
                // The new task gets a fresh uuid. The pointer stays valid because std::map never
                // moves its elements.
                if (!target) {
                    target = &createTask(*p, newUuid(), key);
                    ++created;
                }
                for (Entry *e : keyed) {
                    e->taskUuid = target->uuid;
                    // bump rather than touch: the entry's edit time stays and only its feed
                    // position moves.
                    bump(*e);
                    ++linked;
                }
            }
            return ModelResponse::json(200, Json{{"tasks_created", created}, {"entries_linked", linked}});
        }
        if (n == 5 && parts[4] == "tasks" && method == "POST") {
            // Task names are unique per project without regard to case.
            const auto name = body.contains("name") ? cleanText(body["name"]) : std::nullopt;
            if (!name)
                return errorResponse(invalid("The name field is required."));
            for (const auto &[uuid, t] : tasks) {
                if (!t.deleted && t.projectUuid == p->uuid && lower(t.name) == lower(*name))
                    return errorResponse(invalid("This project already has a task with that name."));
            }
            return ModelResponse::json(201, taskJson(createTask(*p, newUuid(), *name)));
        }
    }

    if (area == "tasks" && n == 4) {
        const auto id = parseId(parts[3]);
        Task *t = id ? byId(tasks, ws, *id) : nullptr;
        if (!t)
            return errorResponse(notFound("That task no longer exists."));
        // Each key that is present is applied, and even an empty body touches the task.
        if (method == "PATCH") {
            if (body.contains("name")) {
                const auto name = cleanText(body["name"]);
                if (!name)
                    return errorResponse(invalid("The name field is required."));
                for (const auto &[uuid, other] : tasks) {
                    if (!other.deleted && uuid != t->uuid && other.projectUuid == t->projectUuid &&
                        lower(other.name) == lower(*name))
                        return errorResponse(invalid("This project already has a task with that name."));
                }
                t->name = *name;
            }
            // Any status other than "done" makes the task active.
            if (auto status = optText(body, "status"))
                t->done = *status == "done";
            touch(*t);
            return ModelResponse::json(200, taskJson(*t));
        }
        if (method == "DELETE") {
            std::optional<std::string> target;
            bool move = false;
            // A move target given as an integer must be another live task of the same project,
            // else 422 before anything is deleted. A non-integer value sets no target.
            if (body.is_object() && body.contains("move_entries_to_task_id")) {
                move = true;
                const Json &to = body["move_entries_to_task_id"];
                if (to.is_number_integer()) {
                    Task *other = byId(tasks, ws, to.get<std::int64_t>());
                    if (!other || other->projectUuid != t->projectUuid || other == t)
                        return errorResponse(invalid(kTaskOfProject));
                    target = other->uuid;
                }
            }
            const std::string uuid = t->uuid;
            deleteTask(*t);
            if (move && target) {
                for (auto &[entryUuid, e] : entries) {
                    if (!e.deleted && e.taskUuid == uuid) {
                        e.taskUuid = target;
                        bump(e);
                    }
                }
            }
            return ModelResponse::empty(204);
        }
    }

    if (area == "tags") {
        if (n == 3 && method == "GET") {
            const auto inWorkspace = [&](const Tag &t) { return t.workspaceId == ws; };
            return ModelResponse::json(200, listLive(tags, inWorkspace, tagJson));
        }
        // For a tag path with an id, a missing or foreign tag is 404 before the method is looked
        // at.
        Tag *t = nullptr;
        if (n == 4) {
            const auto id = parseId(parts[3]);
            t = id ? byId(tags, ws, *id) : nullptr;
            if (!t)
                return errorResponse(notFound("That tag no longer exists."));
        }
        if ((n == 3 && method == "POST") || (n == 4 && method == "PUT")) {
            const auto name = body.contains("name") ? cleanText(body["name"]) : std::nullopt;
            if (!name)
                return errorResponse(invalid("The name field is required."));
            // Tag names are unique per workspace in any case. On PUT the tag itself is left out of
            // the check.
            for (const auto &[uuid, other] : tags) {
                if (!other.deleted && other.workspaceId == ws && (!t || uuid != t->uuid) &&
                    lower(other.name) == lower(*name))
                    return errorResponse(invalid("There is already a tag with that name."));
            }
            // A new tag without a colour gets the default, and a PUT without one keeps the tag's
            // own.
            const std::string color = optText(body, "color").value_or(t ? t->color : "#03A9F4");
            if (!t)
                return ModelResponse::json(201, tagJson(createTag(ws, newUuid(), *name, color)));
            t->name = *name;
            t->color = color;
            touch(*t);
            return ModelResponse::json(200, tagJson(*t));
        }
        if (n == 4 && method == "DELETE") {
            deleteTag(*t);
            return ModelResponse::empty(204);
        }
    }

    if (area == "time-entries" || area == "timer")
        return entryRoutes(request, user, ws, parts, body);

    if (area == "reports" && n == 3 && method == "GET")
        return report(request, user, ws);
    return errorResponse(notFound("Not found"));
}

std::vector<std::pair<std::string, std::vector<Entry *>>> ServiceModel::Impl::ticketEntries(const Project &p)
{
    // Entries linked to a live task are left out. One linked to a deleted task still counts, as do
    // running entries and the entries of every user.
    std::map<std::string, std::vector<Entry *>> byKey;
    for (auto &[uuid, e] : entries) {
        if (e.deleted || e.projectUuid != p.uuid || (e.taskUuid && live(tasks, *e.taskUuid)))
            continue;
        if (const auto key = ticketKeyOf(e.description))
            byKey[*key].push_back(&e);
    }
    // byKey is in key order, and stable_sort keeps that order among keys with equal counts.
    std::vector<std::pair<std::string, std::vector<Entry *>>> found(byKey.begin(), byKey.end());
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    return found;
}

// The report of a range of days in the caller's time zone: the finished
// entries that start in it (every member's for the owner, one's own for a
// member), narrowed by project, task and tag, with their time and amounts by
// project (and task), by tag and by entry.
//
// Amounts are whole cents until written: each entry's cost is its time at
// the project's rate rounded half away from zero to the cent (a daily rate
// bills the day rate over the hours in a billed day), and every total is the
// sum of those, so the rows add up to the totals exactly. Fixed-price and
// non-billable time costs nothing; a fixed-price project's fee counts towards
// "fixed_price" once it is completed and towards "fixed_in_progress" while it
// is active, and neither is sent when a task or tag filter splits the time.
ModelResponse ServiceModel::Impl::report(const ModelRequest &request, const User &user, std::int64_t ws)
{
    // The caller's zone decides where each day begins and which date each row shows.
    const QTimeZone zone = zoneNamed(user.timezone);
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    // A from or to that is present but not a real date refuses the whole report.
    for (auto [key, day] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
        if (const auto text = request.queryValue(key)) {
            *day = parseDay(*text);
            if (!*day)
                return errorResponse(invalid(std::string("The ") + key + " value must be a date (YYYY-MM-DD)."));
        }
    }
    // Without a range, the seven days that end today; one end alone gives
    // the seven days from or to it.
    if (!from && !to)
        to = dayInZone(zone, now());
    // from = to − 6, so a to alone covers that day and the six before it.
    if (!from)
        from = *to - 6;
    if (!to)
        to = *from + 6;
    if (*from > *to)
        return errorResponse(invalid("The from date must be on or before the to date."));
    const std::int64_t startMs = startOfDayMs(zone, *from);
    // The range ends at the zone's start of the following day and excludes it, so a day across a
    // clock change keeps its real length.
    const std::int64_t endMs = startOfDayMs(zone, *to + 1);

    // The project_id, task_id and tag_id filters. Each one given must be an integer that names a
    // live record of the workspace.
    std::optional<std::int64_t> ids[3];
    const char *idKeys[3] = {"project_id", "task_id", "tag_id"};
    for (int i = 0; i < 3; ++i) {
        if (const auto text = request.queryValue(idKeys[i])) {
            ids[i] = parseId(*text);
            if (!ids[i])
                return errorResponse(invalid(std::string("The ") + idKeys[i] + " value must be an integer."));
        }
    }
    const Project *onlyProject = ids[0] ? byId(projects, ws, *ids[0]) : nullptr;
    if (ids[0] && !onlyProject)
        return errorResponse(notFound(kProjectGone));
    const Task *onlyTask = ids[1] ? byId(tasks, ws, *ids[1]) : nullptr;
    if (ids[1] && !onlyTask)
        return errorResponse(notFound("That task no longer exists."));
    // When both are given, the task filter must belong to the project filter.
    if (onlyTask && onlyProject && onlyTask->projectUuid != onlyProject->uuid)
        return errorResponse(invalid("Choose a task from this project."));
    const Tag *onlyTag = ids[2] ? byId(tags, ws, *ids[2]) : nullptr;
    if (ids[2] && !onlyTag)
        return errorResponse(notFound("That tag no longer exists."));

    // The owner sees every member's time; anyone else sees only their own.
    const bool everyone = isOwner(ws, user.id);
    std::vector<const Entry *> picked;
    for (const auto &[uuid, e] : entries) {
        if (e.deleted || e.workspaceId != ws || !e.endedAt || (!everyone && e.userId != user.id))
            continue;
        // Entries of deleted projects leave the report. An entry counts on the day it starts, even
        // when it ends after the range.
        if (e.startedAt < startMs || e.startedAt >= endMs || !live(projects, e.projectUuid))
            continue;
        if ((onlyProject && e.projectUuid != onlyProject->uuid) || (onlyTask && e.taskUuid != onlyTask->uuid))
            continue;
        if (onlyTag && std::find(e.tagUuids.begin(), e.tagUuids.end(), onlyTag->uuid) == e.tagUuids.end())
            continue;
        picked.push_back(&e);
    }
    // Oldest first, with equal starts ordered by id.
    std::sort(picked.begin(), picked.end(), [](const Entry *a, const Entry *b) {
        return a->startedAt != b->startedAt ? a->startedAt < b->startedAt : a->id < b->id;
    });

    struct Sum {
        std::int64_t seconds = 0;
        std::int64_t cents = 0;
    };
    struct ProjectSum : Sum {
        const Project *project = nullptr;
        BillingTerms terms;
        // By task uuid, "" for time without a task.
        std::map<std::string, Sum> tasks;
    };
    std::map<std::string, ProjectSum> byProject;
    std::map<std::string, Sum> byTag;
    Json entryRows = Json::array();
    for (const Entry *e : picked) {
        const Project &p = projects.at(e->projectUuid);
        ProjectSum &sum = byProject[p.uuid];
        if (!sum.project) {
            sum.project = &p;
            // Terms are computed once per project, at its first entry.
            sum.terms = BillingTerms::of(p);
        }
        const std::int64_t seconds = (*e->endedAt - e->startedAt) / 1000;
        const std::int64_t cents = sum.terms.centsFor(seconds);
        const Task *t = e->taskUuid ? live(tasks, *e->taskUuid) : nullptr;
        // The same seconds and cents go to the project and to its task line, keyed "" when there
        // is no live task, so a project's task lines add up to the project's total.
        for (Sum *s : {static_cast<Sum *>(&sum), &sum.tasks[t ? t->uuid : ""]}) {
            s->seconds += seconds;
            s->cents += cents;
        }
        Json tagList = Json::array();
        for (const auto &tagUuid : e->tagUuids) {
            if (const Tag *tag = live(tags, tagUuid)) {
                tagList.push_back(tagJson(*tag));
                // An entry with two tags counts in full under both, so the tag rows may add up to
                // more than the total.
                byTag[tagUuid].seconds += seconds;
                byTag[tagUuid].cents += cents;
            }
        }
        const auto author = users.find(e->userId);
        Json row;
        row["id"] = e->id;
        row["date"] = dayText(dayInZone(zone, e->startedAt));
        row["project_id"] = p.id;
        row["project_name"] = p.name;
        row["project_color"] = p.color;
        // Empty when the author's user record is gone.
        row["user_name"] = author == users.end() ? std::string() : author->second.name;
        row["description"] = e->description ? Json(*e->description) : Json(nullptr);
        row["started_at"] = isoMs(e->startedAt);
        row["ended_at"] = isoMs(*e->endedAt);
        row["hours"] = double(seconds) / 3600.0;
        row["hourly_rate"] = sum.terms.rowRate();
        row["cost"] = money(cents);
        row["billing_type"] = sum.terms.type;
        row["duration_seconds"] = seconds;
        row["task_id"] = t ? Json(t->id) : Json(nullptr);
        row["task_name"] = t ? Json(t->name) : Json(nullptr);
        row["tags"] = tagList;
        entryRows.push_back(row);
    }

    // Most time first; equal times by name.
    const auto moreTime = [](const Sum &a, const std::string &aName, const Sum &b, const std::string &bName) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : lower(aName) < lower(bName);
    };
    std::vector<const ProjectSum *> projectOrder;
    for (const auto &[uuid, sum] : byProject)
        projectOrder.push_back(&sum);
    std::sort(projectOrder.begin(), projectOrder.end(), [&](const ProjectSum *a, const ProjectSum *b) {
        return moreTime(*a, a->project->name, *b, b->project->name);
    });

    // Over all entries ever, of every user and workspace; the effective rate below uses it.
    const LoggedSeconds logged = loggedSeconds();
    const bool split = onlyTask || onlyTag;
    std::int64_t billable = 0;
    std::int64_t fixedDone = 0;
    std::int64_t fixedOpen = 0;
    Json projectRows = Json::array();
    for (const ProjectSum *sum : projectOrder) {
        const Project &p = *sum->project;
        const BillingTerms &terms = sum->terms;
        const bool fixed = terms.type == "fixed";
        // A fixed fee counts once per project shown: in fixed_price once the project is completed,
        // in fixed_in_progress while it is active. Its time adds no cents.
        if (terms.byTime())
            billable += sum->cents;
        else if (fixed)
            (p.completed ? fixedDone : fixedOpen) += toCents(terms.fixedFee);
        // A fixed fee over all the time ever logged on the project.
        Json effective = nullptr;
        // A fee of 1200 over 72000 logged seconds (20 hours) gives 1200·3600/72000 = 60. There is
        // none before any time is logged.
        if (const auto all = logged.find(p.uuid); fixed && all != logged.end() && all->second > 0)
            effective = money(toCents(terms.fixedFee * 3600.0 / double(all->second)));

        // Time without a task comes after tasks with as much.
        std::vector<std::pair<const Task *, const Sum *>> taskOrder;
        for (const auto &[taskUuid, taskSum] : sum->tasks)
            taskOrder.emplace_back(taskUuid.empty() ? nullptr : &tasks.at(taskUuid), &taskSum);
        std::sort(taskOrder.begin(), taskOrder.end(), [&](const auto &a, const auto &b) {
            // With equal time, a named task sorts before the line without a task.
            if (a.second->seconds == b.second->seconds && !a.first != !b.first)
                return !b.first;
            return moreTime(*a.second, a.first ? a.first->name : "", *b.second, b.first ? b.first->name : "");
        });
        // No lines for a project whose time has no task at all: one "No task"
        // line would only repeat the project's own.
        Json taskRows = Json::array();
        if (taskOrder.size() == 1 && !taskOrder[0].first)
            taskOrder.clear();
        for (const auto &[t, taskSum] : taskOrder) {
            taskRows.push_back(Json{{"task_id", t ? Json(t->id) : Json(nullptr)},
                                    {"task_name", t ? Json(t->name) : Json(nullptr)},
                                    {"total_seconds", taskSum->seconds},
                                    {"total_cost", money(taskSum->cents)}});
        }

        Json row;
        row["project_id"] = p.id;
        row["project_name"] = p.name;
        row["project_color"] = p.color;
        row["total_hours"] = double(sum->seconds) / 3600.0;
        row["hourly_rate"] = terms.rowRate();
        row["total_cost"] = money(sum->cents);
        row["total_seconds"] = sum->seconds;
        row["billing_type"] = terms.type;
        row["fixed_fee"] = fixed ? Json(terms.fixedFee) : Json(nullptr);
        row["effective_hourly_rate"] = effective;
        row["tasks"] = taskRows;
        projectRows.push_back(row);
    }

    std::vector<std::pair<const Tag *, const Sum *>> tagOrder;
    for (const auto &[tagUuid, sum] : byTag)
        tagOrder.emplace_back(&tags.at(tagUuid), &sum);
    std::sort(tagOrder.begin(), tagOrder.end(), [&](const auto &a, const auto &b) {
        return moreTime(*a.second, a.first->name, *b.second, b.first->name);
    });
    Json tagRows = Json::array();
    for (const auto &[tag, sum] : tagOrder) {
        tagRows.push_back(Json{{"tag_id", tag->id},
                               {"tag_name", tag->name},
                               {"tag_color", tag->color},
                               {"total_seconds", sum->seconds},
                               {"total_cost", money(sum->cents)}});
    }

    Json totals{{"billable", money(billable)}};
    if (!split) {
        totals["fixed_price"] = money(fixedDone);
        totals["fixed_in_progress"] = money(fixedOpen);
    }
    Json body;
    body["projectRows"] = projectRows;
    body["entryRows"] = entryRows;
    body["from"] = dayText(*from);
    body["to"] = dayText(*to);
    body["totals"] = totals;
    body["tagRows"] = tagRows;
    return ModelResponse::json(200, body);
}

ModelResponse ServiceModel::Impl::entryRoutes(const ModelRequest &request, const User &user, std::int64_t ws,
                                              const std::vector<std::string> &parts, const Json &body)
{
    const std::string &method = request.method;
    const std::size_t n = parts.size();

    // A draft from the body of a create, update or start; ids are server ids.
    const auto readDraft = [&](EntryDraft &draft, const Entry *existing, bool timer) -> std::optional<Refusal> {
        // project_id must be an integer that names a live project of the workspace. Anything else
        // answers as a vanished project (404).
        const auto projectId = body.find("project_id");
        if (projectId == body.end() || !projectId->is_number_integer())
            return notFound(kProjectGone);
        const Project *p = byId(projects, ws, projectId->get<std::int64_t>());
        if (auto refusal = checkProjectForTime(p, existing))
            return refusal;
        draft.projectUuid = p->uuid;
        const auto taskId = body.find("task_id");
        // A null or absent task_id means no task.
        if (taskId != body.end() && !taskId->is_null()) {
            const Task *t = taskId->is_number_integer() ? byId(tasks, ws, taskId->get<std::int64_t>()) : nullptr;
            if (!t || t->projectUuid != p->uuid)
                return invalid(kTaskOfProject);
            draft.taskUuid = t->uuid;
        }
        const auto tagIds = body.find("tag_ids");
        // Non-array tag_ids are ignored. Ids keep their first-seen order without duplicates, and
        // any unknown id refuses the whole body.
        if (tagIds != body.end() && tagIds->is_array()) {
            for (const auto &tagId : *tagIds) {
                const Tag *t = tagId.is_number_integer() ? byId(tags, ws, tagId.get<std::int64_t>()) : nullptr;
                if (!t)
                    return invalid(kTagsOfWorkspace);
                if (std::find(draft.tagUuids.begin(), draft.tagUuids.end(), t->uuid) == draft.tagUuids.end())
                    draft.tagUuids.push_back(t->uuid);
            }
        }
        // The draft replaces every field, so an absent, blank or non-string description clears it.
        draft.description = body.contains("description") ? cleanText(body["description"]) : std::nullopt;
        // A timer starts now, runs with no end and never checks for overlaps.
        if (timer) {
            draft.startedAt = now();
            return std::nullopt;
        }
        const auto started = parseIso(optText(body, "started_at").value_or(""));
        if (!started)
            return invalid("The started at field must be a valid date.");
        draft.startedAt = *started;
        const auto ended = parseIso(optText(body, "ended_at").value_or(""));
        if (!ended)
            return invalid("The ended at field must be a valid date.");
        draft.endedAt = *ended;
        // Here overlaps are refused only when the body says "reject"; pushes refuse them unless
        // told "allow".
        draft.rejectOverlap = optText(body, "overlap").value_or("") == "reject";
        return std::nullopt;
    };

    // Finds only the caller's own live entries, so another member's entry is 404 even for the
    // owner.
    const auto entryById = [&](const std::string &text) -> Entry * {
        const auto id = parseId(text);
        Entry *e = id ? byId(entries, ws, *id) : nullptr;
        return e && e->userId == user.id ? e : nullptr;
    };

    // Saves the body over `existing` (200) or as a new entry (201) and answers
    // with the entry, or with the refusal.
    const auto saveFromBody = [&](const Entry *existing, bool timer) {
        EntryDraft draft;
        if (auto refusal = readDraft(draft, existing, timer))
            return errorResponse(*refusal);
        const std::string uuid = existing ? existing->uuid : newUuid();
        if (auto refusal = saveEntry(draft, ws, user.id, uuid, std::nullopt, nullptr))
            return errorResponse(*refusal);
        // entries[uuid] exists by now, because saveEntry has written it.
        return ModelResponse::json(existing ? 200 : 201, entryJson(entries[uuid]));
    };

    if (parts[2] == "time-entries") {
        if (n == 3 && method == "GET") {
            const auto from = request.queryValue("from");
            const auto to = request.queryValue("to");
            // Instants may use any offset. The window includes its from instant and excludes its
            // to instant, compared with the start time, and either end may be absent.
            const auto fromMs = from ? parseIso(*from) : std::nullopt;
            const auto toMs = to ? parseIso(*to) : std::nullopt;
            if ((from && !fromMs) || (to && !toMs))
                return errorResponse(invalid("The from and to values must be valid dates."));
            std::vector<const Entry *> list;
            for (const auto &[uuid, e] : entries) {
                if (e.deleted || e.workspaceId != ws || e.userId != user.id)
                    continue;
                if ((fromMs && e.startedAt < *fromMs) || (toMs && e.startedAt >= *toMs))
                    continue;
                list.push_back(&e);
            }
            // Newest first, with equal starts ordered by higher id first. Running entries are
            // included.
            std::sort(list.begin(), list.end(), [](const Entry *a, const Entry *b) {
                return a->startedAt != b->startedAt ? a->startedAt > b->startedAt : a->id > b->id;
            });
            Json out = Json::array();
            const LoggedSeconds totals = loggedSeconds();
            for (const Entry *e : list)
                out.push_back(entryJson(*e, &totals));
            return ModelResponse::json(200, out);
        }
        if (n == 3 && method == "POST")
            return saveFromBody(nullptr, false);
        if (n == 4) {
            Entry *e = entryById(parts[3]);
            if (!e)
                return errorResponse(notFound(kEntryGone));
            if (method == "PUT")
                return saveFromBody(e, false);
            if (method == "DELETE") {
                deleteEntry(*e);
                return ModelResponse::empty(204);
            }
        }
    }

    if (parts[2] == "timer") {
        if (n == 4 && method == "GET" && parts[3] == "current") {
            if (const Entry *running = runningEntry(ws, user.id))
                return ModelResponse::json(200, entryJson(*running));
            return ModelResponse::empty(204);
        }
        if (n == 4 && method == "POST" && parts[3] == "start") {
            // A second timer is refused here, so starting one never stops another through
            // saveEntry.
            if (runningEntry(ws, user.id))
                return errorResponse({422, "timer_running",
                                      "You already have a running timer. Stop it before starting a new one.", nullptr});
            return saveFromBody(nullptr, true);
        }
        // For stop and PATCH, the id must name the caller's own entry.
        Entry *e = n >= 4 ? entryById(parts[3]) : nullptr;
        if (n == 5 && method == "POST" && parts[4] == "stop") {
            if (!e)
                return errorResponse(notFound(kTimerGone));
            // Stopping twice answers with the entry unchanged. The end is at least 1 ms after the
            // start.
            if (!e->endedAt) {
                e->endedAt = std::max(now(), e->startedAt + 1);
                touch(*e);
            }
            return ModelResponse::json(200, entryJson(*e));
        }
        if (n == 4 && method == "PATCH") {
            if (!e)
                return errorResponse(notFound(kTimerGone));
            if (e->endedAt)
                return errorResponse(invalid("This timer is not currently running."));
            // The project cannot change here; the task is checked against the entry's current
            // project.
            const Project *p = project(e->projectUuid);
            std::optional<std::string> taskUuid = e->taskUuid;
            std::vector<std::string> tagUuids = e->tagUuids;
            // A present task_id replaces the task, and null removes it. A present tag_ids array
            // replaces the tags.
            if (body.contains("task_id")) {
                const Json &taskId = body["task_id"];
                taskUuid.reset();
                if (!taskId.is_null()) {
                    const Task *t = taskId.is_number_integer() ? byId(tasks, ws, taskId.get<std::int64_t>()) : nullptr;
                    if (!t || !p || t->projectUuid != p->uuid)
                        return errorResponse(invalid(kTaskOfProject));
                    taskUuid = t->uuid;
                }
            }
            if (body.contains("tag_ids") && body["tag_ids"].is_array()) {
                tagUuids.clear();
                for (const auto &tagId : body["tag_ids"]) {
                    const Tag *t = tagId.is_number_integer() ? byId(tags, ws, tagId.get<std::int64_t>()) : nullptr;
                    if (!t)
                        return errorResponse(invalid(kTagsOfWorkspace));
                    if (std::find(tagUuids.begin(), tagUuids.end(), t->uuid) == tagUuids.end())
                        tagUuids.push_back(t->uuid);
                }
            }
            // A present description is cleaned, and blank text clears it.
            if (body.contains("description"))
                e->description = cleanText(body["description"]);
            e->taskUuid = taskUuid;
            e->tagUuids = tagUuids;
            touch(*e);
            return ModelResponse::json(200, entryJson(*e));
        }
    }
    return errorResponse(notFound("Not found"));
}

ModelResponse ServiceModel::Impl::pull(const ModelRequest &request, const User &user, std::int64_t ws)
{
    // since filters by server change time. One older than the horizon answers 410, so the client
    // downloads everything again.
    std::optional<std::int64_t> since;
    if (const auto text = request.queryValue("since")) {
        since = parseIso(*text);
        if (!since)
            return errorResponse(invalid("The since value must be a valid date."));
        if (*since < horizon)
            return errorResponse(
                {410, "since_too_old", "Changes that old are no longer kept. Download everything again.", nullptr});
    }
    // after is the last feed position of the previous page.
    std::optional<std::int64_t> after;
    if (const auto text = request.queryValue("after")) {
        after = parseId(*text);
        if (!after)
            return errorResponse(invalid("The after value must be an integer."));
    }
    const auto changed = [&](const Record &r) { return !since || r.changedAt >= *since; };

    // The paged feed: time entries (live) and deletions, in feed order. Only
    // the page's records are turned into JSON.
    struct Item {
        std::int64_t rev;
        const Entry *entry;
        const Record *deleted;
        const char *type;
    };
    std::vector<Item> items;
    // Deletions are sent only on incremental pulls, and only those at or after the horizon. A full
    // pull's lists already leave deleted records out.
    const auto addDeletion = [&](const Record &r, const char *type) {
        if (since && r.deleted && r.workspaceId == ws && changed(r) && r.changedAt >= horizon)
            items.push_back({r.rev, nullptr, &r, type});
    };
    // Each member syncs their own time entries.
    for (const auto &[uuid, e] : entries) {
        // Entries of other members never reach a member's feed.
        if (e.workspaceId != ws || e.userId != user.id || !changed(e))
            continue;
        if (!e.deleted)
            items.push_back({e.rev, &e, nullptr, nullptr});
        else
            addDeletion(e, "time_entry");
    }
    for (const auto &[uuid, p] : projects)
        addDeletion(p, "project");
    for (const auto &[uuid, t] : tasks)
        addDeletion(t, "task");
    for (const auto &[uuid, t] : tags)
        addDeletion(t, "tag");
    // Feed order is rev order across all kinds.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.rev < b.rev; });
    if (after) {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const Item &i) { return i.rev <= *after; }),
                    items.end());
    }
    // Example: with a page size of 100 and 250 items, the first page has 100 and next_after is the
    // 100th item's rev. Passing it as after gives the next 100, then the last 50 with next_after
    // null.
    const bool more = int(items.size()) > pageSize;
    if (more)
        items.resize(std::size_t(pageSize));

    const LoggedSeconds totals = loggedSeconds();
    Json page;
    page["server_time"] = isoMs(now());
    page["next_after"] = more ? Json(items.back().rev) : Json(nullptr);
    // Continuation pages carry only entries and deletions.
    if (!after) {
        // Complete lists, on the first page only; an incremental pull sends a
        // kind only when one of its records changed.
        const auto listOf = [&](const auto &map, const char *key, auto toJson) {
            // A full pull always sends all three lists. An incremental one sends a kind when any
            // of its records in the workspace changed, deleted ones included, and then sends that
            // kind's whole live list.
            bool any = !since;
            Json list = Json::array();
            for (const auto &[uuid, r] : map) {
                if (r.workspaceId != ws)
                    continue;
                any = any || changed(r);
                if (!r.deleted)
                    list.push_back(toJson(r));
            }
            if (any)
                page[key] = list;
        };
        listOf(projects, "projects", [&](const Project &p) { return projectJson(p, &totals); });
        listOf(tasks, "tasks", [&](const Task &t) { return taskJson(t); });
        listOf(tags, "tags", [&](const Tag &t) { return tagJson(t); });
    }
    Json entryList = Json::array();
    Json deletions = Json::array();
    for (const Item &item : items) {
        if (item.entry)
            entryList.push_back(entryJson(*item.entry, &totals));
        else
            deletions.push_back(Json{{"type", item.type}, {"uuid", item.deleted->uuid}});
    }
    page["time_entries"] = entryList;
    page["deletions"] = deletions;
    return ModelResponse::json(200, page);
}

ModelResponse ServiceModel::Impl::push(const ModelRequest &request, const User &user, std::int64_t ws)
{
    // Reparsed because handle passes on only the request. Bad JSON or a missing changes list is
    // 422.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("changes") || !body["changes"].is_array())
        return errorResponse(invalid("The changes field must be a list."));
    const Json &changes = body["changes"];
    // A batch of more than 100 is refused whole, before any change is applied.
    if (changes.size() > 100)
        return errorResponse(invalid("Send at most 100 changes at a time."));
    Json results = Json::array();
    for (const Json &change : changes) {
        // Every op_id is counted before its change is tried, refused or not, so timesPushed shows
        // how often a client sent it.
        if (const auto opId = change.is_object() ? optText(change, "op_id") : std::nullopt)
            ++pushedOps[*opId];
        // Results come back in the order of the changes, and each change is settled before the
        // next one is read.
        results.push_back(pushOne(change, user, ws));
    }
    return ModelResponse::json(200, Json{{"server_time", isoMs(now())}, {"results", results}});
}

Json ServiceModel::Impl::pushOne(const Json &change, const User &user, std::int64_t ws)
{
    if (!change.is_object())
        return refusedResult(invalid("This change couldn't be read."));
    const auto type = optText(change, "type");
    const auto action = optText(change, "action");
    const auto uuid = optText(change, "uuid");
    // edited_at must parse. An unreadable change gets an error result and leaves everything
    // untouched.
    const auto editedAt = parseIso(optText(change, "edited_at").value_or(""));
    // data that is absent or not an object reads as empty.
    const Json data = change.contains("data") && change["data"].is_object() ? change["data"] : Json::object();
    if (!type || !action || !uuid || uuid->empty() || !editedAt)
        return refusedResult(invalid("This change couldn't be read."));
    if (*type == "time_entry")
        return pushEntry(data, *uuid, *action, *editedAt, user, ws);
    if (*type == "project" || *type == "task" || *type == "tag")
        return pushRecord(*type, *action, *uuid, *editedAt, data, ws);
    return refusedResult(invalid("This change couldn't be read."));
}

Json ServiceModel::Impl::pushEntry(const Json &data, const std::string &uuid, const std::string &action,
                                   std::int64_t editedAt, const User &user, std::int64_t ws)
{
    Entry *existing = entry(uuid);
    // A uuid that belongs to another workspace or user answers as a vanished entry.
    if (existing && (existing->workspaceId != ws || existing->userId != user.id))
        return refusedResult(notFound(kEntryGone));

    if (action == "delete") {
        // Deleting what is already gone answers ok, so resending a delete gives ok again.
        if (!existing || existing->deleted)
            return Json{{"status", "ok"}};
        // Stale when the server's edit is strictly newer; equal edit times let the client's change
        // win.
        if (existing->editedAt > editedAt)
            return statusWithRecord("stale", entryJson(*existing));
        // Marked here rather than through deleteEntry, so the record keeps the client's edit time.
        existing->deleted = true;
        touch(*existing, editedAt);
        return Json{{"status", "ok"}};
    }
    if (action != "upsert")
        return refusedResult(invalid("This change couldn't be read."));

    // An upsert never revives a deleted entry.
    if (existing && existing->deleted)
        return staleDeleted();
    if (existing && existing->editedAt > editedAt)
        return statusWithRecord("stale", entryJson(*existing));

    EntryDraft draft;
    // Uuids of merged projects, tasks and tags map to the records they merged into.
    draft.projectUuid = resolve(optText(data, "project_uuid").value_or(""));
    draft.taskUuid = optText(data, "task_uuid");
    if (draft.taskUuid)
        draft.taskUuid = resolve(*draft.taskUuid);
    if (data.contains("tag_uuids") && data["tag_uuids"].is_array()) {
        for (const auto &tagUuid : data["tag_uuids"]) {
            if (!tagUuid.is_string())
                continue;
            const std::string resolved = resolve(tagUuid.get<std::string>());
            if (std::find(draft.tagUuids.begin(), draft.tagUuids.end(), resolved) == draft.tagUuids.end())
                draft.tagUuids.push_back(resolved);
        }
    }
    draft.description = data.contains("description") ? cleanText(data["description"]) : std::nullopt;
    const auto started = parseIso(optText(data, "started_at").value_or(""));
    if (!started)
        return refusedResult(invalid("The started at field must be a valid date."));
    draft.startedAt = *started;
    // An absent or null ended_at saves a running entry, which stops the user's other timers.
    if (data.contains("ended_at") && !data["ended_at"].is_null()) {
        const auto ended = parseIso(optText(data, "ended_at").value_or(""));
        if (!ended)
            return refusedResult(invalid("The ended at field must be a valid date."));
        draft.endedAt = *ended;
    }
    // Overlaps are refused unless data says "allow".
    draft.rejectOverlap = optText(data, "overlap").value_or("reject") != "allow";

    Json alsoChanged = Json::array();
    if (auto refusal = saveEntry(draft, ws, user.id, uuid, editedAt, &alsoChanged))
        return refusedResult(*refusal);
    Json result = statusWithRecord("ok", entryJson(entries[uuid]));
    // also_changed lists the entries this save stopped, so the client can update them.
    if (!alsoChanged.empty())
        result["also_changed"] = alsoChanged;
    return result;
}

Json ServiceModel::Impl::pushRecord(const std::string &type, const std::string &action, const std::string &uuid,
                                    std::int64_t editedAt, const Json &data, std::int64_t ws)
{
    // An aliased uuid answers with the record it merged into, or as deleted when that record is
    // gone.
    if (action == "upsert" && aliases.count(uuid)) {
        const Json target = jsonOf(aliases[uuid]);
        return target.is_null() ? staleDeleted() : statusWithRecord("merged", target);
    }
    Record *existing = nullptr;
    if (type == "project")
        existing = project(uuid);
    else if (type == "task")
        existing = task(uuid);
    else
        existing = tag(uuid);
    // Another workspace's record is 404.
    if (existing && existing->workspaceId != ws)
        return refusedResult(notFound("That record no longer exists."));

    if (type == "project" && (action == "complete" || action == "reopen")) {
        // The project is data's project_uuid when given, else the change's own uuid, resolved
        // through aliases.
        const std::string target = resolve(optText(data, "project_uuid").value_or(uuid));
        Project *p = project(target);
        if (!p || p->workspaceId != ws)
            return refusedResult(notFound(kProjectGone));
        if (p->deleted)
            return staleDeleted();
        if (p->editedAt > editedAt)
            return statusWithRecord("stale", projectJson(*p));
        const bool complete = action == "complete";
        // completedAt changes only when the state does. The project is touched with the client's
        // edit time either way.
        if (p->completed != complete) {
            p->completed = complete;
            p->completedAt = complete ? std::optional<std::int64_t>(editedAt) : std::nullopt;
        }
        touch(*p, editedAt);
        return statusWithRecord("ok", projectJson(*p));
    }
    // For these kinds a push takes only upsert, plus complete and reopen for projects.
    if (action != "upsert")
        return refusedResult(invalid("This change couldn't be read."));

    if (existing) {
        // Sent again after an answer that was lost: the record is known.
        if (existing->deleted)
            return staleDeleted();
        // The fields in the change are not applied to the record that is already known.
        return statusWithRecord("ok", jsonOf(uuid));
    }

    const auto name = data.contains("name") ? cleanText(data["name"]) : std::nullopt;
    if (!name)
        return refusedResult(invalid("The name field is required."));

    if (type == "project") {
        for (auto &[otherUuid, p] : projects) {
            // A live project with the same name in any case absorbs the pushed one: its uuid
            // becomes an alias and the answer is merged.
            if (!p.deleted && p.workspaceId == ws && lower(p.name) == lower(*name)) {
                aliases[uuid] = p.uuid;
                return statusWithRecord("merged", projectJson(p));
            }
        }
        Project draft;
        if (auto refusal = readProjectFields(data, draft))
            return refusedResult(*refusal);
        // Created under the client's uuid and stamped with the client's edit time. The same copy
        // as in the POST route keeps the Record part.
        Project &p = createProject(ws, uuid, draft.name, editedAt);
        const Record meta = p;
        p = draft;
        static_cast<Record &>(p) = meta;
        return statusWithRecord("ok", projectJson(p));
    }
    if (type == "task") {
        // After alias resolution, the task's project must be live in the workspace.
        const Project *p = liveProject(resolve(optText(data, "project_uuid").value_or("")), ws);
        if (!p)
            return refusedResult(notFound(kProjectGone));
        for (auto &[otherUuid, t] : tasks) {
            if (!t.deleted && t.projectUuid == p->uuid && lower(t.name) == lower(*name)) {
                aliases[uuid] = t.uuid;
                return statusWithRecord("merged", taskJson(t));
            }
        }
        return statusWithRecord("ok", taskJson(createTask(*p, uuid, *name, editedAt)));
    }
    for (auto &[otherUuid, t] : tags) {
        if (!t.deleted && t.workspaceId == ws && lower(t.name) == lower(*name)) {
            aliases[uuid] = t.uuid;
            return statusWithRecord("merged", tagJson(t));
        }
    }
    return statusWithRecord("ok",
                            tagJson(createTag(ws, uuid, *name, optText(data, "color").value_or("#03A9F4"), editedAt)));
}

// ---------------------------------------------------------------------------
// Public face

ServiceModel::ServiceModel() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr's deleter requires.
ServiceModel::~ServiceModel() = default;

ModelResponse ServiceModel::handle(const ModelRequest &request)
{
    // Every request runs under the one mutex, so requests and helper calls never interleave.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->handle(request);
}

std::int64_t ServiceModel::now() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->now();
}

void ServiceModel::setNow(std::int64_t ms)
{
    std::lock_guard lock(m_impl->mutex);
    // Pins the clock; it stays pinned until set again.
    m_impl->fixedNow = ms;
}

void ServiceModel::advance(std::int64_t ms)
{
    std::lock_guard lock(m_impl->mutex);
    // Moves the pinned clock forward. When none is set it starts from the system clock, and the
    // clock stays pinned afterwards.
    m_impl->fixedNow = m_impl->now() + ms;
}

std::int64_t ServiceModel::addUser(const std::string &name, const std::string &email, const std::string &password,
                                   const std::string &timeFormat, const std::string &timezone)
{
    std::lock_guard lock(m_impl->mutex);
    // Ids count from 1. A repeated email is stored as given, and login then takes the user with
    // the lower id.
    const std::int64_t id = m_impl->nextUserId++;
    m_impl->users[id] = User{id, name, email, password, timeFormat, timezone};
    return id;
}

std::string ServiceModel::issueToken(std::int64_t userId)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->issueToken(userId);
}

std::int64_t ServiceModel::addWorkspace(const std::string &name, std::int64_t ownerId, const std::string &currency)
{
    std::lock_guard lock(m_impl->mutex);
    const std::int64_t id = m_impl->nextWorkspaceId++;
    // The creator becomes the only member, as owner.
    m_impl->workspaces[id] = Workspace{id, name, currency, {{ownerId, "owner"}}};
    return id;
}

void ServiceModel::addMember(std::int64_t workspaceId, std::int64_t userId, const std::string &role)
{
    std::lock_guard lock(m_impl->mutex);
    // at throws std::out_of_range for an unknown workspace. Setting a role twice replaces the
    // first.
    m_impl->workspaces.at(workspaceId).roles[userId] = role;
}

void ServiceModel::removeMember(std::int64_t workspaceId, std::int64_t userId)
{
    std::lock_guard lock(m_impl->mutex);
    // Removing a role leaves the member's entries and tokens in place.
    m_impl->workspaces.at(workspaceId).roles.erase(userId);
}

void ServiceModel::removeWorkspace(std::int64_t workspaceId)
{
    std::lock_guard lock(m_impl->mutex);
    // Erases outright, tombstones included, so no pull ever reports these deletions. Users and
    // tokens stay.
    m_impl->workspaces.erase(workspaceId);
    const auto drop = [&](auto &map) {
        for (auto it = map.begin(); it != map.end();)
            it = it->second.workspaceId == workspaceId ? map.erase(it) : std::next(it);
    };
    drop(m_impl->entries);
    drop(m_impl->tasks);
    drop(m_impl->tags);
    drop(m_impl->projects);
}

std::string ServiceModel::addProject(std::int64_t workspaceId, const std::string &name, double hourlyRate)
{
    std::lock_guard lock(m_impl->mutex);
    Project &p = m_impl->createProject(workspaceId, newUuid(), name);
    p.hourlyRate = hourlyRate;
    // The billing type follows the rate: above 0 gives hourly.
    p.billingType = hourlyRate > 0 ? "hourly" : "non_billable";
    return p.uuid;
}

std::string ServiceModel::addTask(const std::string &projectUuid, const std::string &name)
{
    std::lock_guard lock(m_impl->mutex);
    // projects.at throws for an unknown uuid; a deleted project is accepted.
    return m_impl->createTask(m_impl->projects.at(projectUuid), newUuid(), name).uuid;
}

std::string ServiceModel::addTag(std::int64_t workspaceId, const std::string &name, const std::string &color)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->createTag(workspaceId, newUuid(), name, color).uuid;
}

std::string ServiceModel::addEntry(std::int64_t workspaceId, std::int64_t userId, const std::string &projectUuid,
                                   std::int64_t startedAt, std::optional<std::int64_t> endedAt,
                                   const std::optional<std::string> &description)
{
    // Writes the entry as given: no project, overlap or running-timer check applies.
    std::lock_guard lock(m_impl->mutex);
    const std::string uuid = newUuid();
    Entry &e = m_impl->entries[uuid];
    e.id = m_impl->nextEntryId++;
    e.uuid = uuid;
    e.workspaceId = workspaceId;
    e.userId = userId;
    e.projectUuid = projectUuid;
    e.startedAt = startedAt;
    e.endedAt = endedAt;
    e.description = description;
    m_impl->touch(e);
    return uuid;
}

std::vector<std::string> ServiceModel::seedEntries(std::int64_t workspaceId, std::int64_t userId,
                                                   const std::string &projectUuid, int count, std::int64_t firstStart,
                                                   std::int64_t duration, std::int64_t spacing)
{
    // Entry i, counted from 0, spans firstStart + i·spacing to that plus duration and is described
    // "Seeded i+1". Each addEntry takes the lock itself, so this method holds none.
    std::vector<std::string> uuids;
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = firstStart + i * spacing;
        uuids.push_back(
            addEntry(workspaceId, userId, projectUuid, start, start + duration, "Seeded " + std::to_string(i + 1)));
    }
    return uuids;
}

bool ServiceModel::editRecord(const std::string &uuid, const Json &fields, std::optional<std::int64_t> editedAt)
{
    std::lock_guard lock(m_impl->mutex);
    // Each key present is applied as a raw edit without the route rules. fields[key] is read only
    // after contains has confirmed the key.
    const auto text = [&](const char *key) { return cleanText(fields[key]); };
    const auto instant = [&](const char *key) -> std::optional<std::int64_t> {
        return fields[key].is_string() ? parseIso(fields[key].get<std::string>()) : std::nullopt;
    };
    if (Entry *e = m_impl->live(m_impl->entries, uuid)) {
        if (fields.contains("description"))
            e->description = text("description");
        // An unreadable start keeps the old one; an unreadable or null end makes the entry run.
        if (fields.contains("started_at"))
            e->startedAt = instant("started_at").value_or(e->startedAt);
        if (fields.contains("ended_at"))
            e->endedAt = instant("ended_at");
        if (fields.contains("project_uuid"))
            e->projectUuid = fields["project_uuid"].get<std::string>();
        if (fields.contains("task_uuid"))
            e->taskUuid = fields["task_uuid"].is_string() ? std::optional(fields["task_uuid"].get<std::string>())
                                                          : std::nullopt;
        if (fields.contains("tag_uuids"))
            e->tagUuids = fields["tag_uuids"].get<std::vector<std::string>>();
        m_impl->touch(*e, editedAt);
        return true;
    }
    if (Project *p = m_impl->live(m_impl->projects, uuid)) {
        if (fields.contains("name"))
            p->name = text("name").value_or(p->name);
        if (fields.contains("client"))
            p->client = text("client");
        if (fields.contains("color"))
            p->color = fields["color"].get<std::string>();
        if (fields.contains("hourly_rate"))
            p->hourlyRate = fields["hourly_rate"].get<double>();
        if (fields.contains("billing_type"))
            p->billingType = fields["billing_type"].get<std::string>();
        const auto number = [&](const char *key) -> std::optional<double> {
            return fields[key].is_number() ? std::optional(fields[key].get<double>()) : std::nullopt;
        };
        if (fields.contains("day_rate"))
            p->dayRate = number("day_rate");
        if (fields.contains("hours_per_day"))
            p->hoursPerDay = number("hours_per_day").value_or(7.5);
        if (fields.contains("fixed_fee"))
            p->fixedFee = number("fixed_fee");
        if (fields.contains("estimated_hours"))
            p->estimatedHours = number("estimated_hours");
        if (fields.contains("status")) {
            // Any status other than "completed" reopens the project. Completing stamps the clock's
            // current time.
            p->completed = fields["status"] == "completed";
            p->completedAt = p->completed ? std::optional<std::int64_t>(m_impl->now()) : std::nullopt;
        }
        m_impl->touch(*p, editedAt);
        return true;
    }
    if (Task *t = m_impl->live(m_impl->tasks, uuid)) {
        if (fields.contains("name"))
            t->name = text("name").value_or(t->name);
        if (fields.contains("status"))
            t->done = fields["status"] == "done";
        m_impl->touch(*t, editedAt);
        return true;
    }
    if (Tag *t = m_impl->live(m_impl->tags, uuid)) {
        if (fields.contains("name"))
            t->name = text("name").value_or(t->name);
        if (fields.contains("color"))
            t->color = fields["color"].get<std::string>();
        m_impl->touch(*t, editedAt);
        return true;
    }
    // false when no live record has the uuid.
    return false;
}

// The same cascades as the routes, tried as entry, project, task, then tag.
bool ServiceModel::deleteRecord(const std::string &uuid)
{
    std::lock_guard lock(m_impl->mutex);
    if (Entry *e = m_impl->live(m_impl->entries, uuid)) {
        m_impl->deleteEntry(*e);
        return true;
    }
    if (Project *p = m_impl->live(m_impl->projects, uuid)) {
        m_impl->deleteProject(*p);
        return true;
    }
    if (Task *t = m_impl->live(m_impl->tasks, uuid)) {
        m_impl->deleteTask(*t);
        return true;
    }
    if (Tag *t = m_impl->live(m_impl->tags, uuid)) {
        m_impl->deleteTag(*t);
        return true;
    }
    return false;
}

bool ServiceModel::loseProject(const std::string &uuid)
{
    std::lock_guard lock(m_impl->mutex);
    // Erases the project, its tasks and its entries, deleted ones included, without leaving
    // tombstones, so pulls report no deletion for them. Aliases that point to them stay.
    if (!m_impl->projects.erase(uuid))
        return false;
    std::erase_if(m_impl->tasks, [&uuid](const auto &task) { return task.second.projectUuid == uuid; });
    std::erase_if(m_impl->entries, [&uuid](const auto &entry) { return entry.second.projectUuid == uuid; });
    return true;
}

ServiceModel::Json ServiceModel::record(const std::string &uuid) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->jsonOf(uuid);
}

// True only for a tombstone; unknown or erased uuids give false.
bool ServiceModel::isDeleted(const std::string &uuid) const
{
    std::lock_guard lock(m_impl->mutex);
    const auto deletedIn = [&](const auto &map) {
        const auto found = map.find(uuid);
        return found != map.end() && found->second.deleted;
    };
    return deletedIn(m_impl->entries) || deletedIn(m_impl->projects) || deletedIn(m_impl->tasks) ||
           deletedIn(m_impl->tags);
}

ServiceModel::Json ServiceModel::workspaceRecords(std::int64_t workspaceId) const
{
    std::lock_guard lock(m_impl->mutex);
    // Every live record of the workspace, the entries of all users included.
    const auto inWorkspace = [workspaceId](const auto &record) { return record.workspaceId == workspaceId; };
    const Impl::LoggedSeconds totals = m_impl->loggedSeconds();
    Json out = Json::object();
    out["projects"] = Impl::listLive(m_impl->projects, inWorkspace,
                                     [&](const Project &p) { return m_impl->projectJson(p, &totals); });
    out["tasks"] = Impl::listLive(m_impl->tasks, inWorkspace, [&](const Task &t) { return m_impl->taskJson(t); });
    out["tags"] = Impl::listLive(m_impl->tags, inWorkspace, Impl::tagJson);
    out["time_entries"] =
        Impl::listLive(m_impl->entries, inWorkspace, [&](const Entry &e) { return m_impl->entryJson(e, &totals); });
    return out;
}

int ServiceModel::entryCount(std::int64_t workspaceId) const
{
    std::lock_guard lock(m_impl->mutex);
    int count = 0;
    for (const auto &[uuid, e] : m_impl->entries)
        count += !e.deleted && e.workspaceId == workspaceId;
    return count;
}

int ServiceModel::timesPushed(const std::string &opId) const
{
    std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->pushedOps.find(opId);
    // 0 for an op_id never pushed.
    return found == m_impl->pushedOps.end() ? 0 : found->second;
}

void ServiceModel::setPageSize(int items)
{
    std::lock_guard lock(m_impl->mutex);
    // At least 1, so each pull page makes progress.
    m_impl->pageSize = std::max(1, items);
}

void ServiceModel::forgetChangesBefore(std::int64_t ms)
{
    std::lock_guard lock(m_impl->mutex);
    // Also drops older deletions from incremental pulls.
    m_impl->horizon = ms;
}

Reply modelReply(ServiceModel &model, const LoggedRequest &logged)
{
    ModelRequest request;
    request.method = logged.method;
    const std::string prefix = "/api";
    // Routes match without the "/api" prefix; other paths pass through unchanged.
    request.path = logged.path.compare(0, prefix.size(), prefix) == 0 ? logged.path.substr(prefix.size()) : logged.path;
    request.query = logged.query;
    request.headers = logged.headers;
    request.body = logged.body;
    const ModelResponse response = model.handle(request);
    Reply reply;
    reply.status = response.status;
    reply.body = response.body;
    for (const auto &header : response.headers) {
        // The Content-Type header is left out. Reply carries the type in its own field, whose
        // default stays application/json here.
        if (!equalsIgnoringCase(header.first, "Content-Type"))
            reply.headers.push_back(header);
    }
    return reply;
}

void serveModel(DevService &service, ServiceModel &model)
{
    // The fallback keeps a reference, so the model must outlive the service's serving. Requests
    // then share the model's lock.
    service.setFallback([&model](const LoggedRequest &logged) { return modelReply(model, logged); });
}

} // namespace corvane::dev
