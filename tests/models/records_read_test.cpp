/*
 * Checks that the record readers accept a valid base object and refuse malformed variants with
 * FormatError. Each table case patches one shared base through runReadCases, so a case only names
 * the keys it changes. Beyond single records, the tests cover several other behaviours: error
 * messages that name the nested key or index that failed, copyWith replacing only the tags,
 * shareAlike collapsing equal projects, tasks and tag strings read by separate entries into one
 * copy, and edit() copying a shared project before changing it.
 */
#include "api/api_exception.h"
#include "models/login_result.h"
#include "models/project.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"
#include "models/user.h"
#include "models/workspace.h"
#include "read_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Several fields differ from the fallbacks the cases expect ("12h" against "24h", false against
// true, a non-default timezone). An accepted case that checks a fallback therefore proves the
// reader substituted it.
const Json userJson = Json::parse(R"({"id": 7, "name": "Ada", "email": "ada@example.com", "time_format": "12h",
    "email_verified": false, "timezone": "Asia/Tokyo"})");

// member_count is present here, so the absent and null cases show the optional count becoming
// empty rather than keeping a value.
const Json workspaceJson = Json::parse(R"({"id": 3, "name": "Studio", "currency": "GBP", "role": "owner",
    "member_count": 4})");

// The uuid key is not needed by Tag::fromJson: the tags nested in entryJson lack it and are still
// read.
const Json tagJson = Json::parse(R"({"id": 5, "name": "Urgent", "color": "#ff0000", "uuid": "t-1"})");

// billing_type "daily" is paired with a nonzero hourly_rate, so patches that drop or spoil
// billing_type can tell the hourly-rate fall-back from the stored type. fixed_fee and
// estimated_hours are null to show null optionals reading as empty.
const Json projectJson = Json::parse(R"({"id": 3, "workspace_id": 1, "name": "Website", "client": "Acme",
    "color": "#3366ff", "hourly_rate": 45, "billing_type": "daily", "day_rate": 500, "hours_per_day": 8,
    "fixed_fee": null, "estimated_hours": null, "logged_seconds": 7200, "effective_hourly_rate": 60.5,
    "hourly_rate_setting": 45, "status": "active", "completed_at": null, "uuid": "p-1"})");

// Returns a fresh object on each call, so tests can mutate their copy without changing what later
// tests read.
Json entryJson()
{
    Json entry = Json::parse(R"({"id": 41, "workspace_id": 1, "project_id": 3, "user_id": 7,
        "description": "Standup", "started_at": "2024-03-04T09:00:00Z", "ended_at": "2024-03-04T10:30:00.250Z",
        "is_running": false, "duration_seconds": 5400, "task": {"id": 9, "name": "Design"},
        "tags": [{"id": 5, "name": "Urgent", "color": "#ff0000"}, {"id": 6, "name": "Client", "color": "#00aa00"}],
        "uuid": "e-1"})");
    // The entry embeds exactly projectJson, which lets the first TimeEntry case compare e.project
    // with an independent Project::fromJson(projectJson).
    entry["project"] = projectJson;
    return entry;
}

} // namespace

// The static checks fix FormatError's place in the exception hierarchy at compile time: it is a
// std::runtime_error, and handlers for ApiException do not catch it. The three calls show that a
// top-level array, null or string is refused with FormatError.
TEST(RecordRead, FormatErrorIsItsOwnType)
{
    static_assert(std::is_base_of_v<std::runtime_error, FormatError>);
    static_assert(!std::is_base_of_v<ApiException, FormatError>);
    EXPECT_THROW(User::fromJson(Json::array()), FormatError);
    EXPECT_THROW(Project::fromJson(Json(nullptr)), FormatError);
    EXPECT_THROW(TimeEntry::fromJson(Json("entry")), FormatError);
}

