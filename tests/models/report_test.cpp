/*
 * Checks the report readers. A Report combines project rows with task lines, entry rows, tag rows,
 * a from/to date range and optional totals. As in the record tests, each table case patches a base
 * object. The tests also cover ReportDate::parse, approxSeconds rounding and the way
 * durationSeconds chooses between the sent and the computed duration.
 */
#include "models/report.h"
#include "read_table.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const Json taskLineJson =
    Json::parse(R"({"task_id": 9, "task_name": "Design", "total_seconds": 3600, "total_cost": 45})");

// The numbers agree: 1.25 hours is 4500 s, the two task lines hold 3600 + 900 s, and their costs
// 45 + 11.25 make total_cost 56.25. The second line has null task id and name, for time with no
// task.
Json projectRowJson()
{
    Json row = Json::parse(R"({"project_id": 3, "project_name": "Website", "project_color": "#3366ff",
        "total_hours": 1.25, "hourly_rate": 45, "total_cost": 56.25, "total_seconds": 4500, "billing_type": "hourly",
        "fixed_fee": null, "effective_hourly_rate": 45})");
    row["tasks"] = Json::array(
        {taskLineJson,
         Json::parse(R"({"task_id": null, "task_name": null, "total_seconds": 900, "total_cost": 11.25})")});
    return row;
}

// Start and end are 5459 s apart (09:00:00 to 10:30:59), while duration_seconds sends 5400. This
// lets the EntryRow cases tell the sent duration from the computed one. hours 1.5 at rate 45 gives
// cost 67.5.
const Json entryRowJson = Json::parse(R"({"id": 100, "date": "2024-03-05", "project_id": 3,
    "project_name": "Website", "project_color": "#3366ff", "user_name": "Ada", "description": "Standup",
    "started_at": "2024-03-05T09:00:00Z", "ended_at": "2024-03-05T10:30:59Z", "hours": 1.5, "hourly_rate": 45,
    "cost": 67.5, "billing_type": "daily", "duration_seconds": 5400, "task_id": 9, "task_name": "Design",
    "tags": [{"id": 5, "name": "Urgent", "color": "#ff0000"}]})");

const Json kTagRowJson = Json::parse(
    R"({"tag_id": 5, "tag_name": "Urgent", "tag_color": "#ff0000", "total_seconds": 3600, "total_cost": 45})");

// The top-level keys are camelCase, while row keys are snake_case. from and to are dates only.
Json reportJson()
{
    Json report = Json::object();
    report["projectRows"] = Json::array({projectRowJson()});
    report["entryRows"] = Json::array({entryRowJson});
    report["from"] = "2024-03-04";
    report["to"] = "2024-03-10";
    report["totals"] = Json::parse(R"({"billable": 120.5, "fixed_price": 900, "fixed_in_progress": 300})");
    report["tagRows"] = Json::array({kTagRowJson});
    return report;
}

// Hours, minutes and seconds default to 0, so wall(y, mo, d) means midnight on that day.
WallClock wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return WallClock::fromFields(y, mo, d, h, mi, s);
}

} // namespace

