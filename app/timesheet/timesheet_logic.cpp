/*
 * Implements the timesheet rules: week and day arithmetic on user-time dates, entry times and real
 * elapsed durations, id remapping, and turning a value typed into a grid cell into the edit it
 * asks for. planCellEdit is the main path. It parses the text through parseDurationInput,
 * minutesOf and the four anchored patterns, then picks delete, resize, create, listing or no
 * change, using nextFreeStart, afterElapsed and findOverlaps. Typed durations are capped at 1440
 * minutes.
 */
#include "timesheet/timesheet_logic.h"

#include "utils/formats.h"
#include "utils/user_time.h"

#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

namespace corvane {

namespace {

constexpr std::int64_t kMaxCellMinutes = 1440;

// A date pattern in "en_US", the wall-clock fields fed as if UTC.
QString formatDate(const char16_t *pattern, WallClock t)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), icu::Locale("en_US"), status);
    if (U_FAILURE(status))
        return {};
    // GMT keeps the fed field values exactly as given; any other zone would shift them.
    f.adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString out;
    f.format(static_cast<UDate>(t.fieldMs()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// A run of ASCII digits as a number no greater than `limit`; none when it is
// larger (however many digits it has).
std::optional<std::int64_t> digitsUpTo(const QString &digits, std::int64_t limit)
{
    // The check runs after each digit, so very long runs stop early and never overflow. Empty text
    // gives 0, which lets ".5" parse with no whole hours.
    std::int64_t v = 0;
    for (QChar c : digits) {
        v = v * 10 + (c.unicode() - u'0');
        if (v > limit)
            return std::nullopt;
    }
    return v;
}

// Pattern 2: whole hours and an optional fraction, times 60, rounded half
// away from zero in exact decimal arithmetic (1.025 h is 61.5 min, so 62).
std::optional<std::int64_t> decimalHoursToMinutes(const QString &number)
{
    const qsizetype dot = number.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? number : number.left(dot);
    const QString fraction = dot < 0 ? QString() : number.mid(dot + 1);

    // The limit of 25 lets anything over 24 hours through to the caller's 1440-minute cap while
    // keeping the multiplication small.
    const auto hours = digitsUpTo(whole, kMaxCellMinutes / 60 + 1);
    if (!hours)
        return std::nullopt;

    // 60 × 0.d1d2…dk by long multiplication from the last digit: the carry
    // out is the whole minutes, the first remaining digit decides the rounding.
    int carry = 0;
    int firstFractionDigit = 0;
    // Trace for "1.025": digit 5 gives 300 (carry 30); digit 2 gives 150 (carry 15); digit 0 gives
    // 15 (carry 1, first digit 5). The result is 60 + 1 + 1 = 62. The carry never exceeds 59, so
    // long fractions cannot overflow.
    for (qsizetype i = fraction.size() - 1; i >= 0; --i) {
        const int v = (fraction[i].unicode() - u'0') * 60 + carry;
        firstFractionDigit = v % 10;
        carry = v / 10;
    }
    return *hours * 60 + carry + (firstFractionDigit >= 5 ? 1 : 0);
}

// The whole text must match. \d stays ASCII; \s is white space as trimmed()
// sees it (ASCII white space, NEL and the Unicode separators such as the
// no-break space), not only ASCII white space.
QRegularExpression anchored(QString pattern)
{
    // Only the literal \s in the pattern text is replaced; anchoredPattern then makes the whole
    // text match.
    pattern.replace(QStringLiteral(R"(\s)"), QStringLiteral(R"([\s\x{85}\p{Z}])"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

const QRegularExpression &pattern(int n)
{
    // Built once on first use. The order matters in minutesOf: a bare "90" matches pattern 1 and
    // means 90 hours (later rejected by the cap), not 90 minutes.
    static const QRegularExpression patterns[] = {
        anchored(QStringLiteral(R"((\d+):([0-5]\d))")),
        anchored(QStringLiteral(R"((\d*\.?\d+)\s*(h|hr|hrs|hour|hours)?)")),
        anchored(QStringLiteral(R"((\d+)\s*(m|min|mins|minute|minutes))")),
        anchored(QStringLiteral(R"((\d+)\s*(?:h|hr|hrs|hour|hours)\s*(\d+)\s*(?:m|min|mins|minute|minutes)?)")),
    };
    return patterns[n];
}

std::optional<std::int64_t> minutesOf(const QString &text)
{
    if (const auto m = pattern(0).match(text); m.hasMatch()) {
        const auto hours = digitsUpTo(m.captured(1), kMaxCellMinutes);
        if (!hours)
            return std::nullopt;
        // The regex limits the minutes to 00–59, so toInt needs no check here: "1:30" gives 90.
        return *hours * 60 + m.captured(2).toInt();
    }
    if (const auto m = pattern(1).match(text); m.hasMatch())
        return decimalHoursToMinutes(m.captured(1));
    if (const auto m = pattern(2).match(text); m.hasMatch())
        return digitsUpTo(m.captured(1), kMaxCellMinutes + 1);
    if (const auto m = pattern(3).match(text); m.hasMatch()) {
        const auto hours = digitsUpTo(m.captured(1), kMaxCellMinutes);
        // "1h 30m" gives 90 and "2 hours 15 minutes" gives 135; more than 59 minutes after the
        // hours, as in "1h 75", gives none.
        const auto minutes = digitsUpTo(m.captured(2), 59);
        if (!hours || !minutes)
            return std::nullopt;
        return *hours * 60 + *minutes;
    }
    return std::nullopt;
}

// C++ division truncates toward zero, and the remainder has n's sign. 90 / 60 gives 2, 89 / 60
// gives 1, and -90 / 60 gives -2.
std::int64_t divRoundHalfAway(std::int64_t n, std::int64_t d)
{
    const std::int64_t q = n / d;
    const std::int64_t r = n % d;
    if (2 * (r < 0 ? -r : r) >= d)
        return n < 0 ? q - 1 : q + 1;
    return q;
}

} // namespace

WallClock weekStartFor(WallClock t)
{
    return WallClock::fromDate(t.date().addDays(1 - t.dayOfWeek()));
}

WallClock weekStartFor(Instant t)
{
    return weekStartFor(toUserTime(t));
}

WallClock addWeeks(WallClock d, int n)
{
    // The multiplication is done in 64 bits, so a large n cannot overflow int.
    return WallClock::fromDate(d.date().addDays(7 * std::int64_t(n)));
}

WallClock addDays(WallClock d, int n)
{
    return WallClock::fromDate(d.date().addDays(n));
}

std::array<WallClock, 7> weekDays(WallClock monday)
{
    std::array<WallClock, 7> days;
    for (int i = 0; i < 7; ++i)
        days[std::size_t(i)] = addDays(monday, i);
    return days;
}

QString formatWeekLabel(WallClock monday)
{
    const WallClock sunday = addDays(monday, 6);
    if (monday.year() == sunday.year() && monday.month() == sunday.month())
        return QString::number(monday.day()) + QStringLiteral("–") + formatDate(u"d MMM yyyy", sunday);
    if (monday.year() == sunday.year())
        return formatDate(u"d MMM", monday) + QStringLiteral(" – ") + formatDate(u"d MMM yyyy", sunday);
    return formatDate(u"d MMM yyyy", monday) + QStringLiteral(" – ") + formatDate(u"d MMM yyyy", sunday);
}

WallClock entryStart(const TimeEntry &entry)
{
    return toUserTime(entry.startedAt);
}

WallClock entryEnd(const TimeEntry &entry, Instant now)
{
    return toUserTime(entry.endedAt.value_or(now));
}

bool isSameDay(WallClock a, WallClock b)
{
    return a.startOfDay() == b.startOfDay();
}

std::int64_t elapsedSeconds(const TimeEntry &entry, Instant now)
{
    // Measured between the stored instants, so a clock change inside the entry counts as real
    // time.
    return entry.startedAt.secsTo(entry.endedAt.value_or(now));
}

WallClock afterElapsed(WallClock start, std::chrono::minutes minutes)
{
    // Goes through an instant and back, so the minutes added are real time even when a clock
    // change lies between.
    return toUserTime(fromUserTime(start).addSecs(minutes.count() * 60));
}

std::vector<TimeEntry> entriesWithRunning(const std::vector<TimeEntry> &loaded, const std::optional<TimeEntry> &running)
{
    std::vector<TimeEntry> all = loaded;
    // Matching is by id only, so a loaded copy of the running entry wins over the separate running
    // value.
    if (running && std::none_of(loaded.begin(), loaded.end(), [&](const TimeEntry &e) { return e.id == running->id; }))
        all.push_back(*running);
    return all;
}

std::optional<EntryInstants> changedTimes(const TimeEntry &entry, WallClock start, WallClock end, Instant now)
{
    // Compared in user time. A kept side reuses the stored instant; a running entry's kept end is
    // now.
    const bool keepStart = start == entryStart(entry);
    const bool keepEnd = end == entryEnd(entry, now);
    if (keepStart && keepEnd)
        return std::nullopt;
    return EntryInstants{keepStart ? entry.startedAt : fromUserTime(start),
                         keepEnd ? entry.endedAt.value_or(now) : fromUserTime(end)};
}

RowKey RowKey::of(const TimeEntry &entry)
{
    RowKey key;
    key.projectId = entry.projectId;
    if (entry.task) {
        key.taskId = entry.task->id;
        key.taskName = entry.task->name;
    }
    return key;
}

std::size_t RowKey::hash() const
{
    std::size_t h = std::hash<std::int64_t>{}(projectId);
    // Task-less keys use a fixed value for the task part. taskName is left out, matching
    // operator==.
    const std::size_t t = taskId ? std::hash<std::int64_t>{}(*taskId) : std::size_t(0x51ed270b);
    return h ^ (t + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

std::int64_t CurrentIds::of(std::int64_t id) const
{
    const auto found = m_current.find(id);
    return found == m_current.end() ? id : found->second;
}

void CurrentIds::learn(std::int64_t localId, std::int64_t current)
{
    // Identity mappings are not stored, so knows() stays false for ids that never changed.
    if (current != localId)
        m_current[localId] = current;
}

RowKey CurrentIds::key(RowKey key) const
{
    key.projectId = of(key.projectId);
    if (key.taskId)
        key.taskId = of(*key.taskId);
    return key;
}

TimeEntry CurrentIds::entry(TimeEntry entry) const
{
    entry.projectId = of(entry.projectId);
    // The entry's own projectId and its embedded project's id are remapped separately. The project
    // is only edited when its id really changes.
    if (const std::int64_t projectId = of(entry.project->id); projectId != entry.project->id)
        entry.project.edit().id = projectId;
    if (entry.task)
        entry.task->id = of(entry.task->id);
    return entry;
}

WallClock nextFreeStart(WallClock day, const std::vector<TimeEntry> &entries, Instant now)
{
    std::optional<WallClock> latest;
    for (const TimeEntry &e : entries) {
        // Only entries starting on this date count; an entry from the day before that runs into it
        // is ignored.
        if (!isSameDay(entryStart(e), day))
            continue;
        const WallClock end = entryEnd(e, now);
        if (!latest || end > *latest)
            latest = end;
    }
    // The 09:00 default is 9 × 60 minutes after the date's 00:00.
    return latest ? *latest : day.startOfDay().addMinutes(9 * 60);
}

std::vector<TimeEntry> findOverlaps(WallClock start, WallClock end, const std::vector<TimeEntry> &entries, Instant now,
                                    std::optional<std::int64_t> ignoreId)
{
    std::vector<TimeEntry> found;
    for (const TimeEntry &e : entries) {
        if (ignoreId && e.id == *ignoreId)
            continue;
        // Half-open comparison: an entry ending exactly at `start` does not overlap. A running
        // entry reaches to now.
        if (entryStart(e) < end && entryEnd(e, now) > start)
            found.push_back(e);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt < b.startedAt; });
    return found;
}

QString formatCellDuration(std::chrono::milliseconds duration)
{
    // Truncating division: 29.9 seconds shows nothing.
    const std::int64_t seconds = duration.count() / 1000;
    if (seconds < 30)
        return {};
    return formatDurationHm(seconds);
}

std::optional<std::chrono::minutes> parseDurationInput(const QString &text)
{
    // Lowercasing makes units such as "H" or "Min" match; the comma becomes the decimal point.
    const QString t = text.trimmed().toLower().replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return std::chrono::minutes(0);
    const auto minutes = minutesOf(t);
    // "24" passes, but "24.1" is 1446 minutes and is rejected.
    if (!minutes || *minutes > kMaxCellMinutes)
        return std::nullopt;
    return std::chrono::minutes(*minutes);
}

CellEdit planCellEdit(const std::vector<TimeEntry> &entries, const std::vector<TimeEntry> &cellEntries, WallClock day,
                      const QString &text, Instant now, bool readOnly)
{
    // The order of checks matters. A completed project blocks everything, and a cell with two or
    // more entries always lists them, even when the text is invalid.
    if (readOnly)
        return ReadOnlyCell{};
    if (cellEntries.size() >= 2)
        return ShowCellEntries{cellEntries};
    const auto duration = parseDurationInput(text);
    if (!duration)
        return InvalidDuration{};
    const std::int64_t minutes = duration->count();
    if (cellEntries.empty()) {
        if (minutes == 0)
            return NoChange{};
        const WallClock start = nextFreeStart(day, entries, now);
        const WallClock end = afterElapsed(start, *duration);
        return CreateCellEntry{start, end, findOverlaps(start, end, entries, now)};
    }
    const TimeEntry &entry = cellEntries.front();
    // A running entry is never resized from the grid; its cell lists it instead.
    if (!entry.endedAt)
        return ShowCellEntries{cellEntries};
    if (minutes == 0)
        return DeleteCellEntry{entry};
    // The entry's real length is rounded to whole minutes. 89 min 30 s is 5370 s, which rounds to
    // 90, so typing "1:30" changes nothing.
    if (minutes == divRoundHalfAway(elapsedSeconds(entry, now), 60))
        return NoChange{};
    // From the stored start instant: its wall-clock value may occur twice.
    const WallClock start = entryStart(entry);
    const WallClock newEnd = toUserTime(entry.startedAt.addSecs(minutes * 60));
    return ResizeCellEntry{entry, newEnd, findOverlaps(start, newEnd, entries, now, entry.id)};
}

TimeEntryFields fieldsWithTimes(const TimeEntry &entry, EntryInstants times)
{
    // Only tag ids are carried over to the fields, not the tags themselves.
    std::vector<std::int64_t> tagIds;
    for (const Tag &t : entry.tags)
        tagIds.push_back(t.id);
    return TimeEntryFields{}
        .withDescription(entry.description)
        .withProjectId(entry.projectId)
        .withTagIds(std::move(tagIds))
        .withTaskId(entry.task ? std::optional(entry.task->id) : std::nullopt)
        .withStartedAt(times.start)
        .withEndedAt(times.end);
}

WallClock userToday(const Clock &clock)
{
    return userNowBy(clock).startOfDay();
}

} // namespace corvane