// Integer fields refuse 12.0 and 1e3 even though they hold whole values, and they refuse text and
// null. INT64_MAX is accepted, while one more is refused because it no longer fits the signed
// 64-bit id. time_format keeps "12h" and turns every other tested value ("12H", absent, a number)
// into "24h". email_verified defaults to true when absent or null but refuses 0 and "false".
// timezone defaults when null but refuses a number.
TEST(RecordRead, User)
{
    runReadCases<User>(
        userJson,
        {
            {"{}", accepted,
             [](const User &u) {
                 EXPECT_EQ(u.id, 7);
                 EXPECT_EQ(u.name, "Ada");
                 EXPECT_EQ(u.email, "ada@example.com");
                 EXPECT_EQ(u.timeFormat, "12h");
                 EXPECT_FALSE(u.emailVerified);
                 EXPECT_EQ(u.timezone, "Asia/Tokyo");
             }},
            {R"({"id": 12.0})", refused},
            {R"({"id": 1e3})", refused},
            {R"({"id": "7"})", refused},
            {R"({"id": null})", refused},
            {R"({"id": "<absent>"})", refused},
            {R"({"id": 9223372036854775807})", accepted, [](const User &u) { EXPECT_EQ(u.id, INT64_MAX); }},
            {R"({"id": 9223372036854775808})", refused},
            {R"({"name": null})", refused},
            {R"({"email": "<absent>"})", refused},
            {R"({"email": 5})", refused},
            {R"({"time_format": "12H"})", accepted, [](const User &u) { EXPECT_EQ(u.timeFormat, "24h"); }},
            {R"({"time_format": "<absent>"})", accepted, [](const User &u) { EXPECT_EQ(u.timeFormat, "24h"); }},
            {R"({"time_format": 12})", accepted, [](const User &u) { EXPECT_EQ(u.timeFormat, "24h"); }},
            {R"({"email_verified": "<absent>"})", accepted, [](const User &u) { EXPECT_TRUE(u.emailVerified); }},
            {R"({"email_verified": null})", accepted, [](const User &u) { EXPECT_TRUE(u.emailVerified); }},
            {R"({"email_verified": 0})", refused},
            {R"({"email_verified": "false"})", refused},
            {R"({"timezone": null})", accepted, [](const User &u) { EXPECT_EQ(u.timezone, "Europe/London"); }},
            {R"({"timezone": 9})", refused},
        },
        User::fromJson);
}

TEST(RecordRead, Workspace)
{
    // member_count is an optional integer: absent and null give an empty value, while 4.0 is
    // refused like any float in an integer field. currency, role and name are required, and name
    // must be text, not an array holding text.
    runReadCases<Workspace>(workspaceJson,
                            {
                                {"{}", accepted,
                                 [](const Workspace &w) {
                                     EXPECT_EQ(w.id, 3);
                                     EXPECT_EQ(w.name, "Studio");
                                     EXPECT_EQ(w.currency, "GBP");
                                     EXPECT_EQ(w.role, "owner");
                                     EXPECT_EQ(w.memberCount, 4);
                                 }},
                                {R"({"member_count": "<absent>"})", accepted,
                                 [](const Workspace &w) { EXPECT_FALSE(w.memberCount); }},
                                {R"({"member_count": null})", accepted,
                                 [](const Workspace &w) { EXPECT_FALSE(w.memberCount); }},
                                {R"({"member_count": 4.0})", refused},
                                {R"({"id": 3.0})", refused},
                                {R"({"currency": "<absent>"})", refused},
                                {R"({"role": null})", refused},
                                {R"({"name": ["Studio"]})", refused},
                            },
                            Workspace::fromJson);
}

