/*
 * Checks that records write JSON with fixed key order and normalised values and read back equal,
 * that ProjectRate::of derives a project's billing from its first usable rate, and that a rate
 * serialises, converts to an hourly figure and formats a label according to its billing type. Each
 * table-driven test streams its case description into the failure message, so a failing row names
 * itself.
 */
#include "models/project_rate.h"
#include "models/user.h"
#include "models/workspace.h"
#include "read_table.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(RecordWrite, UserWritesSixNormalisedKeysInOrder)
{
    const User full = User::fromJson(Json::parse(R"({"timezone": "Asia/Tokyo", "email_verified": false,
        "time_format": "12h", "email": "zoe@example.com", "name": "Zoë", "id": 7})"));
    EXPECT_EQ(full.toJson().dump(), R"({"id":7,"name":"Zoë","email":"zoe@example.com","time_format":"12h",)"
                                    R"("email_verified":false,"timezone":"Asia/Tokyo"})");
    EXPECT_EQ(User::fromJson(full.toJson()), full);

    // The lowercase check is strict: "12H" is not accepted as "12h" and is written back as "24h".
    const User minimal = User::fromJson(Json::parse(R"({"id": 1, "name": "B", "email": "b@x", "time_format": "12H"})"));
    // Keys absent from the input come back with defaults: email_verified true and timezone
    // "Europe/London".
    EXPECT_EQ(minimal.toJson().dump(), R"({"id":1,"name":"B","email":"b@x","time_format":"24h",)"
                                       R"("email_verified":true,"timezone":"Europe/London"})");
}

TEST(RecordWrite, WorkspaceWritesFiveKeysInOrder)
{
    const Workspace counted = Workspace::fromJson(
        Json::parse(R"({"member_count": 4, "role": "owner", "currency": "GBP", "name": "Studio", "id": 3})"));
    EXPECT_EQ(counted.toJson().dump(), R"({"id":3,"name":"Studio","currency":"GBP","role":"owner","member_count":4})");
    EXPECT_EQ(Workspace::fromJson(counted.toJson()), counted);

    // Without member_count, the key is still written as null, and reading that null gives back an
    // equal record.
    const Workspace uncounted =
        Workspace::fromJson(Json::parse(R"({"id": 3, "name": "Studio", "currency": "EUR", "role": "member"})"));
    EXPECT_EQ(uncounted.toJson().dump(),
              R"({"id":3,"name":"Studio","currency":"EUR","role":"member","member_count":null})");
    EXPECT_EQ(Workspace::fromJson(uncounted.toJson()), uncounted);
}

namespace {

// Builds a billable-typed project with hasBillingType set. hoursPerDay defaults to 7.5, so a case
// that passes 8 shows whether ProjectRate::of keeps or drops it.
Project projectOf(BillingType type, double hourlyRate, std::optional<double> dayRate = {}, double hoursPerDay = 7.5,
                  std::optional<double> fixedFee = {}, std::optional<double> estimatedHours = {})
{
    Project p;
    p.id = 1;
    p.name = "P";
    p.color = "#000000";
    p.billingType = type;
    p.hasBillingType = true;
    p.hourlyRate = hourlyRate;
    p.dayRate = dayRate;
    p.hoursPerDay = hoursPerDay;
    p.fixedFee = fixedFee;
    p.estimatedHours = estimatedHours;
    return p;
}

} // namespace

