/*
 * Decides which reminders are due at each tick, turns each into notification text, and stores the
 * id of the entry that last raised the long-timer alert. ReminderScheduler keeps a little state
 * per reminder so that each fires once. The no-timer reminder fires once until a timer runs. The
 * long-timer reminder fires once per entry id. The daily target is checked once per work day, in
 * the hour after work ends.
 */
#include "desktop/reminder_scheduler.h"

#include "desktop/timer_actions.h"
#include "utils/formats.h"

namespace corvane {

namespace {

// Cuts the duration down to whole seconds before formatting.
QString hm(std::chrono::milliseconds d)
{
    return formatDurationHm(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

} // namespace

ReminderNotice reminderNotice(const Reminder &reminder, const std::optional<TimeEntry> &running)
{
    // Of the three notices, only the long-timer one offers actions.
    if (const auto *noTimer = std::get_if<NoTimerReminder>(&reminder))
        return {QStringLiteral("No timer running"),
                QStringLiteral("You've been working for ") + hm(noTimer->duration) +
                    QStringLiteral(" without a timer. Start one?"),
                {}};
    if (const auto *longTimer = std::get_if<LongTimerReminder>(&reminder)) {
        // Without the running entry the text falls back to a general name.
        const QString name = running ? describeEntryBriefly(*running) : QStringLiteral("Your timer");
        return {QStringLiteral("Timer still running"),
                name + QStringLiteral(" has been running for ") + hm(longTimer->elapsed) + QStringLiteral(". Stop it?"),
                {QStringLiteral("Stop timer"), QStringLiteral("Keep running")}};
    }
    // Any reminder not matched above is a daily-target one.
    const auto &daily = std::get<DailyTargetReminder>(reminder);
    return {QStringLiteral("Short of today's target"),
            QStringLiteral("You've logged ") + hm(daily.logged) + QStringLiteral(" today, ") + hm(daily.missing()) +
                QStringLiteral(" short of ") + hm(daily.target) + QStringLiteral("."),
            {}};
}

// With work ending at 17:30, 18:00 on Monday gives Monday and 18:31 gives none. With a work end of
// 1440 on a Friday, 00:30 on Saturday skips the Saturday, which is not a work day, and gives
// Friday.
std::optional<QDate> ReminderScheduler::dailyTargetDay(WallClock now) const
{
    constexpr std::int64_t hourMs = 3'600'000;
    // Today's work end, or yesterday's when it lies late enough for its hour
    // to reach past midnight.
    for (const int back : {0, 1}) {
        const WallClock day = now.startOfDay().addDays(-back);
        if (!m_settings.isWorkDay(day))
            continue;
        const WallClock end = day.addMinutes(m_settings.workEnd);
        if (now >= end && end.msTo(now) <= hourMs)
            return day.date();
    }
    return std::nullopt;
}

std::vector<Reminder> ReminderScheduler::tick(std::chrono::seconds logged, WallClock now,
                                              std::chrono::milliseconds elapsed, std::optional<std::int64_t> runningId,
                                              bool active)
{
    std::vector<Reminder> due;

    // A running timer resets the no-timer state, so the next stretch without a timer can remind
    // again.
    if (runningId) {
        m_noTimerSince.reset();
        m_noTimerNotified = false;
    } else if (active && m_settings.isWorkingTime(now)) {
        if (!m_noTimerSince)
            m_noTimerSince = now;
        if (m_settings.noTimerReminderEnabled && !m_noTimerNotified) {
            const std::chrono::milliseconds stretch(m_noTimerSince->msTo(now));
            if (stretch >= std::chrono::minutes(m_settings.noTimerAfterMinutes)) {
                m_noTimerNotified = true;
                due.push_back(NoTimerReminder{stretch});
            }
        }
    } else {
        // m_noTimerNotified is left set, so after one reminder no other fires until a timer has
        // run.
        m_noTimerSince.reset();
    }

    // Comparing against the last alerted id fires at most once per entry;
    // setLastLongTimerAlertEntryId lets a stored id hold back a repeat after a restart.
    if (runningId && m_settings.longTimerEnabled && runningId != m_lastLongTimerAlertEntryId &&
        elapsed >= std::chrono::minutes(m_settings.longTimerMinutes)) {
        m_lastLongTimerAlertEntryId = runningId;
        due.push_back(LongTimerReminder{*runningId, elapsed});
    }

    if (m_settings.dailyTargetEnabled) {
        const std::optional<QDate> day = dailyTargetDay(now);
        // The day is recorded whether or not the target was met, so later ticks in the same hour
        // don't check it again.
        if (day && day != m_dailyTargetCheckedDay) {
            m_dailyTargetCheckedDay = day;
            const std::chrono::seconds target = std::chrono::minutes(m_settings.dailyTargetMinutes);
            if (logged < target)
                due.push_back(DailyTargetReminder{logged, target});
        }
    }
    return due;
}

QCoro::Task<std::optional<std::int64_t>> LongTimerAlertMemory::load()
{
    co_return co_await m_preferences->getInt(preferenceKey);
}

QCoro::Task<> LongTimerAlertMemory::save(std::int64_t id)
{
    co_await m_preferences->setInt(preferenceKey, id);
}

} // namespace corvane
