// The figures a report shows, from small reports written as the service
// sends them, and the section views built from them.
#include "models/report.h"
#include "screens/reports/report_summary.h"
#include "utils/qstring_print.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

// extra adds keys or overwrites defaults, e.g. a billing type or total_seconds; the name is "P"
// plus the id, so id 1 gives "P1".
Json projectRow(std::int64_t id, double hours, double cost, Json extra = Json::object())
{
    Json row = {{"project_id", id},           {"project_name", "P" + std::to_string(id)},
                {"project_color", "#3366CC"}, {"total_hours", hours},
                {"hourly_rate", 0},           {"total_cost", cost}};
    for (auto &[k, v] : extra.items())
        row[k] = v;
    return row;
}

// Every entry spans the same hour, but only duration_seconds varies, so the sums tested below come
// from that field.
Json entryRow(std::int64_t projectId, std::int64_t seconds, const std::string &user = "Ann",
              Json extra = Json::object())
{
    Json row = {{"id", 1},
                {"date", "2024-03-05"},
                {"project_id", projectId},
                {"project_name", "P" + std::to_string(projectId)},
                {"project_color", "#3366CC"},
                {"user_name", user},
                {"started_at", "2024-03-05T09:00:00Z"},
                {"ended_at", "2024-03-05T10:00:00Z"},
                {"hours", 1},
                {"hourly_rate", 0},
                {"cost", 0},
                {"duration_seconds", seconds}};
    for (auto &[k, v] : extra.items())
        row[k] = v;
    return row;
}

Report report(Json projects, Json entries = Json::array(), Json totals = nullptr, Json tags = Json::array())
{
    Json json = {{"projectRows", projects}, {"entryRows", entries}, {"from", "2024-03-04"}, {"to", "2024-03-10"}};
    // The totals key is left out entirely when null, so "no totals" differs from an explicit
    // totals object.
    if (!totals.is_null())
        json["totals"] = totals;
    // Tag rows are always present, an empty array unless given.
    json["tagRows"] = tags;
    return Report::fromJson(json);
}

Workspace workspace(std::optional<std::int64_t> members)
{
    Workspace w;
    w.id = 1;
    w.currency = QStringLiteral("GBP");
    // std::nullopt leaves the member count unknown, which the user-name checks rely on.
    w.memberCount = members;
    return w;
}

TEST(ReportSummary, ProjectSecondsTrustTheEntrySumOnlyWithinTheRoundingTolerance)
{
    struct Case {
        const char *what;
        Json row;
        Json entries;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"the service's total wins", projectRow(1, 1.5, 0, {{"total_seconds", 5000}}),
         Json::array({entryRow(1, 2700), entryRow(1, 2730)}), 5000},
        {"no entries: rounded hours", projectRow(1, 1.25, 0), Json::array(), 4500},
        {"sum within 18 x (2 + 1)", projectRow(1, 1.5, 0), Json::array({entryRow(1, 2700), entryRow(1, 2730)}), 5430},
        {"sum at the bound", projectRow(1, 1.5, 0), Json::array({entryRow(1, 2700), entryRow(1, 2754)}), 5454},
        {"sum beyond the bound", projectRow(1, 1.5, 0), Json::array({entryRow(1, 2700), entryRow(1, 2800)}), 5400},
        {"entries of another project only", projectRow(1, 0.5, 0), Json::array({entryRow(2, 60)}), 1800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A single project row gives a map with one key, project id 1.
        const auto seconds = reportProjectSeconds(report(Json::array({c.row}), c.entries));
        ASSERT_EQ(seconds.size(), 1u);
        EXPECT_EQ(seconds.at(1), c.expected);
    }
}

