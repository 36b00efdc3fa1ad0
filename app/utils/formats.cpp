/*
 * Builds display text for dates, times, durations, money and counts. Each date or time pattern
 * goes through one shared, lazily filled cache of ICU formatters held by patterns(), so the same
 * pattern text always reuses one formatter under a lock. Numbers are built by hand instead:
 * roundHalfAway turns doubles into bounded integers, groupThousands adds commas and two pads to
 * two digits. Each Instant overload converts with toUserTime and then calls its WallClock
 * overload, so both forms give the same text for the same wall-clock fields.
 */
#include "utils/formats.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QHash>

#include <map>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// ICU date formatters in "en_US", zoned to GMT, fed wall-clock fields as if UTC.
// Each pattern's formatter is built on first use and kept; ICU formatters are
// not safe for concurrent use, so formatting holds the lock.
class Patterns {
public:
    // The lock spans both the cache look-up and the formatting, because the cached formatter is
    // shared and ICU formatters are not safe for concurrent use. The wall-clock fields go in as
    // milliseconds read as UTC, and the formatter is zoned to GMT, so the fields come out
    // unchanged.
    QString format(const char16_t *pattern, WallClock t)
    {
        std::lock_guard lock(m_mutex);
        icu::SimpleDateFormat &f = formatter(pattern);
        icu::UnicodeString out;
        f.format(static_cast<UDate>(t.fieldMs()), out);
        // UnicodeString holds UTF-16 like QChar, so its buffer is copied directly using its
        // explicit length, with no terminator needed.
        return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    }

private:
    icu::SimpleDateFormat &formatter(const char16_t *pattern)
    {
        // The key is the pattern's text, not its pointer, so two literals with the same text share
        // one formatter.
        const QString key = QString::fromUtf16(pattern);
        auto it = m_formatters.find(key);
        if (it != m_formatters.end())
            return *it->second;
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale("en_US"), status);
        // A pattern ICU rejects stops the program here instead of producing text.
        if (U_FAILURE(status))
            qFatal("ICU date pattern rejected: %s", u_errorName(status));
        // GMT makes the formatter add no offset, which keeps the as-UTC fields intact.
        f->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        // The unique_ptr keeps each formatter at a fixed address, so the returned reference stays
        // valid as later patterns are added.
        return *m_formatters.emplace(key, std::move(f)).first->second;
    }

    std::mutex m_mutex;
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> m_formatters;
};

Patterns &patterns()
{
    static Patterns p;
    return p;
}

// Rounds half away from zero; values that are not finite count as 0.
std::int64_t roundHalfAway(double x)
{
    if (!std::isfinite(x))
        return 0;
    // 9e18 lies below the int64 maximum of about 9.22e18, so the cast below is always defined;
    // 1e19 gives 9000000000000000000.
    constexpr double limit = 9.0e18;
    if (x >= limit)
        return std::int64_t(limit);
    if (x <= -limit)
        return -std::int64_t(limit);
    return std::int64_t(std::round(x));
}

// For 1234567 the digits are "1234567": i=4 gives "1234,567", i=1 gives "1,234,567", then i=-2
// ends the loop. "123" starts at i=0 and gets no comma.
QString groupThousands(std::uint64_t n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

QString currencySymbol(const QString &code)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("USD"), QStringLiteral("$")},   {QStringLiteral("GBP"), QStringLiteral("£")},
        {QStringLiteral("EUR"), QStringLiteral("€")},   {QStringLiteral("JPY"), QStringLiteral("¥")},
        {QStringLiteral("CNY"), QStringLiteral("¥")},   {QStringLiteral("INR"), QStringLiteral("₹")},
        {QStringLiteral("AUD"), QStringLiteral("A$")},  {QStringLiteral("CAD"), QStringLiteral("C$")},
        {QStringLiteral("NZD"), QStringLiteral("NZ$")}, {QStringLiteral("CHF"), QStringLiteral("CHF ")},
    };
    const auto it = symbols.constFind(code);
    // An unlisted code becomes its own prefix plus a space, so "SEK" gives "SEK 12".
    return it != symbols.constEnd() ? *it : code + QLatin1Char(' ');
}

} // namespace