TEST(ReportRead, Report)
{
    // totals is optional as a whole and key by key: absent, null and {} all leave the three sums
    // empty. A partial object fills only what it names, but text values or an array are refused.
    // tagRows is optional, entryRows and projectRows are required, and from and to must parse as
    // report dates. Full timestamps give an instant.
    const auto noTotals = [](const Report &r) {
        EXPECT_FALSE(r.billable);
        EXPECT_FALSE(r.fixedPrice);
        EXPECT_FALSE(r.fixedInProgress);
    };
    runReadCases<Report>(reportJson(),
                         {
                             {"{}", accepted,
                              [](const Report &r) {
                                  ASSERT_EQ(r.projectRows.size(), 1u);
                                  EXPECT_EQ(r.projectRows[0], ReportProjectRow::fromJson(projectRowJson()));
                                  ASSERT_EQ(r.entryRows.size(), 1u);
                                  EXPECT_EQ(r.entryRows[0], ReportEntryRow::fromJson(entryRowJson));
                                  EXPECT_EQ(r.from.wall, wall(2024, 3, 4));
                                  EXPECT_EQ(r.to.wall, wall(2024, 3, 10));
                                  EXPECT_EQ(r.billable, 120.5);
                                  EXPECT_EQ(r.fixedPrice, 900.0);
                                  EXPECT_EQ(r.fixedInProgress, 300.0);
                                  ASSERT_EQ(r.tagRows.size(), 1u);
                                  EXPECT_EQ(r.tagRows[0].tagName, "Urgent");
                              }},
                             {R"({"totals": "<absent>"})", accepted, noTotals},
                             {R"({"totals": null})", accepted, noTotals},
                             {R"({"totals": {}})", accepted, noTotals},
                             {R"({"totals": {"billable": 120}})", accepted,
                              [](const Report &r) {
                                  EXPECT_EQ(r.billable, 120.0);
                                  EXPECT_FALSE(r.fixedPrice);
                                  EXPECT_FALSE(r.fixedInProgress);
                              }},
                             {R"({"totals": {"billable": "120"}})", refused},
                             {R"({"totals": [120]})", refused},
                             {R"({"tagRows": "<absent>"})", accepted,
                              [](const Report &r) { EXPECT_TRUE(r.tagRows.empty()); }},
                             {R"({"tagRows": null})", accepted,
                              [](const Report &r) { EXPECT_TRUE(r.tagRows.empty()); }},
                             {R"({"tagRows": {}})", refused},
                             {R"({"tagRows": [{"tag_name": "Urgent"}]})", refused},
                             {R"({"entryRows": "<absent>"})", refused},
                             {R"({"entryRows": null})", refused},
                             {R"({"entryRows": []})", accepted,
                              [](const Report &r) { EXPECT_TRUE(r.entryRows.empty()); }},
                             {R"({"projectRows": "<absent>"})", refused},
                             {R"({"projectRows": [{"project_id": 3}]})", refused},
                             {R"({"from": "<absent>"})", refused},
                             {R"({"from": null})", refused},
                             {R"({"from": 20240304})", refused},
                             {R"({"to": "10 March 2024"})", refused},
                             {R"({"from": "2024-03-04T00:00:00Z", "to": "2024-03-10T23:59:59Z"})", accepted,
                              [](const Report &r) {
                                  EXPECT_EQ(r.from.instant, parseIsoInstant(std::string_view("2024-03-04T00:00:00Z")));
                                  EXPECT_EQ(r.to.wall, wall(2024, 3, 10, 23, 59, 59));
                              }},
                         },
                         Report::fromJson);
}

TEST(ReportRead, ProjectRowAndTaskLines)
{
    // Unlike Project, a missing or unknown billing_type here gives an empty optional with no
    // hourly-rate fall-back. total_seconds is optional but must be an integer when present.
    // total_hours is a number, so 2 is accepted and 2.0 results. tasks may be absent or null,
    // giving no lines, but not an object.
    runReadCases<ReportProjectRow>(
        projectRowJson(),
        {
            {"{}", accepted,
             [](const ReportProjectRow &r) {
                 EXPECT_EQ(r.projectId, 3);
                 EXPECT_EQ(r.projectName, "Website");
                 EXPECT_EQ(r.projectColor, "#3366ff");
                 EXPECT_EQ(r.totalHours, 1.25);
                 EXPECT_EQ(r.hourlyRate, 45.0);
                 EXPECT_EQ(r.totalCost, 56.25);
                 EXPECT_EQ(r.totalSeconds, 4500);
                 EXPECT_EQ(r.billingType, BillingType::hourly);
                 EXPECT_FALSE(r.fixedFee);
                 EXPECT_EQ(r.effectiveHourlyRate, 45.0);
                 ASSERT_EQ(r.tasks.size(), 2u);
                 EXPECT_EQ(r.tasks[0].taskName, QString("Design"));
                 EXPECT_EQ(r.tasks[0].totalSeconds, 3600);
                 EXPECT_FALSE(r.tasks[1].taskName);
                 EXPECT_EQ(r.tasks[1].totalSeconds, 900);
             }},
            // No fall-back on the hourly rate here.
            {R"({"billing_type": null})", accepted, [](const ReportProjectRow &r) { EXPECT_FALSE(r.billingType); }},
            {R"({"billing_type": "<absent>"})", accepted,
             [](const ReportProjectRow &r) { EXPECT_FALSE(r.billingType); }},
            {R"({"billing_type": "weekly"})", accepted, [](const ReportProjectRow &r) { EXPECT_FALSE(r.billingType); }},
            {R"({"billing_type": "fixed", "fixed_fee": 900})", accepted,
             [](const ReportProjectRow &r) {
                 EXPECT_EQ(r.billingType, BillingType::fixed);
                 EXPECT_EQ(r.fixedFee, 900.0);
             }},
            {R"({"total_seconds": "<absent>"})", accepted,
             [](const ReportProjectRow &r) { EXPECT_FALSE(r.totalSeconds); }},
            {R"({"total_seconds": 4500.0})", refused},
            {R"({"total_hours": 2})", accepted, [](const ReportProjectRow &r) { EXPECT_EQ(r.totalHours, 2.0); }},
            {R"({"total_hours": "1.25"})", refused},
            {R"({"total_cost": null})", refused},
            {R"({"project_id": "<absent>"})", refused},
            {R"({"project_color": "<absent>"})", refused},
            {R"({"tasks": "<absent>"})", accepted, [](const ReportProjectRow &r) { EXPECT_TRUE(r.tasks.empty()); }},
            {R"({"tasks": null})", accepted, [](const ReportProjectRow &r) { EXPECT_TRUE(r.tasks.empty()); }},
            {R"({"tasks": {}})", refused},
        },
        ReportProjectRow::fromJson);

    // task_id and task_name are optional. total_seconds is a required integer and total_cost a
    // required number, so 45.5 is accepted and 3600.5 refused.
    runReadCases<ReportTaskRow>(taskLineJson,
                                {
                                    {"{}", accepted},
                                    {R"({"task_id": "<absent>", "task_name": "<absent>"})", accepted,
                                     [](const ReportTaskRow &r) { EXPECT_FALSE(r.taskName); }},
                                    {R"({"task_id": 9.0})", refused},
                                    {R"({"task_name": 9})", refused},
                                    {R"({"total_seconds": "<absent>"})", refused},
                                    {R"({"total_seconds": 3600.5})", refused},
                                    {R"({"total_cost": "<absent>"})", refused},
                                    {R"({"total_cost": null})", refused},
                                    {R"({"total_cost": 45.5})", accepted},
                                },
                                ReportTaskRow::fromJson);
}

