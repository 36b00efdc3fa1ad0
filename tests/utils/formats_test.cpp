/*
 * Checks the user-facing text formatters: clock times in 24- and 12-hour modes, instants shown in
 * a chosen user time zone, day headers relative to a fixed user clock, duration and hour amounts,
 * and currency amounts. Tests that use `TEST_F` with the `Formats` fixture set the clock mode,
 * zone or clock through `setUse24HourFormat`, `setUserTimeZone` and `setUserTimeClock` before each
 * formatter call. Most cases are tables of inputs and expected strings, looped over so a failure
 * names the input.
 */
#include "qstring_print.h"
#include "user_time_fixture.h"
#include "utils/formats.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using corvane::test::iso;
using corvane::test::wall;

namespace {

using Formats = corvane::test::UserTimeState;

// Expects FORMAT() to give H24 in the 24-hour clock mode and H12 in the 12-hour one.
template <typename Format> void expectInBothClockModes(Format format, const char *h24, const char *h12)
{
    // Calls `format` once per mode, 24-hour first, and leaves the 12-hour mode set when it
    // returns.
    setUse24HourFormat(true);
    EXPECT_EQ(format(), QString::fromUtf8(h24)) << "24-hour clock";
    setUse24HourFormat(false);
    EXPECT_EQ(format(), QString::fromUtf8(h12)) << "12-hour clock";
}

// `two` pads to at least two digits but never truncates, so 123 stays three characters.
TEST(Two, PadsToTwoCharacters)
{
    EXPECT_EQ(two(0), "00");
    EXPECT_EQ(two(5), "05");
    EXPECT_EQ(two(12), "12");
    EXPECT_EQ(two(123), "123");
}

TEST_F(Formats, TimeOfDayInBothClockModes)
{
    // clang-format off
    const struct {
        WallClock t;
        const char *h24;
        const char *h12;
    } cases[] = {
        {wall(2024, 3, 5, 9, 5), "09:05", "9:05 AM"},
        {wall(2024, 3, 5, 0, 0), "00:00", "12:00 AM"},
        {wall(2024, 3, 5, 12, 0), "12:00", "12:00 PM"},
        {wall(2024, 3, 5, 13, 7), "13:07", "1:07 PM"},
        {wall(2024, 3, 5, 23, 59), "23:59", "11:59 PM"},
    };
    // clang-format on
    // A plain space before AM/PM.
    for (const auto &c : cases)
        expectInBothClockModes([&] { return formatTimeOfDay(c.t); }, c.h24, c.h12);

    // `formatClockTime` takes a bare hour and minute, with no date or zone, and follows the same
    // mode rules: 18:30 becomes "6:30 PM".
    setUse24HourFormat(true);
    EXPECT_EQ(formatClockTime(9, 5), "09:05");
    EXPECT_EQ(formatClockTime(0, 0), "00:00");
    setUse24HourFormat(false);
    EXPECT_EQ(formatClockTime(9, 5), "9:05 AM");
    EXPECT_EQ(formatClockTime(18, 30), "6:30 PM");
}

// Each instant is an absolute UTC time, so the text depends only on the zone set here. Tokyo at +9
// moves 20:30Z on 4 March to 05:30 on 5 March. London at 01:00Z on 31 March jumps from 00:59 to
// 02:00. On 27 October both 00:30Z and 01:30Z read 01:30 as the clocks go back. New York at 02:00Z
// on 1 September is still 31 August.
TEST_F(Formats, InstantsAreShownInTheUserZoneNotTheComputers)
{
    setUse24HourFormat(true);
    const struct {
        const char *zone;
        const char *instant;
        const char *time;
        const char *dateTime;
    } cases[] = {
        {"Asia/Tokyo", "2024-03-04T20:30:00Z", "05:30", "5 Mar, 05:30"},
        {"Europe/London", "2024-03-31T00:59:00Z", "00:59", "31 Mar, 00:59"},
        {"Europe/London", "2024-03-31T01:00:00Z", "02:00", "31 Mar, 02:00"},
        {"Europe/London", "2024-10-27T00:30:00Z", "01:30", "27 Oct, 01:30"},
        {"Europe/London", "2024-10-27T01:30:00Z", "01:30", "27 Oct, 01:30"},
        {"Europe/London", "2024-10-27T02:30:00Z", "02:30", "27 Oct, 02:30"},
        {"America/New_York", "2024-03-10T07:00:00Z", "03:00", "10 Mar, 03:00"},
        {"America/New_York", "2024-11-03T06:30:00Z", "01:30", "3 Nov, 01:30"},
        {"America/New_York", "2024-09-01T02:00:00Z", "22:00", "31 Aug, 22:00"},
    };
    // The zone is set per case because the table mixes zones.
    for (const auto &c : cases) {
        setUserTimeZone(QString::fromUtf8(c.zone));
        EXPECT_EQ(formatTimeOfDay(iso(c.instant)), QString::fromUtf8(c.time)) << c.zone << " " << c.instant;
        EXPECT_EQ(formatDateTimeShort(iso(c.instant)), QString::fromUtf8(c.dateTime)) << c.zone << " " << c.instant;
    }
}

// A missing end gives just the start time, with no dash.
TEST_F(Formats, TimeRangeJoinsWithAnEnDash)
{
    setUse24HourFormat(true);
    EXPECT_EQ(formatTimeRange(wall(2024, 3, 5, 9, 0), wall(2024, 3, 5, 10, 30)), QStringLiteral("09:00 – 10:30"));
    EXPECT_EQ(formatTimeRange(wall(2024, 3, 5, 9, 0), std::nullopt), "09:00");
    setUse24HourFormat(false);
    EXPECT_EQ(formatTimeRange(wall(2024, 3, 5, 9, 0), wall(2024, 3, 5, 22, 15)), QStringLiteral("9:00 AM – 10:15 PM"));

    // One real hour across the London spring-forward gap reads as two wall hours, 00:30 to 02:30.
    setUse24HourFormat(true);
    setUserTimeZone(QStringLiteral("Europe/London"));
    EXPECT_EQ(formatTimeRange(iso("2024-03-31T00:30:00Z"), iso("2024-03-31T01:30:00Z")),
              QStringLiteral("00:30 – 02:30"));
    EXPECT_EQ(formatTimeRange(iso("2024-03-31T00:30:00Z"), std::nullopt), "00:30");
}

TEST_F(Formats, DatesReadTheirOwnFieldsInEnglish)
{
    // Every value here is a wall-clock value, so even a far-ahead zone must leave 23:30 on 5 March
    // on 5 March.
    setUserTimeZone(QStringLiteral("Pacific/Kiritimati")); // must not shift the date
    const struct {
        WallClock d;
        const char *dateShort;
        const char *header;
        const char *caps;
    } cases[] = {
        {wall(2024, 3, 5, 23, 30), "5 Mar 2024", "Tuesday, 5 March", "TUE, 5 MAR"},
        {wall(2024, 9, 15), "15 Sep 2024", "Sunday, 15 September", "SUN, 15 SEP"},
        {wall(1999, 12, 31, 12), "31 Dec 1999", "Friday, 31 December", "FRI, 31 DEC"},
        {wall(2024, 2, 29), "29 Feb 2024", "Thursday, 29 February", "THU, 29 FEB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatDateShort(c.d), QString::fromUtf8(c.dateShort));
        EXPECT_EQ(formatDayHeader(c.d), QString::fromUtf8(c.header));
        EXPECT_EQ(formatDayHeaderCaps(c.d), QString::fromUtf8(c.caps));
    }
    // The short date-time drops the year and uses the clock mode's time, with a zero-padded hour
    // in 24-hour mode.
    setUse24HourFormat(true);
    EXPECT_EQ(formatDateTimeShort(wall(2024, 3, 5, 14, 30)), "5 Mar, 14:30");
    EXPECT_EQ(formatDateTimeShort(wall(2024, 9, 5, 8, 0)), "5 Sep, 08:00");
}

TEST_F(Formats, DayHeaderComparesWithTheUserDateNotTheComputers)
{
    // 2024-03-04T20:30Z: Monday 4 March in New York, already Tuesday 5 March in Adelaide.
    setUserTimeClock([] { return std::int64_t(1709584200000); });
    // With the clock at 15:30 on Monday 4 March in New York, any time on 4 March is "Today" and 3
    // March is "Yesterday". 5 March gets the full header because no "Tomorrow" case exists. 4
    // March 2023 is not "Today", so the year is compared as well.
    setUserTimeZone(QStringLiteral("America/New_York"));
    const struct {
        WallClock d;
        const char *header;
        const char *caps;
    } cases[] = {
        {wall(2024, 3, 4, 0, 0), "Today", "TODAY"},
        {wall(2024, 3, 4, 23, 59), "Today", "TODAY"},
        {wall(2024, 3, 3, 8, 0), "Yesterday", "YESTERDAY"},
        {wall(2024, 3, 5, 7, 0), "Tuesday, 5 March", "TUE, 5 MAR"},
        {wall(2024, 3, 2, 12, 0), "Saturday, 2 March", "SAT, 2 MAR"},
        {wall(2023, 3, 4, 12, 0), "Saturday, 4 March", "SAT, 4 MAR"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatDayHeader(c.d), QString::fromUtf8(c.header)) << c.header;
        EXPECT_EQ(formatDayHeaderCaps(c.d), QString::fromUtf8(c.caps)) << c.caps;
    }

    // Yesterday across a year boundary; London at 00:30 on 1 January.
    setUserTimeClock([] { return iso("2025-01-01T00:30:00Z").ms; });
    // At 00:30Z on 1 January London is on UTC, so 31 December 2024 is "Yesterday" across the year
    // change.
    setUserTimeZone(QStringLiteral("Europe/London"));
    EXPECT_EQ(formatDayHeader(wall(2024, 12, 31, 18, 0)), "Yesterday");
    EXPECT_EQ(formatDayHeader(wall(2025, 1, 1)), "Today");
}

TEST_F(Formats, HourLabels)
{
    const struct {
        int hour;
        const char *h24;
        const char *h12;
    } cases[] = {
        {0, "00:00", "12 AM"},
        {9, "09:00", "9 AM"},
        {12, "12:00", "12 PM"},
        {23, "23:00", "11 PM"},
    };
    // At midnight and noon the 12-hour label uses 12, not 0, and it carries no minutes.
    for (const auto &c : cases)
        expectInBothClockModes([&] { return formatHourLabel(c.hour); }, c.h24, c.h12);
}

TEST(Durations, HoursAndMinutesRoundHalfAwayFromZero)
{
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {-5, "0m"},
        {0, "0m"},
        {29, "0m"},
        {30, "1m"},
        {89, "1m"},
        {90, "2m"},
        {2700, "45m"},
        {3569, "59m"},
        {3570, "1h 00m"},
        {3599, "1h 00m"},
        {3600, "1h 00m"},
        {3900, "1h 05m"},
        {43620, "12h 07m"},
        {360000, "100h 00m"},
        {std::numeric_limits<std::int64_t>::max(), "2562047788015215h 30m"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDurationHm(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Whole hours print only "Nh", otherwise minutes appear. 1.999 h is 119.94 min, which rounds to
// 120 and prints "2h". 1/120 h is half a minute, which rounds up to "1m". Under an hour only
// minutes show, as in 0.25 h giving "15m".
TEST(Durations, HoursAmounts)
{
    const struct {
        double hours;
        const char *text;
    } cases[] = {
        {2, "2h"},
        {0, "0h"},
        {-1, "-1h"},
        {1.5, "1h 30m"},
        {-1.5, "0m"},
        {0.25, "15m"},
        {1.999, "2h"},
        {1.0 / 120, "1m"},
        {0.1, "6m"},
        {37.75, "37h 45m"},
        {-0.0001, "0h"},
        // More minutes than fit in 64-bit seconds.
        {3e15 + 0.5, "3000000000000000h 32m"},
        {-3e15 - 0.5, "0m"},
    };
    // Each failure message shows the hour amount that produced it.
    for (const auto &c : cases)
        EXPECT_EQ(formatHoursAmount(c.hours), QString::fromUtf8(c.text)) << c.hours;
}

// Hours are not wrapped at 24, so 97200 s is "27:00:00", and negative seconds show as zero.
TEST(Durations, Clock)
{
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {-5, "0:00:00"}, {0, "0:00:00"}, {249, "0:04:09"}, {3725, "1:02:05"}, {86399, "23:59:59"}, {97200, "27:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatClock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Amounts round to cents, half away from zero, so 0.125 gives 0.13 and -0.125 gives -0.13. A whole
// result drops the decimals: 19.999 becomes $20. A result that rounds to zero has no minus sign.
// Known codes get a symbol placed before the amount, with the minus sign ahead of it. Other codes,
// including lowercase "usd" and the empty code, are written as the code, a space and the amount.
TEST(Money, CurrencyFromWholeCents)
{
    const struct {
        const char *code;
        double amount;
        const char *currency;
        const char *compact;
    } cases[] = {
        {"GBP", 1250, "£1,250", "£1,250"},
        {"GBP", 1250.5, "£1,250.50", "£1,250.50"},
        {"SEK", 12, "SEK 12", "SEK 12"},
        {"EUR", 0.5, "€0.50", "€0.50"},
        {"USD", 20, "$20", "$20"},
        {"USD", 19.999, "$20", "$20"},
        {"USD", 1234567.891, "$1,234,567.89", "$1,234,567.89"},
        {"USD", 0.125, "$0.13", "$0.13"},
        {"USD", -0.125, "-$0.13", "-$0.13"},
        {"USD", -0.004, "$0", "$0"},
        {"GBP", -1250.5, "-£1,250.50", "-£1,250.50"},
        {"USD", 100000, "$100,000", "$100,000"},
        {"USD", 999.99, "$999.99", "$999.99"},
        {"JPY", 1000, "¥1,000", "¥1,000"},
        {"CNY", 8.8, "¥8.80", "¥8.80"},
        {"INR", 1500, "₹1,500", "₹1,500"},
        {"AUD", 5, "A$5", "A$5"},
        {"CAD", 5.05, "C$5.05", "C$5.05"},
        {"NZD", 5, "NZ$5", "NZ$5"},
        {"CHF", 12.3, "CHF 12.30", "CHF 12.30"},
        {"CHF", -12, "-CHF 12", "-CHF 12"},
        {"usd", 5, "usd 5", "usd 5"},
        {"", 5, " 5", " 5"},
    };
    // In every case the full and compact forms are expected to be the same string.
    for (const auto &c : cases) {
        const QString code = QString::fromUtf8(c.code);
        EXPECT_EQ(formatCurrency(code, c.amount), QString::fromUtf8(c.currency)) << c.code << " " << c.amount;
        EXPECT_EQ(formatMoneyCompact(code, c.amount), QString::fromUtf8(c.compact)) << c.code << " " << c.amount;
    }
}

} // namespace