TEST(RecordRead, TagAndTagList)
{
    // id, name and color are all required; 5.0 is refused as a float.
    runReadCases<Tag>(tagJson,
                      {
                          {"{}", accepted,
                           [](const Tag &t) {
                               EXPECT_EQ(t.id, 5);
                               EXPECT_EQ(t.name, "Urgent");
                               EXPECT_EQ(t.color, "#ff0000");
                           }},
                          {R"({"id": 5.0})", refused},
                          {R"({"name": "<absent>"})", refused},
                          {R"({"color": null})", refused},
                      },
                      Tag::fromJson);

    // The second element is the base tag with a new id and name, so the list's order can be
    // checked through tags[1].id.
    const Json two = Json::array({tagJson, patched(tagJson, {{"id", 6}, {"name", "Client"}})});
    // The lambda reads the "tags" member so that runReadCases' object patching can vary the list
    // itself. null and [] both give an empty list, and a bare tag object is not wrapped into a
    // one-element list. A list holding a number, or a string in place of the list, is refused.
    runReadCases<std::vector<Tag>>(Json::object({{"tags", two}}),
                                   {
                                       {"{}", accepted,
                                        [](const std::vector<Tag> &tags) {
                                            ASSERT_EQ(tags.size(), 2u);
                                            EXPECT_EQ(tags[0].name, "Urgent");
                                            EXPECT_EQ(tags[1].id, 6);
                                        }},
                                       {R"({"tags": null})", accepted,
                                        [](const std::vector<Tag> &tags) { EXPECT_TRUE(tags.empty()); }},
                                       {R"({"tags": []})", accepted,
                                        [](const std::vector<Tag> &tags) { EXPECT_TRUE(tags.empty()); }},
                                       {R"({"tags": {"id": 5, "name": "Urgent", "color": "#ff0000"}})", refused},
                                       {R"({"tags": [1]})", refused},
                                       {R"({"tags": "Urgent"})", refused},
                                   },
                                   [](const Json &j) { return Tag::listFromJson(j.at("tags")); });
}

TEST(RecordRead, TaskAndTaskRef)
{
    const Json task = Json::parse(R"({"id": 9, "project_id": 3, "name": "Design", "notes": "Wireframes",
        "status": "done", "logged_seconds": 3600, "entry_count": 2})");
    // The cases show status matching "done" case-sensitively, with "DONE", other text, a number or
    // no key giving false rather than refusal. notes may be null or missing but not a number.
    // logged_seconds and entry_count fall back to 0 when missing or null, yet still refuse a float
    // or text.
    runReadCases<Task>(task,
                       {
                           {"{}", accepted,
                            [](const Task &t) {
                                EXPECT_EQ(t.id, 9);
                                EXPECT_EQ(t.projectId, 3);
                                EXPECT_EQ(t.name, "Design");
                                EXPECT_TRUE(t.isDone);
                                EXPECT_EQ(t.loggedSeconds, 3600);
                                EXPECT_EQ(t.entryCount, 2);
                            }},
                           {R"({"status": "open"})", accepted, [](const Task &t) { EXPECT_FALSE(t.isDone); }},
                           {R"({"status": "DONE"})", accepted, [](const Task &t) { EXPECT_FALSE(t.isDone); }},
                           {R"({"status": 1})", accepted, [](const Task &t) { EXPECT_FALSE(t.isDone); }},
                           {R"({"status": "<absent>"})", accepted, [](const Task &t) { EXPECT_FALSE(t.isDone); }},
                           {R"({"notes": null})", accepted},
                           {R"({"notes": "<absent>"})", accepted},
                           {R"({"notes": 5})", refused},
                           {R"({"logged_seconds": "<absent>", "entry_count": null})", accepted,
                            [](const Task &t) {
                                EXPECT_EQ(t.loggedSeconds, 0);
                                EXPECT_EQ(t.entryCount, 0);
                            }},
                           {R"({"logged_seconds": 3600.0})", refused},
                           {R"({"entry_count": "2"})", refused},
                           {R"({"project_id": "<absent>"})", refused},
                           {R"({"name": null})", refused},
                       },
                       Task::fromJson);

    // Holds only id and name. Both are required, and id must be an integer.
    runReadCases<TaskRef>(Json::parse(R"({"id": 9, "name": "Design"})"),
                          {
                              {"{}", accepted,
                               [](const TaskRef &t) {
                                   EXPECT_EQ(t.id, 9);
                                   EXPECT_EQ(t.name, "Design");
                               }},
                              {R"({"id": "<absent>"})", refused},
                              {R"({"id": 9.0})", refused},
                              {R"({"name": null})", refused},
                          },
                          TaskRef::fromJson);
}

