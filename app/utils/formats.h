#pragma once

#include "utils/time_types.h"
#include "utils/user_time.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

// Display formats of dates, times, durations and money. Functions that take an
// Instant convert it to user time first; a WallClock is taken unchanged.

// n as decimal text padded on the left with "0" to two characters.
QString two(int n);

// "HH:mm" when use24HourFormat(), else "h:mm a" (09:05 or 9:05 AM).
QString formatTimeOfDay(Instant t);
QString formatTimeOfDay(WallClock t);
// formatTimeOfDay of 1 January 2000 at that hour and minute.
QString formatClockTime(int hour, int minute);
// "09:00 – 10:30", or the start alone when there is no end.
QString formatTimeRange(Instant start, std::optional<Instant> end);
QString formatTimeRange(WallClock start, std::optional<WallClock> end);
// "5 Mar, 14:30".
QString formatDateTimeShort(Instant t);
QString formatDateTimeShort(WallClock t);

// These read the value's own calendar fields, with no conversion; an instant
// must be turned into a wall-clock value (toUserTime) by the caller.
// "5 Mar 2024".
QString formatDateShort(WallClock d);
// "Today", "Yesterday" (against the date of userNow()), else "Tuesday, 5 March".
QString formatDayHeader(WallClock d);
// "TODAY", "YESTERDAY", else "TUE, 5 MAR".
QString formatDayHeaderCaps(WallClock d);

// The value's own calendar fields in an LDML pattern given by a screen ("d MMM",
// "EEE d MMM"), with English names.
QString formatDatePattern(const char16_t *pattern, WallClock d);

// "09:00" when use24HourFormat(), else "9 AM".
QString formatHourLabel(int hour);

// Whole minutes (rounded half away from zero, negative as 0): "45m", "1h 05m".
QString formatDurationHm(std::int64_t seconds);
// "2h", "-1h", "1h 30m".
QString formatHoursAmount(double hours);
// "0:04:09", "27:00:00"; negative counts as 0.
QString formatClock(std::int64_t seconds);

// "£1,250", "£1,250.50", "SEK 12": whole cents, two decimals only when there are cents.
QString formatCurrency(const QString &code, double amount);
// formatCurrency without a trailing ".00".
QString formatMoneyCompact(const QString &code, double amount);

// "1 <ONE>" for exactly one, else the number and " <MANY>": "3 PROJECTS".
QString countText(qsizetype count, const QString &one, const QString &many);

// The trimmed text, or none when blank.
std::optional<QString> trimmedOrNone(const QString &text);

} // namespace corvane