QString two(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString formatTimeOfDay(Instant t)
{
    return formatTimeOfDay(toUserTime(t));
}

QString formatTimeOfDay(WallClock t)
{
    return patterns().format(use24HourFormat() ? u"HH:mm" : u"h:mm a", t);
}

QString formatClockTime(int hour, int minute)
{
    // The fixed date only gives the formatter a day; only the hour and minute appear in the text.
    return formatTimeOfDay(WallClock::fromFields(2000, 1, 1, hour, minute));
}

QString formatTimeRange(Instant start, std::optional<Instant> end)
{
    return formatTimeRange(toUserTime(start), end ? std::optional(toUserTime(*end)) : std::nullopt);
}

QString formatTimeRange(WallClock start, std::optional<WallClock> end)
{
    QString text = formatTimeOfDay(start);
    if (end)
        text += QStringLiteral(" – ") + formatTimeOfDay(*end);
    return text;
}

QString formatDateTimeShort(Instant t)
{
    return formatDateTimeShort(toUserTime(t));
}

QString formatDateTimeShort(WallClock t)
{
    return patterns().format(u"d MMM", t) + QStringLiteral(", ") + formatTimeOfDay(t);
}

QString formatDatePattern(const char16_t *pattern, WallClock d)
{
    return patterns().format(pattern, d);
}

QString formatDateShort(WallClock d)
{
    return patterns().format(u"d MMM yyyy", d);
}

QString formatDayHeader(WallClock d)
{
    const QDate today = userNow().date();
    const QDate date = d.date();
    if (date == today)
        return QStringLiteral("Today");
    if (date == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return patterns().format(u"EEEE, d MMMM", d);
}

QString formatDayHeaderCaps(WallClock d)
{
    const QString header = formatDayHeader(d);
    // Today and Yesterday are upper-cased as they are; any other day uses a shorter pattern
    // instead of upper-casing the long header.
    if (header == QLatin1String("Today") || header == QLatin1String("Yesterday"))
        return header.toUpper();
    return patterns().format(u"EEE, d MMM", d).toUpper();
}

QString formatHourLabel(int hour)
{
    // The 24-hour label is built without ICU: 9 gives "09:00".
    if (use24HourFormat())
        return two(hour) + QStringLiteral(":00");
    return patterns().format(u"h a", WallClock::fromFields(2000, 1, 1, hour));
}

namespace {

// Whole minutes as "45m" or "1h 05m"; negative counts as 0.
QString minutesHm(std::int64_t minutes)
{
    // 65 gives h=1 and r=5, so the text is "1h 05m"; 45 gives "45m".
    const std::int64_t m = minutes < 0 ? 0 : minutes;
    const std::int64_t h = m / 60;
    const int r = int(m % 60);
    if (h == 0)
        return QString::number(r) + QLatin1Char('m');
    return QString::number(h) + QStringLiteral("h ") + two(r) + QLatin1Char('m');
}

} // namespace

QString formatDurationHm(std::int64_t seconds)
{
    // Rounded without adding first, so the largest counts do not overflow.
    const std::int64_t s = seconds < 0 ? 0 : seconds;
    // 89 seconds gives 1 + 0 = 1 minute, and 90 seconds gives 1 + 1 = 2 minutes, since 30 leftover
    // seconds round up.
    return minutesHm(s / 60 + (s % 60 >= 30 ? 1 : 0));
}

QString formatHoursAmount(double hours)
{
    // 1.5 gives 90 minutes, so "1h 30m"; 2 gives 120, so "2h"; -1 gives -60, whose remainder is 0,
    // so "-1h".
    const std::int64_t m = roundHalfAway(hours * 60);
    if (m % 60 == 0)
        return QString::number(m / 60) + QLatin1Char('h');
    return minutesHm(m);
}

QString formatClock(std::int64_t seconds)
{
    const std::int64_t s = seconds < 0 ? 0 : seconds;
    // Hours do not wrap: 249 gives "0:04:09" and 97200 gives "27:00:00".
    return QString::number(s / 3600) + QLatin1Char(':') + two(int(s / 60 % 60)) + QLatin1Char(':') + two(int(s % 60));
}

QString formatCurrency(const QString &code, double amount)
{
    // 1250.5 with "GBP" gives 125050 cents: the symbol "£", the whole part "1,250" from 1250, then
    // ".50". -3 with "USD" gives -300, so "-$3".
    const std::int64_t cents = roundHalfAway(amount * 100);
    // The magnitude is taken in unsigned arithmetic so negating never overflows a signed value.
    const std::uint64_t magnitude = cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    text += currencySymbol(code) + groupThousands(magnitude / 100);
    if (magnitude % 100 != 0)
        text += QLatin1Char('.') + two(int(magnitude % 100));
    return text;
}

QString formatMoneyCompact(const QString &code, double amount)
{
    QString text = formatCurrency(code, amount);
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    return text;
}

QString countText(qsizetype count, const QString &one, const QString &many)
{
    // Only exactly one takes the singular, so zero reads "0 PROJECTS".
    if (count == 1)
        return QStringLiteral("1 ") + one;
    return QString::number(count) + QLatin1Char(' ') + many;
}

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace corvane
