/*
 * Converts between calendar fields and a millisecond count taken as if the fields were UTC, and
 * reads and writes ISO-8601 instant text. WallClock values are built from fields through
 * daysFromCivil and are split back into a date and a time of day with floor division, so values
 * before 1970 still give a time of day from zero up. parseIsoInstant reads the text with digits
 * and expect, which share one position and advance it only on success, then subtracts the zone
 * offset. isoMs goes the other way: it reads an instant's milliseconds as WallClock fields and
 * prints them with "Z".
 */
#include "utils/time_types.h"

#include <cstdio>

namespace corvane {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, so the leap day falls last in
    // its year.
    y -= m <= 2;
    // For a negative year, subtracting 399 makes the division floor: year -1 gives era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from March 1: March gives (0 + 2) / 5 = 0, and January (m + 9 = 10)
    // gives 1532 / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y = 1969, era 4, doe = 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + std::int64_t(doe) - 719468;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // C++ division truncates towards zero, so one is taken off when there is a remainder and the
    // signs differ: floorDiv(-1, kMsPerDay) is -1, not 0.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads exactly n digits at text[pos].
bool digits(std::string_view text, std::size_t &pos, int n, int &out)
{
    // With fewer than n characters left, this fails and leaves pos where it was.
    if (pos + std::size_t(n) > text.size())
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[pos + std::size_t(i)];
        if (!isDigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    // pos and out change only once all n characters prove to be digits.
    pos += std::size_t(n);
    out = v;
    return true;
}

bool expect(std::string_view text, std::size_t &pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

// No field is range-checked; hour, minute, second and millisecond are added as plain counts, so
// hour 24 gives the next day's midnight.
WallClock WallClock::fromFields(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    const std::int64_t days = daysFromCivil(year, unsigned(month), unsigned(day));
    return WallClock(days * kMsPerDay + std::int64_t(hour) * 3'600'000 + std::int64_t(minute) * 60'000 +
                     std::int64_t(second) * 1000 + millisecond);
}

WallClock WallClock::fromDateTime(QDate date, QTime time)
{
    // QDate has no year 0: its year -1 is the year before 1, which fromFields calls 0.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    return fromFields(year, date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec());
}

std::int64_t WallClock::msOfDay() const
{
    // A remainder after floor division always falls in 0 to kMsPerDay - 1: -1 ms gives 86,399,999,
    // which is 23:59:59.999.
    return m_fieldMs - floorDiv(m_fieldMs, kMsPerDay) * kMsPerDay;
}

QDate WallClock::date() const
{
    // The floored day count keeps values before the epoch on their own date: -1 ms gives
    // 1969-12-31.
    return QDate(1970, 1, 1).addDays(floorDiv(m_fieldMs, kMsPerDay));
}

QTime WallClock::time() const
{
    return QTime::fromMSecsSinceStartOfDay(int(msOfDay()));
}

std::optional<Instant> parseIsoInstant(std::string_view text)
{
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day))
        return std::nullopt;
    // The date and the time may be split by 'T', 't' or a space.
    if (!(expect(text, pos, 'T') || expect(text, pos, 't') || expect(text, pos, ' ')))
        return std::nullopt;
    if (!digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute))
        return std::nullopt;
    int millis = 0;
    // Seconds are optional; without them, second and millis stay 0.
    if (expect(text, pos, ':')) {
        if (!digits(text, pos, 2, second))
            return std::nullopt;
        if (expect(text, pos, '.') || expect(text, pos, ',')) {
            int count = 0;
            // Every fraction digit is consumed, but only the first three are kept: ".12345" gives
            // 123.
            while (pos < text.size() && isDigit(text[pos])) {
                if (count < 3)
                    millis = millis * 10 + (text[pos] - '0');
                ++count;
                ++pos;
            }
            if (count == 0)
                return std::nullopt;
            // Short fractions are scaled up to milliseconds: ".5" gives 500.
            for (int i = count; i < 3; ++i)
                millis *= 10;
        }
    }
    // QDate::isValid refuses dates such as February 30 and year 0000; a second of 60 is refused.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::int64_t offsetMinutes = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!digits(text, pos, 2, oh))
            return std::nullopt;
        if (expect(text, pos, ':')) {
            if (!digits(text, pos, 2, om))
                return std::nullopt;
        } else if (pos < text.size()) {
            if (!digits(text, pos, 2, om))
                return std::nullopt;
        }
        if (oh > 23 || om > 59)
            return std::nullopt;
        // 12:00+02:00 gives 120 minutes, and the instant becomes 10:00Z.
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (pos != text.size())
        return std::nullopt;

    const WallClock fields = WallClock::fromFields(year, month, day, hour, minute, second, millis);
    const Instant instant{fields.fieldMs() - offsetMinutes * 60'000};
    // An offset can move the instant out of the years 0001 to 9999, which have
    // no four-digit form to write it back in.
    if (instant.ms < daysFromCivil(1, 1, 1) * kMsPerDay || instant.ms >= daysFromCivil(10000, 1, 1) * kMsPerDay)
        return std::nullopt;
    return instant;
}

std::optional<Instant> parseIsoInstant(const QString &text)
{
    // In UTF-8 a non-ASCII character becomes bytes that are never ASCII digits or separators, so
    // the text is refused.
    const QByteArray utf8 = text.toUtf8();
    return parseIsoInstant(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::string isoMs(Instant t)
{
    // The instant's milliseconds are read directly as UTC fields.
    const WallClock f = WallClock::fromFieldMs(t.ms);
    const QDate d = f.date();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(), f.hour(),
                  f.minute(), f.second(), f.millisecond());
    return buf;
}

QString isoMsQ(Instant t)
{
    return QString::fromStdString(isoMs(t));
}

std::string isoMsText(std::int64_t ms)
{
    return isoMs(Instant::fromMs(ms));
}

} // namespace corvane
