// The user-time formats over any instant a service text can give and any
// zone name: no crash, no empty text, and conversions that stay consistent.
// Durations and money amounts from the service go through their formats too.

#include "fuzz_support.h"

#include "utils/formats.h"
#include "utils/user_time.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstring>

using namespace corvane;
using namespace corvane::fuzz;

namespace {

// The instants an ISO-8601 text can give: years 0001 to 9999 in UTC.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kFirst = -62'135'596'800'000;
constexpr std::int64_t kLast = 253'402'300'799'999;

// Folds any 64-bit value onto the ISO range by reading it as unsigned and taking the remainder.
// Every raw value lands in kFirst..kLast inclusive: raw 0 gives kFirst, raw span - 1 gives kLast,
// and a negative raw becomes a large unsigned value before the remainder.
Instant instantFrom(std::int64_t raw)
{
    // The +1 makes kLast itself reachable. The difference fits in int64 because both bounds lie
    // far inside its range.
    const std::uint64_t span = std::uint64_t(kLast - kFirst) + 1;
    return Instant::fromMs(kFirst + std::int64_t(std::uint64_t(raw) % span));
}

// Read once and reused for every input, so the same index picks the same zone on every run.
const QList<QByteArray> &zoneIds()
{
    static const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    return ids;
}

void nonEmpty(const QString &text, const char *rule)
{
    require(!text.isEmpty(), rule);
}

// Depends on the zone and hour format set by the caller, so it must run after setUse24HourFormat
// and setUserTimeZone.
void formatInstant(Instant t)
{
    static const QRegularExpression hm24(QStringLiteral("^[0-9]{2}:[0-9]{2}$"));
    const QString time = formatTimeOfDay(t);
    nonEmpty(time, "a time of day is shown");
    // The HH:mm shape is required only in 24-hour mode; a 12-hour time's layout is left unchecked.
    if (use24HourFormat())
        require(hm24.match(time).hasMatch(), "a 24-hour time reads HH:mm");
    nonEmpty(formatDateTimeShort(t), "a short date and time is shown");
    // A 90-minute range: 90 * 60'000 = 5'400'000 ms after t.
    nonEmpty(formatTimeRange(t, t.addMs(90 * 60'000)), "a time range is shown");
    nonEmpty(formatTimeRange(t, std::nullopt), "an open time range is shown");

    const WallClock wall = toUserTime(t);
    nonEmpty(formatDateShort(wall), "a short date is shown");
    nonEmpty(formatDayHeader(wall), "a day header is shown");
    nonEmpty(formatDayHeaderCaps(wall), "a capitalised day header is shown");

    // Only a daylight-saving change moves a round trip, and never by more than a day.
    const Instant back = fromUserTime(wall);
    // Two one-sided differences instead of an absolute value. Neither can overflow, since both
    // instants lie within the ISO range.
    require(back.ms - t.ms <= kDay && t.ms - back.ms <= kDay, "a round trip through user time stays near");
    const WallClock day = startOfDay(t);
    // The wall time must be on or after the day's start and strictly before the next day's start.
    require(day <= wall && wall.msTo(day.addDays(1)) > 0, "the start of the day is on the day");
    const WallClock week = startOfWeek(t);
    // The week's start may not fall after the start of the instant's own day.
    require(week.dayOfWeek() == 1 && week <= day, "a week starts on the Monday before");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Missing bytes read as zero, so a short or empty input still gives every selector a value.
    Input input(data, size);
    const std::uint8_t flags = input.byte();
    // Two bytes form a 16-bit index, which is then reduced modulo the zone count.
    const std::uint16_t zoneIndex = std::uint16_t(input.byte() << 8 | input.byte());
    const Instant t = instantFrom(input.int64());
    const std::int64_t seconds = input.int64();
    double amount = 0;
    const std::int64_t amountBits = input.int64();
    // The eight bytes are reinterpreted as a double, so NaN and infinities occur; they are
    // filtered out before the amount formats.
    std::memcpy(&amount, &amountBits, sizeof amount);
    const std::string_view rest = input.rest();

    setUse24HourFormat(flags & 1);
    if (flags & 2)
        setUserTimeZone(text(rest));
    else
        setUserTimeZone(QString::fromLatin1(zoneIds().at(zoneIndex % zoneIds().size())));
    require(userTimeZone().isValid(), "the user zone is always a zone");

    formatInstant(t);
    nonEmpty(formatDurationHm(seconds), "a duration is shown");
    nonEmpty(formatClock(seconds), "a clock is shown");
    // The unsigned remainder keeps the hour in 0..23, even for a negative seconds value.
    nonEmpty(formatHourLabel(int(std::uint64_t(seconds) % 24)), "an hour label is shown");
    if (std::isfinite(amount)) {
        nonEmpty(formatHoursAmount(amount), "an hours amount is shown");
        // Either a fixed valid code or the first three or fewer bytes of the tail as text, which
        // may be empty.
        const QString code = flags & 4 ? QStringLiteral("GBP") : text(rest.substr(0, 3));
        nonEmpty(formatCurrency(code, amount), "money is shown");
        nonEmpty(formatMoneyCompact(code, amount), "compact money is shown");
    }
    return 0;
}
