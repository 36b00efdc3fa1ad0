// Version order, the feed's entry and the feed's address.
#include "update/update_feed.h"

#include "utils/qstring_print.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Reduces compareVersions' result to -1, 0 or 1, so the cases check only the order and not its
// magnitude.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(UpdateFeed, CompareVersions)
{
    struct Case {
        const char *a;
        const char *b;
        int order;
    };
    // Components compare as numbers (10 > 9), missing ones count as zero, and anything after + or
    // - is ignored. Only the first three numbers count. A part that is not a number compares like
    // zero, so v2 sorts below 1 and the empty string equals 0.0.0.
    const Case cases[] = {
        {"1.0.10", "1.0.9", 1},     {"1.2", "1.2.0", 0},   {"1.0.3+4", "1.0.3+9", 0}, {"1.0.3.7", "1.0.3", 0},
        {"2.0.0-beta", "2.0.0", 0}, {"v2", "1", -1},       {"1.0.3", "1.0.4", -1},    {"2", "1.9.9", 1},
        {"", "0.0.0", 0},           {"1.x.5", "1.0.5", 0}, {"1.0.3", "1.0.3", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b))), c.order);
        // Swapping the arguments must flip the sign, so the order is checked in both directions.
        EXPECT_EQ(sign(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a))), -c.order);
    }
}

TEST(UpdateFeed, WhatAFeedOffers)
{
    const QString current = QStringLiteral("1.0.3");
    // parse throws on malformed text. Every text given here is valid JSON.
    const auto feed = [](const char *text) { return nlohmann::ordered_json::parse(text); };

    struct Case {
        const char *name;
        const char *feed;
        bool offered;
    };
    // Only a newer version of plain digits and dots with an https address counts.
    const Case cases[] = {
        {"newer", R"({"version":"1.0.4","url":"https://example.com/a.exe"})", true},
        {"same with a build suffix", R"({"version":"1.0.3+9","url":"https://example.com/a.exe"})", false},
        {"fourth number only", R"({"version":"1.0.3.7","url":"https://example.com/a.exe"})", false},
        {"letter v", R"({"version":"v2","url":"https://example.com/a.exe"})", false},
        {"path in the version", R"({"version":"../../x","url":"https://example.com/a.exe"})", false},
        {"newer but not plain", R"({"version":"1.0.4/../../x","url":"https://example.com/a.exe"})", false},
        {"newer with a suffix", R"({"version":"1.0.4+1","url":"https://example.com/a.exe"})", false},
        {"plain http", R"({"version":"1.0.4","url":"http://example.com/a.exe"})", false},
        {"no url", R"({"version":"1.0.4"})", false},
        {"version as a number", R"({"version":104,"url":"https://example.com/a.exe"})", false},
        {"older", R"({"version":"1.0.2","url":"https://example.com/a.exe"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only whether something is offered is checked here. The contents are checked below.
        EXPECT_EQ(AppUpdate::fromFeed(feed(c.feed), current).has_value(), c.offered);
    }

    // Notes are trimmed and a numeric size is kept. A minimum_version above the current 1.0.3
    // makes the update required.
    const auto full = AppUpdate::fromFeed(
        feed(R"({"version":"1.0.4","url":"https://example.com/a.exe","notes":"  Faster sync.\n ","size":2048,)"
             R"("minimum_version":"1.0.4","notes_url":"https://example.com/notes"})"),
        current);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, QStringLiteral("1.0.4"));
    EXPECT_EQ(full->url, QUrl(QStringLiteral("https://example.com/a.exe")));
    EXPECT_EQ(full->notes, QStringLiteral("Faster sync."));
    EXPECT_EQ(full->size, 2048);
    EXPECT_TRUE(full->required);

    // Notes that are only white space become nullopt. A size given as text is dropped silently,
    // unlike notes of a wrong type, which throw. A minimum_version equal to the current version is
    // not required.
    const auto plain = AppUpdate::fromFeed(
        feed(
            R"({"version":"1.0.4","url":"https://example.com/a.exe","notes":"   ","size":"2048","minimum_version":"1.0.3"})"),
        current);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->notes, std::nullopt);
    EXPECT_EQ(plain->size, std::nullopt);
    EXPECT_FALSE(plain->required);

    // Notes of another type fail the whole check.
    EXPECT_THROW(AppUpdate::fromFeed(feed(R"({"version":"1.0.4","url":"https://example.com/a.exe","notes":5})"),
                                     current),
                 FeedFormatError);
}

// The feed keeps the scheme, host and port of the service address and replaces its path and query.
// Plain http is accepted here, but an empty address or one with the file scheme gives nullopt.
TEST(UpdateFeed, TheFeedSitsAtTheRootOfTheServiceHost)
{
    EXPECT_EQ(updateFeedUrlFor(QStringLiteral("https://api.corvane.example:8443/api?x=1")),
              QUrl(QStringLiteral("https://api.corvane.example:8443/updates/windows.json")));
    EXPECT_EQ(updateFeedUrlFor(QStringLiteral("http://127.0.0.1:8787/api")),
              QUrl(QStringLiteral("http://127.0.0.1:8787/updates/windows.json")));
    EXPECT_EQ(updateFeedUrlFor(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(updateFeedUrlFor(QStringLiteral("file:///srv/api")), std::nullopt);
}

} // namespace