TEST(RecordRead, ProjectBillingTypesAndChecks)
{
    // Builds a check that captures the expected type and known flag by value. hasBillingType is
    // true when the API text named a type. It is false when the reader fell back on the hourly
    // rate.
    const auto billing = [](BillingType type, bool known) {
        return [=](const Project &p) {
            EXPECT_EQ(p.billingType, type);
            EXPECT_EQ(p.hasBillingType, known);
        };
    };
    // A missing or unrecognised billing type falls back on the rate: 0 or 0.0 gives nonBillable,
    // 12.5 gives hourly, and "weekly" or "Daily" with the base rate 45 gives hourly. An explicit
    // "hourly" with rate 0 stays hourly and known. Plain number fields accept integers and
    // exponent forms (1e2 reads as 100.0), unlike integer fields. workspace_id and completed_at
    // are validated even though no check reads them. completed_at needs a date, time and zone.
    runReadCases<Project>(
        projectJson,
        {
            {"{}", accepted,
             [](const Project &p) {
                 EXPECT_EQ(p.id, 3);
                 EXPECT_EQ(p.name, "Website");
                 // client is compared with a QString, not a string literal, because an empty
                 // client string must stay distinct from a missing client.
                 EXPECT_EQ(p.client, QString("Acme"));
                 EXPECT_EQ(p.color, "#3366ff");
                 EXPECT_EQ(p.hourlyRate, 45.0);
                 EXPECT_EQ(p.billingType, BillingType::daily);
                 EXPECT_TRUE(p.hasBillingType);
                 EXPECT_EQ(p.dayRate, 500.0);
                 EXPECT_EQ(p.hoursPerDay, 8.0);
                 EXPECT_FALSE(p.fixedFee);
                 EXPECT_FALSE(p.estimatedHours);
                 EXPECT_EQ(p.loggedSeconds, 7200);
                 EXPECT_EQ(p.effectiveHourlyRate, 60.5);
                 EXPECT_EQ(p.hourlyRateSetting, 45.0);
                 EXPECT_FALSE(p.isCompleted);
             }},
            // Billing type: unknown, absent, null or non-text falls back on the hourly rate.
            {R"({"billing_type": "<absent>", "hourly_rate": 0})", accepted, billing(BillingType::nonBillable, false)},
            {R"({"billing_type": "<absent>", "hourly_rate": 12.5})", accepted, billing(BillingType::hourly, false)},
            {R"({"billing_type": "weekly"})", accepted, billing(BillingType::hourly, false)},
            {R"({"billing_type": "Daily"})", accepted, billing(BillingType::hourly, false)},
            {R"({"billing_type": null, "hourly_rate": 0.0})", accepted, billing(BillingType::nonBillable, false)},
            {R"({"billing_type": 1})", accepted, billing(BillingType::hourly, false)},
            {R"({"billing_type": "non_billable"})", accepted, billing(BillingType::nonBillable, true)},
            {R"({"billing_type": "fixed", "fixed_fee": 900, "estimated_hours": 40.5})", accepted,
             [](const Project &p) {
                 EXPECT_EQ(p.billingType, BillingType::fixed);
                 EXPECT_EQ(p.fixedFee, 900.0);
                 EXPECT_EQ(p.estimatedHours, 40.5);
             }},
            {R"({"billing_type": "hourly", "hourly_rate": 0})", accepted, billing(BillingType::hourly, true)},
            // Hours per day: optional number, default 7.5.
            {R"({"hours_per_day": null})", accepted, [](const Project &p) { EXPECT_EQ(p.hoursPerDay, 7.5); }},
            {R"({"hours_per_day": "<absent>"})", accepted, [](const Project &p) { EXPECT_EQ(p.hoursPerDay, 7.5); }},
            {R"({"hours_per_day": 6.25})", accepted, [](const Project &p) { EXPECT_EQ(p.hoursPerDay, 6.25); }},
            {R"({"hours_per_day": "8"})", refused},
            // Required number.
            {R"({"hourly_rate": "<absent>"})", refused},
            {R"({"hourly_rate": null})", refused},
            {R"({"hourly_rate": "45"})", refused},
            {R"({"hourly_rate": 1e2})", accepted, [](const Project &p) { EXPECT_EQ(p.hourlyRate, 100.0); }},
            {R"({"day_rate": "500"})", refused},
            {R"({"effective_hourly_rate": true})", refused},
            // Status.
            {R"({"status": "completed"})", accepted, [](const Project &p) { EXPECT_TRUE(p.isCompleted); }},
            {R"({"status": "Completed"})", accepted, [](const Project &p) { EXPECT_FALSE(p.isCompleted); }},
            {R"({"status": "<absent>"})", accepted, [](const Project &p) { EXPECT_FALSE(p.isCompleted); }},
            // Dropped keys are still checked.
            {R"({"workspace_id": "<absent>"})", refused},
            {R"({"workspace_id": null})", refused},
            {R"({"workspace_id": 1.0})", refused},
            {R"({"completed_at": "2024-03-04T10:00:00Z", "status": "completed"})", accepted},
            {R"({"completed_at": "<absent>"})", accepted},
            {R"({"completed_at": "2024-03-04"})", refused},
            {R"({"completed_at": "2024-03-04T10:00:00"})", refused},
            {R"({"completed_at": 1709546400000})", refused},
            // Other optional and required keys.
            {R"({"client": null})", accepted, [](const Project &p) { EXPECT_FALSE(p.client); }},
            {R"({"client": "<absent>"})", accepted, [](const Project &p) { EXPECT_FALSE(p.client); }},
            {R"({"client": ""})", accepted, [](const Project &p) { EXPECT_EQ(p.client, QString("")); }},
            {R"({"client": 5})", refused},
            {R"({"logged_seconds": 7200.0})", refused},
            {R"({"logged_seconds": null})", accepted, [](const Project &p) { EXPECT_FALSE(p.loggedSeconds); }},
            {R"({"color": "<absent>"})", refused},
            {R"({"id": 3.0})", refused},
        },
        Project::fromJson);
}

