// The service's records read from arbitrary answer bodies: every reader either
// gives a record or throws FormatError; error answers become ApiException kinds.

#include "fuzz_support.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "models/login_result.h"
#include "models/project.h"
#include "models/report.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"
#include "models/user.h"
#include "models/workspace.h"
#include "utils/json_read.h"

using namespace corvane;
using namespace corvane::fuzz;

namespace {

// Written records read back as themselves.
template <typename T> void readsBack(const T &record)
{
    // Needs T to provide operator== and a toJson output that fromJson accepts.
    require(T::fromJson(record.toJson()) == record, "a written record reads back unchanged");
}

// kind % 12 maps the selector onto the twelve cases. Most cases only require a return or a
// FormatError; cases 0, 1 and 6 also check content.
void readRecord(std::uint8_t kind, const Json &json)
{
    switch (kind % 12) {
    case 0: {
        const User user = User::fromJson(json);
        // Compared through std::string, so the check covers the UTF-8 conversion of the name as
        // well.
        require(user.name.toStdString() == json.at("name").get<std::string>(), "a user's name is read as sent");
        readsBack(user);
        break;
    }
    case 1:
        readsBack(Workspace::fromJson(json));
        break;
    case 2:
        (void)Project::fromJson(json);
        break;
    case 3:
        (void)Task::fromJson(json);
        break;
    case 4:
        (void)TaskRef::fromJson(json);
        break;
    case 5:
        (void)Tag::fromJson(json);
        break;
    case 6: {
        const TimeEntry entry = TimeEntry::fromJson(json);
        // A parsed end must come from an ended_at key; an answer without that key may never
        // produce an end.
        require(!entry.endedAt || json.contains("ended_at"), "an end comes only from the answer");
        break;
    }
    case 7:
        (void)Report::fromJson(json);
        break;
    case 8:
        (void)LoginResult::fromJson(json);
        break;
    case 9:
        (void)TicketKey::fromJson(json);
        break;
    case 10:
        (void)TicketTaskResult::fromJson(json);
        break;
    case 11:
        // Only a string reaches the date parser; any other JSON value is ignored.
        if (json.is_string())
            (void)ReportDate::parse(json.get_ref<const std::string &>());
        break;
    }
}

// An error answer with this status and body: always an ApiException kind (or
// FormatError for an unreadable overlapping entry), never success.
void readErrorAnswer(int status, std::string_view body)
{
    // A bare response with only the status and body set; throwIfError must throw for every listed
    // status.
    HttpResponse response;
    response.statusCode = status;
    response.body = QByteArray(body.data(), qsizetype(body.size()));
    try {
        throwIfError(response);
        // Reached only when throwIfError returns for an error status.
        fail("an error status is reported as success");
    } catch (const OverlapException &e) {
        // Caught ahead of the general ApiException handler so that overlaps are held to their own
        // rules.
        require(status == 409, "only a 409 answer lists overlapping entries");
        require(!e.message().isEmpty(), "an overlap carries a message");
    } catch (const ApiException &e) {
        // Status 0 is accepted as well as the answer's own status.
        require(e.statusCode() == status || e.statusCode() == 0, "an error keeps its status");
    } catch (const FormatError &) {
        require(status == 409, "only overlapping entries are read from an error body");
    }
}

// Twelve statuses, indexed by the selector modulo 12. For example, selector 0xf0 = 240 gives 240 %
// 12 = 0, which is 400.
const int kErrorStatuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 502, 503, 504, 302};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    const std::uint8_t selector = input.byte();
    const std::string_view body = input.rest();

    // Selectors 0xf0..0xff (16 values) test error answers; the other 240 test record reading from
    // a 200 answer.
    if (selector >= 0xf0) {
        readErrorAnswer(kErrorStatuses[selector % std::size(kErrorStatuses)], body);
        return 0;
    }
    HttpResponse answer;
    answer.statusCode = 200;
    answer.body = QByteArray(body.data(), qsizetype(body.size()));
    std::optional<Json> json;
    try {
        json = decodeAnswer(answer);
    } catch (const NetworkException &) {
        // decodeAnswer may refuse only those bodies that the plain JSON reader also rejects.
        require(!parseJsonOrNone(body), "only text that is not JSON is refused as an answer");
        return 0;
    }
    if (!json)
        return 0;
    // FormatError is the allowed refusal and is swallowed. Any other exception escapes, and
    // libFuzzer reports it.
    try {
        readRecord(selector, *json);
    } catch (const FormatError &) {
    }
    return 0;
}
