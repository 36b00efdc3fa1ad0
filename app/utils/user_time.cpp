#include "utils/user_time.h"

#include <QByteArray>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace corvane {

namespace {

struct UserTimeState {
    std::mutex mutex;
    std::optional<QTimeZone> zone;
    Clock clock;
};

UserTimeState &state()
{
    static UserTimeState s;
    return s;
}

std::atomic<bool> twentyFourHour{true};

// Changes with each setUserTimeZone, so that no thread keeps an offset of the old zone.
std::atomic<std::uint64_t> zoneGeneration{0};

QTimeZone london()
{
    return QTimeZone(QByteArrayLiteral("Europe/London"));
}

// Whether the zone database holds `id`. Qt 6.4 lists only the canonical ids of
// zone.tab, so the links the database also holds (Asia/Calcutta, Etc/UTC,
// US/Eastern) are checked against ICU's copy of the same database.
bool isKnownZoneId(const QByteArray &id)
{
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    UBool isSystemId = false;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(icu::StringPiece(id.constData(), int32_t(id.size()))),
                                  canonical, isSystemId, status);
    return U_SUCCESS(status) && isSystemId;
}

// QTimeZone("") is the computer's own zone, and QTimeZone also accepts POSIX
// rules and files such as "localtime", so the name is checked first.
std::optional<QTimeZone> zoneNamed(const QString &ianaName)
{
    const QByteArray id = ianaName.toUtf8();
    if (id.isEmpty() || !isKnownZoneId(id))
        return std::nullopt;
    QTimeZone zone(id);
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

// Offset from UTC in milliseconds at an instant.
using OffsetAt = std::function<std::int64_t(std::int64_t utcMs)>;

// The instant at which a zone shows the wall-clock fields `fieldMs`. Offsets
// are taken a day either side, which brackets every transition the fields can
// fall on; a gap is read with the earlier offset, an overlap gives the earlier
// instant.
std::int64_t resolveWallClock(std::int64_t fieldMs, const OffsetAt &offsetAt)
{
    const std::int64_t before = offsetAt(fieldMs - kMsPerDay);
    const std::int64_t after = offsetAt(fieldMs + kMsPerDay);
    const std::int64_t withBefore = fieldMs - before;
    const std::int64_t withAfter = fieldMs - after;
    const bool beforeFits = withBefore + offsetAt(withBefore) == fieldMs;
    const bool afterFits = withAfter + offsetAt(withAfter) == fieldMs;
    if (beforeFits && afterFits)
        return std::min(withBefore, withAfter);
    if (afterFits)
        return withAfter;
    if (beforeFits)
        return withBefore;
    // Inside a gap: move forward by the gap's length.
    return withBefore;
}

std::int64_t localOffsetMs(std::int64_t utcMs)
{
    return std::int64_t(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

} // namespace

void setUserTimeZone(const QString &ianaName)
{
    // Qt reads the system zone database on demand; there is nothing to load first.
    std::optional<QTimeZone> zone = zoneNamed(ianaName);
    if (!zone)
        zone = london();
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.zone = std::move(zone);
    zoneGeneration.fetch_add(1, std::memory_order_release);
}

QTimeZone userTimeZone()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.zone)
        s.zone = london();
    return *s.zone;
}

namespace {

// The user's zone's offset at an instant. Lists convert thousands of instants
// that mostly share an offset, so each thread keeps the span between the zone's
// transitions (at most a quarter of a year either side) that it last looked at.
std::int64_t userOffsetMs(std::int64_t utcMs)
{
    struct Span {
        std::uint64_t generation = ~std::uint64_t(0);
        std::int64_t from = 0;
        std::int64_t to = 0;
        std::int64_t offset = 0;
    };
    thread_local Span span;
    const std::uint64_t generation = zoneGeneration.load(std::memory_order_acquire);
    if (span.generation == generation && utcMs >= span.from && utcMs < span.to)
        return span.offset;
    constexpr std::int64_t reach = 92 * kMsPerDay;
    const QTimeZone zone = userTimeZone();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    Span found{generation, utcMs - reach, utcMs + reach, std::int64_t(zone.offsetFromUtc(at)) * 1000};
    if (zone.hasTransitions()) {
        // The last transition at or before the instant, and the first after it.
        const QTimeZone::OffsetData previous = zone.previousTransition(at.addMSecs(1));
        const QTimeZone::OffsetData next = zone.nextTransition(at);
        if (previous.atUtc.isValid())
            found.from = std::max<std::int64_t>(found.from, previous.atUtc.toMSecsSinceEpoch());
        if (next.atUtc.isValid())
            found.to = std::min<std::int64_t>(found.to, next.atUtc.toMSecsSinceEpoch());
    }
    span = found;
    return span.offset;
}

} // namespace

WallClock toUserTime(Instant t)
{
    return WallClock::fromFieldMs(t.ms + userOffsetMs(t.ms));
}

WallClock toUserTime(WallClock localTime)
{
    return toUserTime(Instant{resolveWallClock(localTime.fieldMs(), &localOffsetMs)});
}

Instant fromUserTime(WallClock t)
{
    return Instant{resolveWallClock(t.fieldMs(), &userOffsetMs)};
}

Instant currentInstant()
{
    Clock clock;
    {
        auto &s = state();
        std::lock_guard lock(s.mutex);
        clock = s.clock;
    }
    return Instant{clock ? clock() : systemNowMs()};
}

WallClock userNow()
{
    return toUserTime(currentInstant());
}

Clock userTimeClock()
{
    return [] { return currentInstant().ms; };
}

WallClock userNowBy(const Clock &clock)
{
    return toUserTime(Instant::fromMs(clock()));
}

void setUserTimeClock(Clock clock)
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

WallClock startOfDay(Instant t)
{
    return startOfDay(toUserTime(t));
}

WallClock startOfDay(WallClock t)
{
    return t.startOfDay();
}

WallClock startOfWeek(Instant t)
{
    return startOfWeek(toUserTime(t));
}

WallClock startOfWeek(WallClock t)
{
    return WallClock::fromDate(t.date().addDays(-(t.dayOfWeek() - 1)));
}

bool use24HourFormat()
{
    return twentyFourHour.load(std::memory_order_relaxed);
}

void setUse24HourFormat(bool on)
{
    twentyFourHour.store(on, std::memory_order_relaxed);
}

} // namespace corvane
