#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

inline constexpr std::int64_t kMsPerDay = 86'400'000;

// A point in time: milliseconds since the Unix epoch, UTC.
struct Instant {
    std::int64_t ms = 0;

    static constexpr Instant fromMs(std::int64_t ms) { return Instant{ms}; }
    static Instant fromQDateTime(const QDateTime &dt) { return Instant{dt.toMSecsSinceEpoch()}; }
    QDateTime toQDateTime() const { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

    constexpr Instant addMs(std::int64_t d) const { return Instant{ms + d}; }
    constexpr Instant addSecs(std::int64_t s) const { return Instant{ms + s * 1000}; }
    // Whole seconds from this instant to `later` (truncated towards zero).
    constexpr std::int64_t secsTo(Instant later) const { return (later.ms - ms) / 1000; }

    friend constexpr auto operator<=>(Instant, Instant) = default;
};

// A calendar date and time of day with no zone attached. Held as the
// milliseconds the same fields would have in UTC, so arithmetic on it is plain
// calendar arithmetic with no daylight-saving jumps.
class WallClock {
public:
    constexpr WallClock() = default;

    static WallClock fromFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                int millisecond = 0);
    static WallClock fromDate(QDate date) { return fromDateTime(date, QTime(0, 0)); }
    static WallClock fromDateAndMinute(QDate date, int minuteOfDay) { return fromDate(date).addMinutes(minuteOfDay); }
    // The fields of a QDateTime as shown in its own zone.
    static WallClock fromQDateTimeFields(const QDateTime &dt) { return fromDateTime(dt.date(), dt.time()); }
    static WallClock fromDateTime(QDate date, QTime time);
    static constexpr WallClock fromFieldMs(std::int64_t ms) { return WallClock(ms); }

    QDate date() const;
    QTime time() const;
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int hour() const { return int(msOfDay() / 3'600'000); }
    int minute() const { return int(msOfDay() / 60'000 % 60); }
    int second() const { return int(msOfDay() / 1000 % 60); }
    int millisecond() const { return int(msOfDay() % 1000); }
    // Monday = 1 ... Sunday = 7.
    int dayOfWeek() const { return date().dayOfWeek(); }
    int minuteOfDay() const { return int(msOfDay() / 60'000); }
    std::int64_t msOfDay() const;

    WallClock startOfDay() const { return WallClock(m_fieldMs - msOfDay()); }
    WallClock addDays(int days) const { return fromDateTime(date().addDays(days), time()); }
    constexpr WallClock addMinutes(std::int64_t m) const { return WallClock(m_fieldMs + m * 60'000); }
    constexpr WallClock addSecs(std::int64_t s) const { return WallClock(m_fieldMs + s * 1000); }
    constexpr WallClock addMs(std::int64_t d) const { return WallClock(m_fieldMs + d); }
    constexpr std::int64_t msTo(WallClock later) const { return later.m_fieldMs - m_fieldMs; }
    constexpr std::int64_t fieldMs() const { return m_fieldMs; }

    // The same fields as a QDateTime in UTC (for formatters that are fed fields as UTC).
    QDateTime asUtcFields() const { return QDateTime::fromMSecsSinceEpoch(m_fieldMs, Qt::UTC); }

    friend constexpr auto operator<=>(WallClock, WallClock) = default;

private:
    constexpr explicit WallClock(std::int64_t ms) : m_fieldMs(ms) {}
    std::int64_t m_fieldMs = 0;
};

// The wall-clock end typed as a time of day on the start's date: `endOnDate`
// when after `start`, else the same time a day later.
inline WallClock endAfter(WallClock start, WallClock endOnDate)
{
    return endOnDate > start ? endOnDate : endOnDate.addDays(1);
}

// Strict ISO-8601 instant reader: "YYYY-MM-DDTHH:MM[:SS[.fraction]]" followed by
// "Z" or an offset (+HH:MM, +HHMM, +HH). Text without a zone is refused.
// Fractions below the millisecond are floored.
std::optional<Instant> parseIsoInstant(std::string_view text);
std::optional<Instant> parseIsoInstant(const QString &text);

// UTC ISO-8601 text with exactly three decimals and "Z": 2024-03-04T20:30:00.000Z.
std::string isoMs(Instant t);
// isoMs of the instant `ms` milliseconds after the epoch.
std::string isoMsText(std::int64_t ms);
// Milliseconds since the epoch of an instant.
inline std::int64_t msOf(Instant t)
{
    return t.ms;
}
QString isoMsQ(Instant t);

} // namespace corvane