TEST(ReportSummary, BillableAmountBillingTypesAndTheFixedPriceNote)
{
    // Row 5 has no billing type of its own and takes it from this loaded project.
    Project loadedDaily;
    loadedDaily.id = 5;
    loadedDaily.billingType = BillingType::daily;
    loadedDaily.hasBillingType = true;
    loadedDaily.dayRate = 500;
    loadedDaily.hourlyRate = 66.67;
    const std::vector<Project> projects{loadedDaily};

    const Json rows = Json::array({
        projectRow(1, 1, 100, {{"billing_type", "hourly"}}), projectRow(2, 1, 200, {{"billing_type", "daily"}}),
        projectRow(3, 1, 900, {{"billing_type", "fixed"}, {"fixed_fee", 900}}),
        projectRow(4, 1, 50, {{"billing_type", "non_billable"}}),
        projectRow(5, 1, 300),                            // no type, loaded daily project
        projectRow(6, 1, 40, {{"hourly_rate", 40}}),      // no type, not loaded, rate above 0
        projectRow(7, 1, 70, {{"billing_type", nullptr}}) // no type, not loaded, no rate
    });

    struct Case {
        const char *what;
        Json totals;
        bool tagFilter;
        double billable;
        bool note;
        double fixed;
    };
    const Case cases[] = {
        {"no totals: the rows billed by time", nullptr, false, 100 + 200 + 300 + 40, false, 0},
        {"a tag filter without a fixed total", nullptr, true, 640, true, 0},
        {"the service's amounts", {{"billable", 120}, {"fixed_price", 900}}, true, 120, false, 900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ReportSummary s =
            ReportSummary::of(report(rows, Json::array(), c.totals), projects, workspace(1), c.tagFilter);
        EXPECT_DOUBLE_EQ(s.billable, c.billable);
        EXPECT_EQ(s.fixedNotSplit, c.note);
        EXPECT_DOUBLE_EQ(s.fixed, c.fixed);
    }

    const Report r = report(rows);
    const auto type = [&](std::size_t i) {
        const ReportProjectRow &row = r.projectRows[i];
        // The row's own type is used first, then the loaded project's, then an hourly rate above 0
        // means hourly, else non-billable; indexes 4 to 6 are projects 5 to 7.
        return reportBillingType(row.billingType, row.projectId, row.hourlyRate, projects);
    };
    EXPECT_EQ(type(4), BillingType::daily);
    EXPECT_EQ(type(5), BillingType::hourly);
    EXPECT_EQ(type(6), BillingType::nonBillable);
    // A fixed row shows its fee with "fixed", a non-billable row a word, and an hourly row its
    // cost in the currency's symbol.
    EXPECT_EQ(reportAmountLabel(r.projectRows[2], type(2), QStringLiteral("GBP")), QStringLiteral("£900 fixed"));
    EXPECT_EQ(reportAmountLabel(r.projectRows[6], type(6), QStringLiteral("GBP")), QStringLiteral("Non-billable"));
    EXPECT_EQ(reportAmountLabel(r.projectRows[0], type(0), QStringLiteral("GBP")), QStringLiteral("£100"));
}

TEST(ReportSummary, EntryCostsAndUserNames)
{
    const Report r = report(Json::array({projectRow(1, 1, 0)}),
                            Json::array({entryRow(1, 60, "Ann", {{"billing_type", "hourly"}, {"cost", 12.5}}),
                                         entryRow(1, 60, "Bo", {{"billing_type", "fixed"}, {"cost", 9}}),
                                         entryRow(1, 60, "Ann", {{"billing_type", "non_billable"}, {"cost", 3}})}));
    // Only entries billed by time have a cost; fixed and non-billable entries give no value
    // despite carrying one.
    EXPECT_EQ(reportEntryCost(r.entryRows[0], {}), std::optional(12.5));
    EXPECT_EQ(reportEntryCost(r.entryRows[1], {}), std::nullopt);
    EXPECT_EQ(reportEntryCost(r.entryRows[2], {}), std::nullopt);

    // The member count decides when the workspace tells it; else distinct names do.
    EXPECT_FALSE(ReportSummary::of(r, {}, workspace(1), false).showUsers);
    EXPECT_TRUE(ReportSummary::of(r, {}, workspace(3), false).showUsers);
    // With the count unknown, the distinct names Ann and Bo show the user column.
    EXPECT_TRUE(ReportSummary::of(r, {}, workspace(std::nullopt), false).showUsers);
    const Report oneUser = report(Json::array({projectRow(1, 1, 0)}), Json::array({entryRow(1, 60), entryRow(1, 5)}));
    // Both entries default to Ann, so one distinct name hides it.
    EXPECT_FALSE(ReportSummary::of(oneUser, {}, workspace(std::nullopt), false).showUsers);
}

TEST(ReportSummary, RowsWithoutTimeShowZeroAndDoNotOpen)
{
    const Json task = {{"task_name", "Design"}, {"total_seconds", 0}, {"total_cost", 0}};
    const Report r = report(Json::array({projectRow(1, 0, 0, {{"tasks", Json::array({task})}}), projectRow(2, 0, 0)}),
                            Json::array(), nullptr,
                            Json::array({{{"tag_id", 1},
                                          {"tag_name", "x"},
                                          {"tag_color", "#000000"},
                                          {"total_seconds", 30},
                                          {"total_cost", 0}}}));
    const ReportSummary s = ReportSummary::of(r, {}, workspace(1), false);
    // Both project rows are 0 hours, and the tag's 30 seconds do not add to the total.
    EXPECT_EQ(s.totalSeconds, 0);

    std::unique_ptr<QWidget> totals(buildReportTotals(s, QStringLiteral("GBP"), nullptr));
    EXPECT_EQ(totals->findChild<QLabel *>(QStringLiteral("reportTotalTime"))->text(), QStringLiteral("0m"));
    std::unique_ptr<QWidget> section(buildProjectSection(s, QStringLiteral("GBP"), {1}, {}, nullptr));
    const auto rows = section->findChildren<ReportProjectRowView *>();
    ASSERT_EQ(rows.size(), 2);
    for (ReportProjectRowView *row : rows) {
        // Rows without time cannot be opened, even with a zero-second task under project 1.
        EXPECT_FALSE(row->canOpen());
        EXPECT_FALSE(row->isExpanded());
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("reportRowPercent"))->text(), QStringLiteral("0%"));
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("reportRowTime"))->text(), QStringLiteral("0m"));
    }
    // A tag's share is held to the bar, even against a total of 0 or below its own time.
    std::unique_ptr<QWidget> tags(buildTagSection(r, 0, nullptr));
    // Against a total of 0 the share is 0; below, 30 seconds against 10 would be 3 but is held to
    // 1.
    EXPECT_EQ(tags->findChild<QWidget *>(QStringLiteral("reportTagMeter"))->property("share").toDouble(), 0.0);
    tags.reset(buildTagSection(r, 10, nullptr));
    EXPECT_EQ(tags->findChild<QWidget *>(QStringLiteral("reportTagMeter"))->property("share").toDouble(), 1.0);
}

TEST(ReportSummary, ShareBarSegmentsLeaveOutRowsWithoutTimeAndKeepTwoUnitGaps)
{
    // Project 2 has no time, so only projects 1 and 3 get segments.
    const Report r = report(Json::array({projectRow(1, 3, 0), projectRow(2, 0, 0), projectRow(3, 1, 0)}));
    const ReportSummary s = ReportSummary::of(r, {}, workspace(1), false);
    ReportShareBar bar(s.sortedRows, s.seconds);
    bar.resize(402, 12);
    const auto segments = bar.segments();
    ASSERT_EQ(segments.size(), 2u);
    // 402 wide less one 2-unit gap leaves 400, split 3:1 into 300 and 100; the second segment
    // starts at 300 + 2 = 302.
    EXPECT_DOUBLE_EQ(segments[0].rect.width(), 300);
    EXPECT_DOUBLE_EQ(segments[1].rect.left(), 302);
    EXPECT_DOUBLE_EQ(segments[1].rect.width(), 100);
    // The tooltip joins the project name and its time with a middle dot.
    EXPECT_EQ(segments[0].toolTip, QStringLiteral("P1 · 3h 00m"));
}

} // namespace
