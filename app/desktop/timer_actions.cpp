/*
 * Turns time entries into display text, picks the newest distinct entries to offer for resuming,
 * sums logged time per day and carries out the global shortcut. recentDistinctEntries is used by
 * decideHotkeyAction and by the tray menu builder. loggedOn reads the scope's loaded entries and
 * its running timer. toggleTimerFromHotkey reads the scope, chooses an action with
 * decideHotkeyAction, then awaits either continueEntry or stopTimer and returns the notification
 * texts.
 */
#include "desktop/timer_actions.h"

#include "state/workspace_scope.h"
#include "utils/formats.h"
#include "utils/text_cut.h"
#include "utils/user_time.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace corvane {

QString describeEntry(const TimeEntry &entry)
{
    QString name;
    if (entry.task)
        name = entry.task->name;
    else if (entry.description)
        name = entry.description->trimmed();
    // The name is empty when there is no task and no description, or when the description is only
    // spaces; for example, a description of "  " gives the project's name alone.
    if (name.isEmpty())
        return entry.project->name;
    return name + QStringLiteral(" · ") + entry.project->name;
}

QString describeEntryBriefly(const TimeEntry &entry)
{
    return cutText(describeEntry(entry), entryLineLimit);
}

namespace {

// Builds a key of the form "projectId|taskId or null|trimmed lower-case description|[sorted tag
// ids]". For example, project 7 with no task, description " Review " and tags 3 and 1 gives
// "7|null|review|[1,3]". Sorting the tag ids makes their order irrelevant, and an absent
// description gives the same key as an empty one.
QString distinctKey(const TimeEntry &entry)
{
    std::vector<std::int64_t> tagIds;
    for (const Tag &tag : entry.tags)
        tagIds.push_back(tag.id);
    std::sort(tagIds.begin(), tagIds.end());
    QStringList tags;
    for (const std::int64_t id : tagIds)
        tags << QString::number(id);
    return QString::number(entry.projectId) + QLatin1Char('|') +
           (entry.task ? QString::number(entry.task->id) : QStringLiteral("null")) + QLatin1Char('|') +
           entry.description.value_or(QString()).trimmed().toLower() + QLatin1Char('|') + QLatin1Char('[') +
           tags.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

std::vector<TimeEntry> recentDistinctEntries(const std::vector<TimeEntry> &entries, std::size_t limit)
{
    // The tray asks for this on every tick: order pointers, copy only what is taken.
    std::vector<const TimeEntry *> sorted;
    sorted.reserve(entries.size());
    for (const TimeEntry &entry : entries)
        sorted.push_back(&entry);
    // Sorts newest first. Because the sort is stable, entries with equal start times keep their
    // input order, so the earlier one in the input wins the tie.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimeEntry *a, const TimeEntry *b) { return a->startedAt > b->startedAt; });
    std::vector<TimeEntry> taken;
    std::set<QString> seen;
    for (const TimeEntry *entry : sorted) {
        // The limit is checked before each entry is looked at, so a limit of 0 returns an empty
        // vector.
        if (taken.size() >= limit)
            break;
        if (entry->project->isCompleted)
            continue;
        // insert reports true only for a key it has not seen yet; because the list runs newest
        // first, the newest entry of each kind is the one kept.
        if (seen.insert(distinctKey(*entry)).second)
            taken.push_back(*entry);
    }
    return taken;
}

std::chrono::milliseconds elapsedFor(const TimeEntry &entry, Instant now)
{
    // A start later than now gives 0 rather than a negative duration.
    return std::chrono::milliseconds(std::max<std::int64_t>(0, now.ms - entry.startedAt.ms));
}

std::chrono::seconds loggedToday(const WorkspaceScope &scope, Instant now)
{
    return loggedOn(scope, startOfDay(now).date(), now);
}

std::chrono::seconds loggedOn(const WorkspaceScope &scope, QDate day, Instant now)
{
    // Both the day and each entry's date are taken in the user's zone.
    const QDate today = startOfDay(now).date();
    // A start on `day` in any zone (offsets within 14 hours of UTC) lies in
    // this window; only those are converted, so the tick stays cheap.
    constexpr std::int64_t margin = 16 * 3'600'000LL;
    // The window runs from 16 hours before the day's midnight field value to 40 hours after it.
    // Entries outside the window are dropped without a zone conversion, and the ones inside are
    // converted and compared by date.
    const std::int64_t dayFields = WallClock::fromDate(day).fieldMs();
    const std::int64_t from = dayFields - margin;
    const std::int64_t until = dayFields + 24 * 3'600'000LL + margin;
    std::int64_t seconds = 0;
    if (const auto entries = scope.timeEntries()) {
        for (const TimeEntry &entry : *entries) {
            if (entry.startedAt.ms < from || entry.startedAt.ms >= until)
                continue;
            if (toUserTime(entry.startedAt).date() == day)
                seconds += entry.durationSeconds.value_or(0);
        }
    }
    const auto &running = scope.runningTimer();
    // The running timer's elapsed time, cut to whole seconds, is added only when the day asked for
    // is today in the user's zone.
    if (running && day == today)
        seconds += std::chrono::duration_cast<std::chrono::seconds>(elapsedFor(*running, now)).count();
    return std::chrono::seconds(seconds);
}

HotkeyAction decideHotkeyAction(const std::vector<TimeEntry> &entries, const std::optional<TimeEntry> &running)
{
    // A running timer always means stop, whatever the entries are; otherwise the newest distinct
    // entry of a project that is not completed is resumed.
    if (running)
        return StopRunning{*running};
    std::vector<TimeEntry> recent = recentDistinctEntries(entries, 1);
    if (recent.empty())
        return NothingToResume{};
    return ResumeEntry{std::move(recent.front())};
}

QCoro::Task<HotkeyResult> toggleTimerFromHotkey(WorkspaceScope *scope, Instant now)
{
    const auto entries = scope->timeEntries();
    // When the scope has no entries loaded, an empty list is passed instead, which leads to
    // NothingToResume unless a timer is running.
    static const std::vector<TimeEntry> none;
    const HotkeyAction action = decideHotkeyAction(entries ? *entries : none, scope->runningTimer());
    if (std::holds_alternative<NothingToResume>(action))
        co_return HotkeyResult{QStringLiteral("Nothing to resume"), QStringLiteral("Start a timer in Corvane first.")};
    if (const auto *resume = std::get_if<ResumeEntry>(&action)) {
        const TimeEntry entry = resume->entry;
        co_await scope->continueEntry(entry);
        co_return HotkeyResult{QStringLiteral("Timer started"), describeEntryBriefly(entry)};
    }
    const TimeEntry entry = std::get<StopRunning>(action).entry;
    // The elapsed time is measured against the given now, before stopTimer is awaited, so the
    // notification reports the time up to now and not the time the stop finished.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(elapsedFor(entry, now));
    co_await scope->stopTimer();
    co_return HotkeyResult{QStringLiteral("Timer stopped"),
                           describeEntryBriefly(entry) + QStringLiteral(" · ") + formatDurationHm(elapsed.count())};
}

} // namespace corvane
