/*
 * Checks the process-wide user time settings: which zone a name selects, conversions between
 * instants and wall-clock times across daylight-saving gaps and repeated hours, reading an
 * injected clock, day and week starts, and the 24-hour flag. Every test runs under the
 * UserTimeState fixture, which saves the zone and clock mode, restores them and the clock
 * afterwards, and requires the computer to be on Australia/Adelaide so that any slip into the
 * computer's zone shows as a mismatch. One table of conversion cases serves both directions
 * through conversionCases. Most comparisons go through show, so a failure prints readable times.
 */
#include "qstring_print.h"
#include "user_time_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvane;
using corvane::test::iso;
using corvane::test::wall;

namespace {

// Formats the wall-clock fields as though they were a UTC instant and keeps the first 23
// characters, which drops the trailing "Z": 05:30 on 5 March 2024 shows as
// "2024-03-05T05:30:00.000". Comparing these strings makes failures readable.
std::string show(WallClock w)
{
    return isoMs(Instant{w.fieldMs()}).substr(0, 23);
}

using UserTime = corvane::test::UserTimeState;

// Only an exact zone id is kept, legacy ids such as Asia/Calcutta and Europe/Kiev included, and
// they come back under the name given. Anything else selects Europe/London, never the computer's
// Adelaide zone: an empty name, a wrong case, a trailing space, "localtime" and path-like text.
TEST_F(UserTime, ZoneNameFallsBackToLondonWithoutTakingTheComputersZone)
{
    struct Case {
        const char *name;
        const char *zone;
    };
    const Case cases[] = {
        {"America/New_York", "America/New_York"},
        {"", "Europe/London"},
        {"Asia/Tokyo", "Asia/Tokyo"},
        {"Not/AZone", "Europe/London"},
        {"Australia/Lord_Howe", "Australia/Lord_Howe"},
        {"../../etc/passwd", "Europe/London"},
        {"UTC", "UTC"},
        {"Asia/Calcutta", "Asia/Calcutta"},
        {"Europe/Kiev", "Europe/Kiev"},
        {"Etc/UTC", "Etc/UTC"},
        {"ABC5", "Europe/London"},
        {"localtime", "Europe/London"},
        {"asia/tokyo", "Europe/London"},
        {"Asia/Tokyo ", "Europe/London"},
    };
    for (const auto &c : cases) {
        setUserTimeZone(QString::fromUtf8(c.name));
        EXPECT_EQ(userTimeZone().id(), QByteArray(c.zone)) << c.name;
    }

    // An unknown name does not keep the previous zone: it selects London.
    setUserTimeZone(QStringLiteral("Asia/Tokyo"));
    // Tokyo is valid and set first, so a result of Tokyo here would mean the bad name kept the old
    // zone.
    setUserTimeZone(QStringLiteral("Nowhere/Special"));
    EXPECT_EQ(userTimeZone().id(), QByteArray("Europe/London"));
    setUserTimeZone(QStringLiteral("America/New_York"));
    EXPECT_EQ(userTimeZone().id(), QByteArray("America/New_York"));
}

// Which way a conversion case holds: a wall-clock time in a gap or a repeated
// hour names one instant only when read from the user's time.
enum class Way { both, toUser, fromUser };

// One expected pairing of a UTC instant and the wall-clock time it shows in zone, tagged with the
// direction or directions it holds in.
struct ConversionCase {
    const char *zone;
    const char *instant;
    WallClock wall;
    Way way;
};

// The cases that hold when converting the given way.
std::vector<ConversionCase> conversionCases(Way way)
{
    // Worked example: London goes to BST at 01:00Z on 31 March, so 01:00Z shows as 02:00, while
    // the missing wall time 01:30 reads as 01:30Z. On 27 October, 00:30Z and 01:30Z both show
    // 01:30, and 01:30 reads back as 00:30Z. The Calcutta, Kolkata and US/Eastern rows check that
    // alias ids convert like their main ids.
    const ConversionCase all[] = {
        {"Asia/Tokyo", "2024-03-04T20:30:00.000Z", wall(2024, 3, 5, 5, 30), Way::both},
        {"Europe/London", "2024-03-31T00:30:00.000Z", wall(2024, 3, 31, 0, 30), Way::fromUser},
        {"Europe/London", "2024-03-31T00:59:59.999Z", wall(2024, 3, 31, 0, 59, 59, 999), Way::toUser},
        {"Europe/London", "2024-03-31T01:00:00.000Z", wall(2024, 3, 31, 2, 0), Way::both},
        // 01:00-02:00 does not exist: 01:30 is read as GMT and shows as 02:30 BST.
        {"Europe/London", "2024-03-31T01:30:00.000Z", wall(2024, 3, 31, 1, 30), Way::fromUser},
        {"Europe/London", "2024-03-31T01:00:00.000Z", wall(2024, 3, 31, 1, 0), Way::fromUser},
        // 01:00-02:00 happens twice: the BST occurrence comes first.
        {"Europe/London", "2024-10-27T00:30:00.000Z", wall(2024, 10, 27, 1, 30), Way::both},
        {"Europe/London", "2024-10-27T01:30:00.000Z", wall(2024, 10, 27, 1, 30), Way::toUser},
        {"Europe/London", "2024-10-27T02:00:00.000Z", wall(2024, 10, 27, 2, 0), Way::fromUser},
        {"Europe/London", "2024-10-27T00:59:59.999Z", wall(2024, 10, 27, 1, 59, 59, 999), Way::fromUser},
        {"Europe/London", "2024-07-01T12:00:00.007Z", wall(2024, 7, 1, 13, 0, 0, 7), Way::toUser},
        {"America/New_York", "2024-03-10T06:59:00.000Z", wall(2024, 3, 10, 1, 59), Way::toUser},
        {"America/New_York", "2024-03-10T07:30:00.000Z", wall(2024, 3, 10, 2, 30), Way::fromUser},
        {"America/New_York", "2024-03-10T07:00:00.000Z", wall(2024, 3, 10, 3, 0), Way::both},
        {"America/New_York", "2024-11-03T05:30:00.000Z", wall(2024, 11, 3, 1, 30), Way::both},
        {"America/New_York", "2024-11-03T06:30:00.000Z", wall(2024, 11, 3, 1, 30), Way::toUser},
        {"America/New_York", "2024-11-03T07:00:00.000Z", wall(2024, 11, 3, 2, 0), Way::fromUser},
        {"America/New_York", "2024-01-01T03:00:00.000Z", wall(2023, 12, 31, 22, 0), Way::toUser},
        {"Asia/Kolkata", "2024-03-04T20:30:00.000Z", wall(2024, 3, 5, 2, 0), Way::toUser},
        {"Asia/Calcutta", "2024-03-04T20:30:00.000Z", wall(2024, 3, 5, 2, 0), Way::toUser},
        {"US/Eastern", "2024-03-10T07:00:00.000Z", wall(2024, 3, 10, 3, 0), Way::toUser},
        // A half-hour change, and a day the zone skipped altogether.
        {"Australia/Lord_Howe", "2024-10-05T15:45:00.000Z", wall(2024, 10, 6, 2, 15), Way::fromUser},
        {"Pacific/Apia", "2011-12-30T22:00:00.000Z", wall(2011, 12, 30, 12, 0), Way::fromUser},
    };
    std::vector<ConversionCase> cases;
    for (const auto &c : all) {
        // A both case goes to either direction's test. A one-way case goes only to its own
        // direction, because a gap or repeated time cannot hold both ways.
        if (c.way == Way::both || c.way == way)
            cases.push_back(c);
    }
    return cases;
}

TEST_F(UserTime, ToUserTimeFollowsTheUserZoneAcrossDaylightSaving)
{
    // Sets the case's zone before each conversion, so the zone changes many times during the loop.
    for (const auto &c : conversionCases(Way::toUser)) {
        setUserTimeZone(QString::fromUtf8(c.zone));
        EXPECT_EQ(show(toUserTime(iso(c.instant))), show(c.wall)) << c.zone << " " << c.instant;
    }
}

// Conversions in any order, across transitions and a change of zone, give
// what the zone itself says at each instant.
TEST_F(UserTime, ToUserTimeAgreesWithTheZoneWhateverOrderTheInstantsComeIn)
{
    const struct {
        const char *zone;
        const char *from;
        const char *to;
    } spans[] = {
        {"Europe/London", "2024-03-30T00:00:00.000Z", "2024-11-01T00:00:00.000Z"},
        {"Australia/Lord_Howe", "2024-04-05T00:00:00.000Z", "2024-10-07T00:00:00.000Z"},
        {"Pacific/Apia", "2011-12-28T00:00:00.000Z", "2012-01-02T00:00:00.000Z"},
    };
    for (const auto &span : spans) {
        SCOPED_TRACE(span.zone);
        setUserTimeZone(QString::fromUtf8(span.zone));
        const QTimeZone tz = userTimeZone();
        std::vector<Instant> instants;
        // A step of 37 min 11 s, or 2,231,000 ms, never falls in step with the hour. Over the
        // months of each span it therefore lands at many different points around each transition.
        for (Instant t = iso(span.from); t < iso(span.to); t = t.addMs(37 * 60'000 + 11'000))
            instants.push_back(t);
        std::vector<Instant> backwards(instants.rbegin(), instants.rend());
        std::vector<Instant> shuffled = instants;
        // A fixed seed keeps the shuffled order the same on every run.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        // The same instants are checked forwards, backwards and shuffled. A result that depended
        // on the instant converted just before would fail in at least one of these orders.
        for (const auto *order : {&instants, &backwards, &shuffled}) {
            for (const Instant t : *order) {
                // offsetFromUtc returns seconds, so it is scaled to milliseconds. At 12:00Z in
                // London's summer it is 3600, so the expected fields are t.ms + 3,600,000.
                const std::int64_t offset = tz.offsetFromUtc(t.toQDateTime()) * 1000LL;
                ASSERT_EQ(toUserTime(t).fieldMs(), t.ms + offset) << isoMs(t);
            }
        }
    }

    // The same instant shown after the zone is switched: 13:00 under BST (+1) and 21:00 in Tokyo
    // (+9).
    const Instant t = iso("2024-07-01T12:00:00.000Z");
    setUserTimeZone(QStringLiteral("Europe/London"));
    EXPECT_EQ(show(toUserTime(t)), show(wall(2024, 7, 1, 13, 0)));
    setUserTimeZone(QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(show(toUserTime(t)), show(wall(2024, 7, 1, 21, 0)));
}

TEST_F(UserTime, FromUserTimeResolvesGapsForwardAndOverlapsToTheEarlierInstant)
{
    for (const auto &c : conversionCases(Way::fromUser)) {
        setUserTimeZone(QString::fromUtf8(c.zone));
        EXPECT_EQ(isoMs(fromUserTime(c.wall)), c.instant) << c.zone << " " << show(c.wall);
    }

    // Given an Instant rather than a WallClock, fromUserTime returns it unchanged.
    const Instant t = iso("2024-05-01T10:00:00.123Z");
    EXPECT_EQ(fromUserTime(t), t);
}

// A wall time inside a gap reads with the offset from before the change, so showing it again moves
// it forward by the gap. For example, London 01:15 becomes 01:15Z and shows as 02:15, and Lord
// Howe 02:10 shows as 02:40.
TEST_F(UserTime, EveryWallClockTimeInAGapMapsToTheTimeShiftedByTheGap)
{
    struct Gap {
        const char *zone;
        WallClock first;
        int minutes;
    };
    const Gap gaps[] = {
        {"Europe/London", wall(2024, 3, 31, 1, 0), 60},
        {"America/New_York", wall(2024, 3, 10, 2, 0), 60},
        {"Australia/Lord_Howe", wall(2024, 10, 6, 2, 0), 30},
    };
    for (const auto &g : gaps) {
        setUserTimeZone(QString::fromUtf8(g.zone));
        for (int m = 0; m < g.minutes; ++m) {
            const WallClock w = g.first.addMinutes(m);
            EXPECT_EQ(show(toUserTime(fromUserTime(w))), show(w.addMinutes(g.minutes))) << g.zone << " " << show(w);
        }
    }
}

TEST_F(UserTime, RoundTripGivesTheInstantBackOutsideRepeatedHours)
{
    // Inside a fall-back hour the wall-clock value has lost its offset, so the
    // round trip gives the earlier instant showing the same time.
    setUserTimeZone(QStringLiteral("Europe/London"));
    // 01:30Z shows as 01:30 GMT, and that wall time reads back as the BST occurrence, 00:30Z.
    EXPECT_EQ(isoMs(fromUserTime(toUserTime(iso("2024-10-27T01:30:00.000Z")))), "2024-10-27T00:30:00.000Z");

    for (const char *zone : {"Europe/London", "America/New_York", "Asia/Tokyo", "Australia/Lord_Howe"}) {
        setUserTimeZone(QString::fromUtf8(zone));
        const QTimeZone tz = userTimeZone();
        int checked = 0;
        // The step is 187 min plus 123 ms, so 2024's 366 days give about 2,819 instants per zone.
        // The sub-second part also exercises milliseconds.
        for (Instant t = iso("2024-01-01T00:00:00.000Z"); t < iso("2025-01-01T00:00:00.000Z");
             t = t.addMs(187 * 60'000 + 123)) {
            // Skip instants whose wall-clock time also occurred an hour (or half-hour) earlier.
            const int offsetNow = tz.offsetFromUtc(t.toQDateTime());
            // The offset three hours earlier is larger only just after a fall-back. In that case
            // the instant is skipped when shown minus the earlier offset lands within those three
            // hours. Example for London: at t = 01:30Z on 27 October, offsetBefore is 3600 and
            // 01:30 − 1 h = 00:30Z ≥ 22:30Z, so it is skipped.
            const int offsetBefore = tz.offsetFromUtc(t.addSecs(-3 * 3600).toQDateTime());
            const std::int64_t shown = t.ms + offsetNow * 1000LL;
            if (offsetBefore > offsetNow && shown - offsetBefore * 1000LL >= t.ms - 3 * 3'600'000)
                continue;
            ASSERT_EQ(fromUserTime(toUserTime(t)), t) << zone << " " << isoMs(t);
            ++checked;
        }
        // With about 2,819 instants a year, this bound allows only a handful to be skipped, so the
        // skip rule cannot quietly hide most of the checks.
        EXPECT_GT(checked, 2'800) << zone;
    }
}

// toUserTime given a WallClock treats it as the computer's local time and shows it in the user
// zone. For example, 07:00 Adelaide (+10:30) is 20:30Z on 4 March, which shows as 05:30 Tokyo or
// 15:30 New York (−5).
TEST_F(UserTime, WallClockReadAsComputerLocalTimeConvertsToTheUserZone)
{
    // The computer runs on Adelaide time (+10:30 in March, DST starting 6 October 2024).
    const struct {
        const char *zone;
        WallClock local;
        WallClock user;
    } cases[] = {
        {"Asia/Tokyo", wall(2024, 3, 5, 7, 0), wall(2024, 3, 5, 5, 30)},
        {"America/New_York", wall(2024, 3, 5, 7, 0), wall(2024, 3, 4, 15, 30)},
        // 02:30 does not exist in Adelaide that night; it is read as 02:30 +09:30.
        {"Europe/London", wall(2024, 10, 6, 2, 30), wall(2024, 10, 5, 18, 0)},
    };
    for (const auto &c : cases) {
        setUserTimeZone(QString::fromUtf8(c.zone));
        EXPECT_EQ(show(toUserTime(c.local)), show(c.user)) << c.zone << " " << show(c.local);
    }
}

TEST_F(UserTime, UserNowReadsTheInjectedClockInTheUserZone)
{
    // The injected clock returns fixed epoch milliseconds, so userNow depends only on the zone.
    setUserTimeClock([] { return std::int64_t(1709584200000); }); // 2024-03-04T20:30Z
    setUserTimeZone(QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(show(userNow()), show(wall(2024, 3, 5, 5, 30)));
    setUserTimeZone(QStringLiteral("America/New_York"));
    EXPECT_EQ(show(userNow()), show(wall(2024, 3, 4, 15, 30)));

    // An empty clock restores real time. The result is bracketed by the system clock read just
    // before and just after the call.
    setUserTimeClock({});
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const Instant now = fromUserTime(userNow());
    EXPECT_GE(now.ms, before);
    EXPECT_LE(now.ms, QDateTime::currentMSecsSinceEpoch());
}

TEST_F(UserTime, StartOfDayAndWeekUseTheUserDateAndMondays)
{
    setUserTimeZone(QStringLiteral("Asia/Tokyo"));
    // 20:30Z on 4 March is 05:30 on 5 March in Tokyo, so the day starts at Tokyo midnight on 5
    // March.
    EXPECT_EQ(show(startOfDay(iso("2024-03-04T20:30:00Z"))), show(wall(2024, 3, 5)));

    // Weeks start on Monday at midnight. Sunday's last millisecond still belongs to the week of
    // Monday 4 March, and Wednesday 1 January 2025 belongs to the week of Monday 30 December 2024.
    const struct {
        WallClock t;
        WallClock week;
    } weeks[] = {
        {wall(2024, 3, 10, 23, 59, 59, 999), wall(2024, 3, 4)}, // Sunday
        {wall(2024, 3, 4), wall(2024, 3, 4)},                   // Monday midnight
        {wall(2024, 3, 9, 12), wall(2024, 3, 4)},               // Saturday
        {wall(2024, 3, 11, 0, 0, 0, 1), wall(2024, 3, 11)},
        {wall(2025, 1, 1, 9), wall(2024, 12, 30)},
        {wall(2024, 3, 31, 1, 30), wall(2024, 3, 25)},
    };
    for (const auto &c : weeks)
        EXPECT_EQ(show(startOfWeek(c.t)), show(c.week)) << show(c.t);

    // A WallClock keeps its own date: a time in London's repeated hour still starts on 27 October.
    EXPECT_EQ(show(startOfDay(wall(2024, 10, 27, 1, 30, 5, 9))), show(wall(2024, 10, 27)));

    // 23:30Z on Sunday 10 March is still Sunday in London but Monday in Tokyo.
    const Instant lateSunday = iso("2024-03-10T23:30:00Z");
    // In London 23:30Z is 23:30 GMT on Sunday. In Tokyo it is 08:30 on Monday 11 March, which
    // starts a new week.
    setUserTimeZone(QStringLiteral("Europe/London"));
    EXPECT_EQ(show(startOfWeek(lateSunday)), show(wall(2024, 3, 4)));
    EXPECT_EQ(show(startOfDay(lateSunday)), show(wall(2024, 3, 10)));
    setUserTimeZone(QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(show(startOfWeek(lateSunday)), show(wall(2024, 3, 11)));
}

// Only the set-and-read round trip is checked here. The fixture puts back the saved value after
// the test.
TEST_F(UserTime, TwentyFourHourFlagIsProcessWide)
{
    setUse24HourFormat(false);
    EXPECT_FALSE(use24HourFormat());
    setUse24HourFormat(true);
    EXPECT_TRUE(use24HourFormat());
}

} // namespace
