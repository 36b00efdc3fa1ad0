#pragma once

#include "desktop/desktop_settings.h"
#include "models/time_entry.h"
#include "platform/preferences.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QDate>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

struct NoTimerReminder {
    std::chrono::milliseconds duration;
    friend bool operator==(const NoTimerReminder &, const NoTimerReminder &) = default;
};
struct LongTimerReminder {
    std::int64_t entryId = 0;
    std::chrono::milliseconds elapsed;
    friend bool operator==(const LongTimerReminder &, const LongTimerReminder &) = default;
};
struct DailyTargetReminder {
    std::chrono::seconds logged;
    std::chrono::seconds target;
    std::chrono::seconds missing() const { return target - logged; }
    friend bool operator==(const DailyTargetReminder &, const DailyTargetReminder &) = default;
};
using Reminder = std::variant<NoTimerReminder, LongTimerReminder, DailyTargetReminder>;

// The notification of a reminder; `running` names the timer of a long-timer one.
struct ReminderNotice {
    QString title;
    QString body;
    QStringList actions;
};
ReminderNotice reminderNotice(const Reminder &reminder, const std::optional<TimeEntry> &running);

// Decides, tick by tick, which reminders are due: no timer in working time,
// a timer running long, a work day short of its target in the hour after
// work ends. All times are local wall-clock times.
class ReminderScheduler {
public:
    explicit ReminderScheduler(DesktopSettings settings) : m_settings(std::move(settings)) {}

    const DesktopSettings &settings() const { return m_settings; }
    void setSettings(DesktopSettings settings) { m_settings = std::move(settings); }
    std::optional<std::int64_t> lastLongTimerAlertEntryId() const { return m_lastLongTimerAlertEntryId; }
    void setLastLongTimerAlertEntryId(std::optional<std::int64_t> id) { m_lastLongTimerAlertEntryId = id; }

    // The work day whose target the tick at `now` checks: the day whose work
    // end lies at most an hour before `now` (with a work end of midnight that
    // is the day before), or none outside that hour or off work days.
    std::optional<QDate> dailyTargetDay(WallClock now) const;

    // `logged` is the time logged on dailyTargetDay(now) (today otherwise).
    // The due reminders in the order no timer, long timer, daily target.
    std::vector<Reminder> tick(std::chrono::seconds logged, WallClock now, std::chrono::milliseconds elapsed,
                               std::optional<std::int64_t> runningId, bool active);

private:
    DesktopSettings m_settings;
    std::optional<WallClock> m_noTimerSince;
    bool m_noTimerNotified = false;
    std::optional<std::int64_t> m_lastLongTimerAlertEntryId;
    std::optional<QDate> m_dailyTargetCheckedDay;
};

// The id of the last entry that raised the long-timer alert, kept across runs
// (one value for all workspaces).
class LongTimerAlertMemory {
public:
    static inline const QString preferenceKey = QStringLiteral("longTimerAlertedFor");

    explicit LongTimerAlertMemory(std::shared_ptr<Preferences> preferences) : m_preferences(std::move(preferences)) {}

    QCoro::Task<std::optional<std::int64_t>> load();
    QCoro::Task<> save(std::int64_t id);

private:
    std::shared_ptr<Preferences> m_preferences;
};

} // namespace corvane
