#pragma once

#include "utils/clock.h"
#include "utils/time_types.h"

#include <QString>
#include <QTimeZone>

namespace corvane {

// The signed-in user's time zone and the conversions between instants and
// wall-clock values in it. The zone is process-wide state; it reads as
// "Europe/London" until setUserTimeZone is called.

// Selects the zone with the given IANA name; an empty name or one the zone
// database does not hold selects "Europe/London".
void setUserTimeZone(const QString &ianaName);
QTimeZone userTimeZone();

// The wall-clock value of `t` in the user zone, to the millisecond.
WallClock toUserTime(Instant t);
// `localTime` is first read as the computer's own local time, then converted.
WallClock toUserTime(WallClock localTime);

// The instant at which the user zone shows `t`. A time in a daylight-saving gap
// is read with the offset in force before the gap (so it moves forward by the
// gap's length); a time that occurs twice (a fall-back hour) gives the earlier
// instant. A wall-clock value carries no offset, so inside a fall-back hour
// fromUserTime(toUserTime(t)) may not give t back: callers that show an instant
// for editing keep the original instant when the user did not change it.
Instant fromUserTime(WallClock t);
inline Instant fromUserTime(Instant t)
{
    return t;
}

// toUserTime of the current time, read from the user-time clock.
WallClock userNow();
// The current instant, read from the same clock.
Instant currentInstant();
// The clock userNow reads; an empty clock restores the system clock.
void setUserTimeClock(Clock clock);
// A clock that reads the one userNow reads, for views that take a clock.
Clock userTimeClock();
// toUserTime of the clock's instant.
WallClock userNowBy(const Clock &clock);

// Wall-clock midnight of t's date (an instant is converted to user time first).
WallClock startOfDay(Instant t);
WallClock startOfDay(WallClock t);
// Wall-clock midnight of the Monday of t's week; a Sunday belongs to the week
// that began six days earlier.
WallClock startOfWeek(Instant t);
WallClock startOfWeek(WallClock t);

// Times are shown in 24-hour form. Written by the session from the user's time format.
bool use24HourFormat();
void setUse24HourFormat(bool on);

} // namespace corvane