TEST(ReportRead, EntryRow)
{
    // hours and cost are required numbers even though no check reads hours. ended_at is required
    // here, unlike in TimeEntry. A billing type outside the API spellings gives empty rather than
    // refusal. A date with a time keeps its wall-clock fields, while slash dates and null are
    // refused.
    runReadCases<ReportEntryRow>(
        entryRowJson,
        {
            {"{}", accepted,
             [](const ReportEntryRow &r) {
                 EXPECT_EQ(r.id, 100);
                 EXPECT_EQ(r.date.wall, wall(2024, 3, 5));
                 // A date-only value carries no instant.
                 EXPECT_FALSE(r.date.instant);
                 EXPECT_EQ(r.projectId, 3);
                 EXPECT_EQ(r.projectName, "Website");
                 EXPECT_EQ(r.projectColor, "#3366ff");
                 EXPECT_EQ(r.userName, "Ada");
                 EXPECT_EQ(r.description, QString("Standup"));
                 EXPECT_EQ(isoMs(r.startedAt), "2024-03-05T09:00:00.000Z");
                 EXPECT_EQ(isoMs(r.endedAt), "2024-03-05T10:30:59.000Z");
                 EXPECT_EQ(r.hourlyRate, 45.0);
                 EXPECT_EQ(r.cost, 67.5);
                 EXPECT_EQ(r.billingType, BillingType::daily);
                 EXPECT_EQ(r.reportedSeconds, 5400);
                 EXPECT_EQ(r.durationSeconds(), 5400);
                 EXPECT_EQ(r.taskName, QString("Design"));
                 ASSERT_EQ(r.tags.size(), 1u);
                 EXPECT_EQ(r.tags[0].id, 5);
             }},
            {R"({"duration_seconds": "<absent>"})", accepted,
             [](const ReportEntryRow &r) {
                 EXPECT_FALSE(r.reportedSeconds);
                 // Without duration_seconds, the duration is computed from the timestamps:
                 // 10:30:59 minus 09:00:00 is 5459 s.
                 EXPECT_EQ(r.durationSeconds(), 5459);
             }},
            {R"({"duration_seconds": 5400.0})", refused},
            {R"({"hours": "<absent>"})", refused},
            {R"({"hours": null})", refused},
            {R"({"hours": "1.5"})", refused},
            {R"({"task_id": 9.5})", refused},
            {R"({"task_id": null, "task_name": null})", accepted,
             [](const ReportEntryRow &r) { EXPECT_FALSE(r.taskName); }},
            {R"({"ended_at": "<absent>"})", refused},
            {R"({"ended_at": null})", refused},
            {R"({"started_at": "2024-03-05T09:00:00"})", refused},
            {R"({"billing_type": "non_billable"})", accepted,
             [](const ReportEntryRow &r) { EXPECT_EQ(r.billingType, BillingType::nonBillable); }},
            {R"({"billing_type": "none"})", accepted, [](const ReportEntryRow &r) { EXPECT_FALSE(r.billingType); }},
            {R"({"tags": "<absent>"})", accepted, [](const ReportEntryRow &r) { EXPECT_TRUE(r.tags.empty()); }},
            {R"({"tags": [{"id": "5"}]})", refused},
            {R"({"description": null})", accepted, [](const ReportEntryRow &r) { EXPECT_FALSE(r.description); }},
            {R"({"date": "2024-03-05T23:30:00Z"})", accepted,
             [](const ReportEntryRow &r) { EXPECT_EQ(r.date.wall, wall(2024, 3, 5, 23, 30)); }},
            {R"({"date": "05/03/2024"})", refused},
            {R"({"date": null})", refused},
            {R"({"user_name": "<absent>"})", refused},
            {R"({"cost": null})", refused},
        },
        ReportEntryRow::fromJson);
}