TEST(RecordRead, BillingTypeFromApi)
{
    // Only the four exact API spellings map to a type. camelCase, upper case, null, numbers and
    // arrays all give nullopt instead of throwing.
    const std::pair<Json, std::optional<BillingType>> cases[] = {
        {"hourly", BillingType::hourly},
        {"daily", BillingType::daily},
        {"fixed", BillingType::fixed},
        {"non_billable", BillingType::nonBillable},
        {"nonBillable", std::nullopt},
        {"HOURLY", std::nullopt},
        {"", std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(0), std::nullopt},
        {Json::array({"hourly"}), std::nullopt},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(BillingType::fromApi(value), expected) << value.dump();
    // Round trip: every member of values() must read back from its own apiValue(), so a new type
    // added to values() also needs a matching fromApi spelling.
    for (const BillingType type : BillingType::values())
        EXPECT_EQ(BillingType::fromApi(type.apiValue()), type);
}

TEST(RecordRead, TimeEntry)
{
    // A running entry may have null ended_at and duration_seconds, while is_running is a required
    // boolean that refuses "false" and 0. id has no range check, so 0 and -4 read as sent. task
    // must carry both id and name, tags must be a list of whole tags, and project must be a full
    // project object. started_at needs a zone. An offset and microseconds are converted to UTC and
    // cut to milliseconds, so 09:00:00.123456+01:00 becomes 08:00:00.123Z.
    runReadCases<TimeEntry>(
        entryJson(),
        {
            {"{}", accepted,
             [](const TimeEntry &e) {
                 EXPECT_EQ(e.id, 41);
                 EXPECT_EQ(e.workspaceId, 1);
                 EXPECT_EQ(e.projectId, 3);
                 EXPECT_EQ(e.project, Project::fromJson(projectJson));
                 EXPECT_EQ(e.userId, 7);
                 EXPECT_EQ(e.description, QString("Standup"));
                 // startedAt is required, so the optional from parseIsoInstant is dereferenced.
                 // endedAt is optional and is compared as an optional.
                 EXPECT_EQ(e.startedAt, *parseIsoInstant(std::string_view("2024-03-04T09:00:00Z")));
                 EXPECT_EQ(e.endedAt, parseIsoInstant(std::string_view("2024-03-04T10:30:00.250Z")));
                 EXPECT_FALSE(e.isRunning);
                 EXPECT_EQ(e.durationSeconds, 5400);
                 // The TaskRef is parenthesised because the comma inside its braces would
                 // otherwise split the macro's arguments.
                 EXPECT_EQ(e.task, (TaskRef{9, "Design"}));
                 ASSERT_EQ(e.tags.size(), 2u);
                 EXPECT_EQ(e.tags[1].name, "Client");
             }},
            {R"({"ended_at": null, "is_running": true, "duration_seconds": null})", accepted,
             [](const TimeEntry &e) {
                 EXPECT_FALSE(e.endedAt);
                 EXPECT_TRUE(e.isRunning);
                 EXPECT_FALSE(e.durationSeconds);
             }},
            {R"({"ended_at": "<absent>"})", accepted, [](const TimeEntry &e) { EXPECT_FALSE(e.endedAt); }},
            {R"({"ended_at": "soon"})", refused},
            {R"({"task": null})", accepted, [](const TimeEntry &e) { EXPECT_FALSE(e.task); }},
            {R"({"task": "<absent>"})", accepted, [](const TimeEntry &e) { EXPECT_FALSE(e.task); }},
            {R"({"task": {"id": 9}})", refused},
            {R"({"task": "Design"})", refused},
            {R"({"tags": "<absent>"})", accepted, [](const TimeEntry &e) { EXPECT_TRUE(e.tags.empty()); }},
            {R"({"tags": null})", accepted, [](const TimeEntry &e) { EXPECT_TRUE(e.tags.empty()); }},
            {R"({"tags": {}})", refused},
            {R"({"tags": [{"id": 5}]})", refused},
            {R"({"id": 0})", accepted, [](const TimeEntry &e) { EXPECT_EQ(e.id, 0); }},
            {R"({"id": -4})", accepted, [](const TimeEntry &e) { EXPECT_EQ(e.id, -4); }},
            {R"({"id": 41.0})", refused},
            {R"({"project": "<absent>"})", refused},
            {R"({"project": null})", refused},
            {R"({"project": {"id": 3}})", refused},
            {R"({"started_at": "2024-03-04T09:00:00"})", refused},
            {R"({"started_at": "<absent>"})", refused},
            {R"({"started_at": "2024-03-04T09:00:00.123456+01:00"})", accepted,
             [](const TimeEntry &e) { EXPECT_EQ(isoMs(e.startedAt), "2024-03-04T08:00:00.123Z"); }},
            {R"({"is_running": "<absent>"})", refused},
            {R"({"is_running": "false"})", refused},
            {R"({"is_running": 0})", refused},
            {R"({"description": null})", accepted, [](const TimeEntry &e) { EXPECT_FALSE(e.description); }},
            {R"({"description": 3})", refused},
            {R"({"duration_seconds": 5400.0})", refused},
            {R"({"user_id": "<absent>"})", refused},
            {R"({"workspace_id": null})", refused},
        },
        TimeEntry::fromJson);
}

TEST(RecordRead, NestedFailuresNameTheirPlace)
{
    // Returns the exception text, or "accepted" when nothing was thrown, so a wrongly accepted
    // input shows up in the string comparison.
    const auto messageOf = [](const Json &json) -> std::string {
        try {
            TimeEntry::fromJson(json);
        } catch (const FormatError &e) {
            return e.what();
        }
        return "accepted";
    };
    Json badProject = entryJson();
    // A nested failure is prefixed by its parent key and a dot, and then the quoted key is given
    // with the reason.
    badProject["project"]["hourly_rate"] = "45";
    EXPECT_EQ(messageOf(badProject), R"(project."hourly_rate": expected a number)");
    Json badTag = entryJson();
    // Failures inside lists carry the element index in brackets, here the second tag.
    badTag["tags"][1]["id"] = 6.0;
    EXPECT_EQ(messageOf(badTag), R"(tags[1]."id": expected an integer)");
    // Top-level keys have no prefix. A null value and a missing key give different messages.
    EXPECT_EQ(messageOf(patched(entryJson(), {{"user_id", nullptr}})), R"("user_id": null)");
    EXPECT_EQ(messageOf(patched(entryJson(), {{"is_running", absent}})), R"("is_running": missing)");
}

TEST(RecordRead, CopyWithReplacesOnlyTheTags)
{
    const TimeEntry entry = TimeEntry::fromJson(entryJson());
    // Swaps in a one-tag list. The original entry must keep its two tags, and copying back the
    // original tags must rebuild an entry equal to the first, so no other field changes.
    const TimeEntry copy = entry.copyWith({Tag{8, "Billable", "#123456"}});
    ASSERT_EQ(copy.tags.size(), 1u);
    EXPECT_EQ(copy.tags[0].name, "Billable");
    EXPECT_EQ(entry.tags.size(), 2u);
    EXPECT_EQ(copy.copyWith(entry.tags), entry);
}

// Entries read one by one hold their own copies of a project, task and tag;
// shareAlike leaves them equal but holding one copy of each, and keeps
// apart a record that reads differently under the same id.
TEST(RecordRead, EntriesThatNameOneRecordShareIt)
{
    // Uses a new entry id, but the same project id and first tag id, with different project name
    // and tag color, so shareAlike sees records that match by id yet read differently.
    Json renamed = entryJson();
    renamed["id"] = 43;
    renamed["project"]["name"] = "Website (old)";
    renamed["tags"][0]["color"] = "#000000";
    std::vector<TimeEntry> entries;
    // The two entries differ only in id and are read separately, so before sharing their projects
    // are separate copies.
    for (int id : {41, 42}) {
        Json entry = entryJson();
        entry["id"] = id;
        entries.push_back(TimeEntry::fromJson(entry));
    }
    entries.push_back(TimeEntry::fromJson(renamed));
    // Snapshot of the values read, taken before sharing, to show that shareAlike leaves every
    // entry equal to what was read.
    const std::vector<TimeEntry> read = entries;
    ASSERT_FALSE(entries[0].project.sharesWith(entries[1].project));

    TimeEntry::shareAlike(entries);
    EXPECT_EQ(entries, read);
    EXPECT_TRUE(entries[1].project.sharesWith(entries[0].project));
    // Equal QString data pointers show that the strings now share one buffer, not just equal text.
    EXPECT_EQ(entries[1].task->name.constData(), entries[0].task->name.constData());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[1].tags[i].name.constData(), entries[0].tags[i].name.constData());
        EXPECT_EQ(entries[1].tags[i].color.constData(), entries[0].tags[i].color.constData());
    }
    // The renamed project stays its own copy. The unchanged second tag (id 6) of the third entry
    // still shares its name with the first entry's.
    EXPECT_FALSE(entries[2].project.sharesWith(entries[0].project));
    EXPECT_EQ(entries[2].project->name, QStringLiteral("Website (old)"));
    EXPECT_EQ(entries[2].tags[0].color, QStringLiteral("#000000"));
    EXPECT_EQ(entries[2].tags[1].name.constData(), entries[0].tags[1].name.constData());
}