TEST(ProjectRateOf, FirstMatchingRuleWins)
{
    struct Case {
        const char *what;
        Project project;
        ProjectRate expected;
    };
    // Each fallback to hourly also drops the project's hoursPerDay. For example, daily with no day
    // rate and 8 hours per day yields hourly 62.5 with 7.5 hours.
    const Case cases[] = {
        {"daily with a day rate keeps its hours per day",
         projectOf(BillingType::daily, 62.5, 500, 8),
         {BillingType::daily, 500, 8, std::nullopt}},
        {"daily without a day rate falls back on the hourly rate",
         projectOf(BillingType::daily, 62.5, std::nullopt, 8),
         {BillingType::hourly, 62.5, 7.5, std::nullopt}},
        {"fixed with a fee keeps its estimate",
         projectOf(BillingType::fixed, 0, std::nullopt, 8, 900, 40),
         {BillingType::fixed, 900, 7.5, 40}},
        {"fixed without a fee falls back on the hourly rate",
         projectOf(BillingType::fixed, 30, std::nullopt, 7.5, std::nullopt, 40),
         {BillingType::hourly, 30, 7.5, std::nullopt}},
        {"non-billable ignores its rates",
         projectOf(BillingType::nonBillable, 45, 500, 8, 900, 40),
         {BillingType::nonBillable, 0, 7.5, std::nullopt}},
        {"hourly ignores day rate and fee",
         projectOf(BillingType::hourly, 45, 500, 8, 900, 40),
         {BillingType::hourly, 45, 7.5, std::nullopt}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectRate::of(c.project), c.expected) << c.what;
}

TEST(ProjectRateJson, KeysAndRoundingByType)
{
    // hourly_rate is rounded to two places: 45.456 becomes 45.46. For daily it is day_rate /
    // hours_per_day, so 500/7.5 = 66.67 and 500/8 = 62.5. Fixed writes 0.0 and writes
    // estimated_hours as null when it is absent.
    const std::pair<ProjectRate, const char *> cases[] = {
        {{BillingType::hourly, 45, 7.5, std::nullopt}, R"({"billing_type":"hourly","hourly_rate":45.0})"},
        {{BillingType::hourly, 45.456, 7.5, std::nullopt}, R"({"billing_type":"hourly","hourly_rate":45.46})"},
        {{BillingType::daily, 500, 7.5, std::nullopt},
         R"({"billing_type":"daily","hourly_rate":66.67,"day_rate":500.0,"hours_per_day":7.5})"},
        {{BillingType::daily, 500, 8, std::nullopt},
         R"({"billing_type":"daily","hourly_rate":62.5,"day_rate":500.0,"hours_per_day":8.0})"},
        {{BillingType::fixed, 900, 7.5, std::nullopt},
         R"({"billing_type":"fixed","hourly_rate":0.0,"fixed_fee":900.0,"estimated_hours":null})"},
        {{BillingType::fixed, 900, 7.5, 40},
         R"({"billing_type":"fixed","hourly_rate":0.0,"fixed_fee":900.0,"estimated_hours":40.0})"},
        {{BillingType::nonBillable, 0, 7.5, std::nullopt}, R"({"billing_type":"non_billable","hourly_rate":0.0})"},
    };
    for (const auto &[rate, expected] : cases)
        EXPECT_EQ(rate.toJson().dump(), expected);
}

// Only hourly and daily give a nonzero figure; a fixed fee of 900 over 40 estimated hours still
// gives 0.
TEST(ProjectRateJson, HourlyEquivalent)
{
    EXPECT_DOUBLE_EQ((ProjectRate{BillingType::hourly, 45, 7.5, std::nullopt}.hourlyEquivalent()), 45);
    EXPECT_DOUBLE_EQ((ProjectRate{BillingType::daily, 500, 8, std::nullopt}.hourlyEquivalent()), 62.5);
    EXPECT_DOUBLE_EQ((ProjectRate{BillingType::fixed, 900, 7.5, 40}.hourlyEquivalent()), 0);
    EXPECT_DOUBLE_EQ((ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt}.hourlyEquivalent()), 0);
}

TEST(ProjectRateLabel, MoneyAndUnitByType)
{
    struct Case {
        ProjectRate rate;
        const char *currency;
        const char *expected;
    };
    // Whole amounts drop their decimals, and 45.5 shows as 45.50. Thousands take a comma (1,250).
    // GBP, USD and EUR show a symbol, while SEK is shown as its code followed by a space.
    const Case cases[] = {
        {{BillingType::hourly, 45, 7.5, std::nullopt}, "GBP", "£45/hr"},
        {{BillingType::hourly, 45.5, 7.5, std::nullopt}, "GBP", "£45.50/hr"},
        {{BillingType::daily, 1250, 8, std::nullopt}, "USD", "$1,250/day"},
        {{BillingType::fixed, 900, 7.5, 40}, "EUR", "€900 fixed"},
        {{BillingType::fixed, 12, 7.5, std::nullopt}, "SEK", "SEK 12 fixed"},
        {{BillingType::nonBillable, 0, 7.5, std::nullopt}, "GBP", "Non-billable"},
    };
    // The currency code is read as Latin-1 and the expected label as UTF-8, because the labels
    // contain non-ASCII symbols such as £ and €.
    for (const auto &c : cases)
        EXPECT_EQ(c.rate.label(QString::fromLatin1(c.currency)), QString::fromUtf8(c.expected)) << c.expected;
}
