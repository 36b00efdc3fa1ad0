/*
 * Checks how ProjectPreferences and LegacyDayRates keep per-workspace values in a
 * MemoryPreferences store. The tests check the raw key-value map as well as the getters. Each key
 * ends in the workspace id, so one workspace's value does not answer for another's. Setting
 * nullopt or an empty map removes the key rather than storing an empty value. Day-rate text that
 * cannot be read loads as empty and is left as stored.
 */
#include "state/project_preferences.h"

#include "support/coro.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class ProjectPreferencesTest : public testing::Test {
protected:
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();

    // Tests only whether the key is present, not its value, so a removed key is told apart from
    // one holding an empty value.
    bool has(const char *key) const { return prefs->values().count(QString::fromUtf8(key)) > 0; }
};

TEST_F(ProjectPreferencesTest, DefaultAndLastSelectedProjectsArePerWorkspaceIntegers)
{
    test::await(ProjectPreferences::setDefaultProjectId(prefs, 7, 12));
    test::await(ProjectPreferences::setLastSelectedProjectId(prefs, 7, 13));
    // std::get throws unless the stored variant holds an integer, so this also checks the stored
    // type.
    EXPECT_EQ(std::get<std::int64_t>(prefs->values().at(QStringLiteral("defaultProjectId_7"))), 12);
    EXPECT_EQ(std::get<std::int64_t>(prefs->values().at(QStringLiteral("lastSelectedProjectId_7"))), 13);
    EXPECT_EQ(test::await(ProjectPreferences::getDefaultProjectId(prefs, 7)), 12);
    EXPECT_EQ(test::await(ProjectPreferences::getLastSelectedProjectId(prefs, 7)), 13);
    EXPECT_FALSE(test::await(ProjectPreferences::getDefaultProjectId(prefs, 8)));

    // Clearing one preference removes only its own key; the last-selected key of the same
    // workspace stays.
    test::await(ProjectPreferences::setDefaultProjectId(prefs, 7, std::nullopt));
    EXPECT_FALSE(has("defaultProjectId_7"));
    EXPECT_FALSE(test::await(ProjectPreferences::getDefaultProjectId(prefs, 7)));
    EXPECT_TRUE(has("lastSelectedProjectId_7"));
}

TEST_F(ProjectPreferencesTest, ResumedFromIsTimerIdColonEntryId)
{
    test::await(ProjectPreferences::setResumedFrom(prefs, 3, ResumedFrom{-1, -3}));
    // The struct's second member is written first, and negative values keep their sign.
    EXPECT_EQ(std::get<QString>(prefs->values().at(QStringLiteral("resumedFrom_3"))), QStringLiteral("-3:-1"));
    EXPECT_EQ(test::await(ProjectPreferences::getResumedFrom(prefs, 3)), (ResumedFrom{-1, -3}));

    test::await(ProjectPreferences::setResumedFrom(prefs, 3, std::nullopt));
    EXPECT_FALSE(has("resumedFrom_3"));
    EXPECT_FALSE(test::await(ProjectPreferences::getResumedFrom(prefs, 3)));
}

TEST_F(ProjectPreferencesTest, ResumedFromTextThatIsNotTwoIntegersReadsAsNone)
{
    // Each text fails to be exactly two integers around one colon: too many parts, no colon, empty
    // parts, letters, a fraction, a space. Each overwrites the same key in turn.
    for (const char *text : {"1:2:3", "12", "", ":", "a:1", "1:b", "1.5:2", "1: 2"}) {
        prefs->put(QStringLiteral("resumedFrom_3"), QString::fromUtf8(text));
        EXPECT_FALSE(test::await(ProjectPreferences::getResumedFrom(prefs, 3))) << text;
    }
    prefs->put(QStringLiteral("resumedFrom_3"), QStringLiteral("40:41"));
    // The text's first number becomes the struct's second member, the reverse of what the writer
    // does.
    EXPECT_EQ(test::await(ProjectPreferences::getResumedFrom(prefs, 3)), (ResumedFrom{41, 40}));
}

TEST_F(ProjectPreferencesTest, LegacyDayRatesLoadInStoredOrder)
{
    prefs->put(QStringLiteral("dayRates_5"),
               QStringLiteral(
                   R"({"12":{"day_rate":500,"hours_per_day":8},"3":{"day_rate":420.5,"hours_per_day":7.5}})"));
    // The integer JSON numbers 500 and 8 come back as the doubles 500.0 and 8.0.
    const auto map = test::await(LegacyDayRates::load(prefs, 5));
    EXPECT_EQ(map, (LegacyDayRateMap{{12, {500.0, 8.0}}, {3, {420.5, 7.5}}}));
    // Workspace 6 has no key, and a missing key loads as an empty map rather than failing.
    EXPECT_TRUE(test::await(LegacyDayRates::load(prefs, 6)).empty());
}

TEST_F(ProjectPreferencesTest, UnreadableLegacyDayRatesLoadEmptyAndStayStored)
{
    // The cases are text that is not JSON, an array instead of an object, a project key that is
    // not a number, a rate given as a string, a missing hours_per_day, an array value and a
    // boolean rate.
    for (const char *text : {"not json", "[]", R"({"word":{"day_rate":1,"hours_per_day":8}})",
                             R"({"12":{"day_rate":"500","hours_per_day":8}})", R"({"12":{"day_rate":500}})",
                             R"({"12":[500,8]})", R"({"12":{"day_rate":true,"hours_per_day":8}})"}) {
        prefs->put(QStringLiteral("dayRates_5"), QString::fromUtf8(text));
        EXPECT_TRUE(test::await(LegacyDayRates::load(prefs, 5)).empty()) << text;
        // The failed load leaves the stored text untouched.
        EXPECT_EQ(std::get<QString>(prefs->values().at(QStringLiteral("dayRates_5"))), QString::fromUtf8(text));
    }
}

TEST_F(ProjectPreferencesTest, KeepOnlyWritesTheMapAndRemovesTheKeyWhenEmpty)
{
    test::await(LegacyDayRates::keepOnly(prefs, 5, {{9, {300.0, 6.0}}, {2, {100.25, 8.0}}}));
    const auto map = test::await(LegacyDayRates::load(prefs, 5));
    EXPECT_EQ(map, (LegacyDayRateMap{{9, {300.0, 6.0}}, {2, {100.25, 8.0}}}));
    // Only the opening is compared, since the spelling of numbers such as 100.25 is left free; it
    // shows ids as JSON string keys with 9 written first.
    EXPECT_TRUE(std::get<QString>(prefs->values().at(QStringLiteral("dayRates_5")))
                    .startsWith(QStringLiteral("{\"9\":{\"day_rate\":")));

    // An empty map removes the key instead of storing an empty object.
    test::await(LegacyDayRates::keepOnly(prefs, 5, {}));
    EXPECT_FALSE(has("dayRates_5"));
}

} // namespace