TEST(ReportRead, TagRow)
{
    runReadCases<ReportTagRow>(kTagRowJson,
                               {
                                   {"{}", accepted,
                                    [](const ReportTagRow &r) {
                                        EXPECT_EQ(r.tagName, "Urgent");
                                        EXPECT_EQ(r.tagColor, "#ff0000");
                                        EXPECT_EQ(r.totalSeconds, 3600);
                                    }},
                                   {R"({"tag_id": "<absent>"})", refused},
                                   {R"({"tag_id": null})", refused},
                                   {R"({"tag_id": 5.0})", refused},
                                   {R"({"total_cost": "<absent>"})", refused},
                                   {R"({"total_cost": 45.5})", accepted},
                                   {R"({"total_seconds": 3600.5})", refused},
                                   {R"({"tag_color": null})", refused},
                               },
                               ReportTagRow::fromJson);
}

TEST(ReportDateParse, KeepsTheFieldsAsSent)
{
    // An empty wall means the text must fail to parse. instant is set only when the text carries a
    // zone. The +02:00 case shows that with an offset, both wall and instant hold the UTC time:
    // 01:00 on the 5th becomes 23:00 on the 4th. Text without a zone keeps its fields and gets no
    // instant. Impossible dates, single-digit months, hour 25 and free text are refused.
    struct Case {
        const char *text;
        std::optional<WallClock> wall;
        std::optional<const char *> instant;
    };
    const Case cases[] = {
        {"2024-03-05", wall(2024, 3, 5), std::nullopt},
        {"2024-03-05T10:15:30Z", wall(2024, 3, 5, 10, 15, 30), "2024-03-05T10:15:30.000Z"},
        {"2024-03-05T01:00:00+02:00", wall(2024, 3, 4, 23), "2024-03-04T23:00:00.000Z"},
        {"2024-03-05T10:15:30", wall(2024, 3, 5, 10, 15, 30), std::nullopt},
        {"2024-02-30", std::nullopt, std::nullopt},
        {"2024-3-05", std::nullopt, std::nullopt},
        {"2024-03-05T25:00:00", std::nullopt, std::nullopt},
        {"5 March", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ReportDate::parse(c.text);
        // Presence is asserted before the optional is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.wall.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->wall, *c.wall);
        ASSERT_EQ(parsed->instant.has_value(), c.instant.has_value());
        if (c.instant) {
            EXPECT_EQ(isoMs(*parsed->instant), *c.instant);
        }
    }
}

TEST(ReportRows, ApproxSecondsRoundsHalfAwayFromZero)
{
    // Seconds are hours times 3600, rounded half away from zero. 0.0001389 h is 0.50004 s, which
    // rounds to 1; 0.0001388 h is 0.49968 s, which rounds to 0. 1.25 h gives exactly 4500.
    const std::pair<double, std::int64_t> cases[] = {
        {1.25, 4500}, {0.0001389, 1}, {0.0001388, 0}, {0, 0}, {1.5, 5400},
    };
    for (const auto &[hours, seconds] : cases) {
        ReportProjectRow row;
        row.totalHours = hours;
        EXPECT_EQ(row.approxSeconds(), seconds) << hours;
    }
}

TEST(ReportRows, DurationDropsTheFractionWhenNotSent)
{
    // With no reported seconds, the 1.999 s gap is truncated to 1. Setting reportedSeconds to 0
    // makes the result 0, so a sent zero counts as reported and not as missing.
    ReportEntryRow row;
    row.startedAt = *parseIsoInstant(std::string_view("2024-03-05T09:00:00.000Z"));
    row.endedAt = *parseIsoInstant(std::string_view("2024-03-05T09:00:01.999Z"));
    EXPECT_EQ(row.durationSeconds(), 1);
    row.reportedSeconds = 0;
    EXPECT_EQ(row.durationSeconds(), 0);
}