// An edited copy of a shared project changes only itself.
TEST(RecordRead, EditingASharedProjectCopiesIt)
{
    const TimeEntry entry = TimeEntry::fromJson(entryJson());
    // Copying an entry shares its project rather than duplicating it.
    TimeEntry edited = entry;
    ASSERT_TRUE(edited.project.sharesWith(entry.project));
    // edit() hands out a writable project, copying it first while it is shared, so the original
    // entry keeps its name.
    edited.project.edit().name = QStringLiteral("Renamed");
    EXPECT_EQ(entry.project->name, QStringLiteral("Website"));
    EXPECT_EQ(edited.project->name, QStringLiteral("Renamed"));
    // Editing a default-constructed entry's project must not touch the default that a later
    // TimeEntry() starts from.
    TimeEntry blank;
    blank.project.edit().id = 5;
    EXPECT_EQ(TimeEntry().project->id, 0) << "the default project is never changed in place";
}

TEST(RecordRead, LoginResultAndTicketKeys)
{
    // workspaces must be a list, which may be empty; absent or null is refused. Faults in the
    // nested user or in a workspace propagate as refusal of the whole result, as does a null
    // token.
    Json login =
        Json::object({{"token", "12|s3cret"}, {"user", userJson}, {"workspaces", Json::array({workspaceJson})}});
    runReadCases<LoginResult>(login,
                              {
                                  {"{}", accepted,
                                   [](const LoginResult &r) {
                                       EXPECT_EQ(r.token, "12|s3cret");
                                       EXPECT_EQ(r.user, User::fromJson(userJson));
                                       ASSERT_EQ(r.workspaces.size(), 1u);
                                       EXPECT_EQ(r.workspaces[0], Workspace::fromJson(workspaceJson));
                                   }},
                                  {R"({"workspaces": []})", accepted,
                                   [](const LoginResult &r) { EXPECT_TRUE(r.workspaces.empty()); }},
                                  {R"({"workspaces": "<absent>"})", refused},
                                  {R"({"workspaces": null})", refused},
                                  {R"({"workspaces": [{"id": 1}]})", refused},
                                  {R"({"user": {"id": 7.0, "name": "Ada", "email": "a@b"}})", refused},
                                  {R"({"token": null})", refused},
                              },
                              LoginResult::fromJson);

    // entry_count must be an integer and key is required.
    runReadCases<TicketKey>(Json::parse(R"({"key": "WEB-12", "entry_count": 3})"),
                            {
                                {"{}", accepted,
                                 [](const TicketKey &k) {
                                     EXPECT_EQ(k.key, "WEB-12");
                                     EXPECT_EQ(k.entryCount, 3);
                                 }},
                                {R"({"entry_count": 3.0})", refused},
                                {R"({"key": "<absent>"})", refused},
                            },
                            TicketKey::fromJson);

    // Both counts are required integers: null and 5.5 are refused.
    runReadCases<TicketTaskResult>(Json::parse(R"({"tasks_created": 2, "entries_linked": 5})"),
                                   {
                                       {"{}", accepted,
                                        [](const TicketTaskResult &r) {
                                            EXPECT_EQ(r.tasksCreated, 2);
                                            EXPECT_EQ(r.entriesLinked, 5);
                                        }},
                                       {R"({"tasks_created": null})", refused},
                                       {R"({"entries_linked": 5.5})", refused},
                                   },
                                   TicketTaskResult::fromJson);
}
