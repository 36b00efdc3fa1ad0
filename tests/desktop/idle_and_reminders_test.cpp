#include "desktop/idle_detector.h"
#include "desktop/reminder_scheduler.h"

#include "support/coro.h"
#include "utils/qstring_print.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// 10:00:00 on a day, plus seconds.
Instant at(std::int64_t seconds)
{
    return Instant::fromMs(1'700'000'000'000 + seconds * 1000);
}

struct Sample {
    std::int64_t now;  // seconds after the origin
    std::int64_t idle; // seconds since the last input
    bool locked = false;
    bool running = true;
};

// Feeds the samples and returns the events as (start, end) seconds.
std::vector<std::pair<std::int64_t, std::int64_t>> run(const std::vector<Sample> &samples,
                                                       milliseconds threshold = 10min)
{
    IdleDetector detector(threshold);
    std::vector<std::pair<std::int64_t, std::int64_t>> events;
    for (const Sample &s : samples) {
        if (const auto event = detector.tick(s.locked, at(s.now), milliseconds(s.idle * 1000), s.running))
            events.emplace_back(at(0).secsTo(event->start), at(0).secsTo(event->end));
    }
    return events;
}

TEST(IdleDetectorTest, PeriodsAwayFromInputLockAndSleep)
{
    using Events = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Away from 0 to 1800 with ticks every 15 s: the event runs from the last
    // input to the first input after coming back.
    std::vector<Sample> away;
    for (std::int64_t t = 15; t < 1800; t += 15)
        away.push_back({t, t});
    away.push_back({1805, 3});
    EXPECT_EQ(run(away), (Events{{0, 1802}}));

    // Sleep from 12:00:10 to 13:00:00: the period starts at the last tick
    // although the input after waking makes the idle time small.
    EXPECT_EQ(run({{10, 1}, {3600, 2}}), (Events{{10, 3598}}));
    // Ticks 10 min 20 s apart are within the slack; 10 min 31 s are not.
    EXPECT_EQ(run({{0, 0}, {620, 1}}), Events{});
    EXPECT_EQ(run({{0, 0}, {631, 1}}), (Events{{0, 630}}));

    // Locked for 5 minutes with a 10-minute threshold: no event; locked for
    // 12 minutes: the period starts at the last input before the lock.
    std::vector<Sample> shortLock, longLock;
    for (std::int64_t t = 15; t <= 300; t += 15)
        shortLock.push_back({t, 0, true});
    shortLock.push_back({315, 0});
    EXPECT_EQ(run(shortLock), Events{});
    for (std::int64_t t = 15; t <= 720; t += 15)
        longLock.push_back({t, t, true});
    longLock.push_back({735, 5});
    EXPECT_EQ(run(longLock), (Events{{0, 730}}));

    // No timer: nothing is tracked, and a timer started after a long absence
    // gives no event for it.
    EXPECT_EQ(run({{15, 15, false, false}, {1200, 1200, false, false}, {1215, 2}}), Events{});
    // Stopping the timer forgets a period in progress.
    EXPECT_EQ(run({{15, 700}, {30, 715, false, false}, {45, 5}}), Events{});
}

TEST(IdleDetectorTest, ForgottenPeriodAndChangedThreshold)
{
    IdleDetector detector(10min);
    EXPECT_FALSE(detector.tick(false, at(15), 15min, true));
    EXPECT_EQ(detector.idleSince(), at(15 - 900));
    detector.clearIdleSince();
    EXPECT_FALSE(detector.tick(false, at(30), 1s, true));
    // A threshold raised above the idle time counts the user as present.
    detector.setThreshold(20min);
    EXPECT_FALSE(detector.tick(false, at(45), 15min, true));
    EXPECT_FALSE(detector.idleSince());
}

// A Monday in a week of 2024, at hh:mm.
WallClock monday(int hour, int minute, int second = 0)
{
    return WallClock::fromFields(2024, 3, 4, hour, minute, second);
}

TEST(ReminderSchedulerTest, NoTimerReminderOncePerStretchOfWork)
{
    DesktopSettings settings; // 09:00 to 17:30, Monday to Friday, after 15 min
    ReminderScheduler scheduler(settings);
    // Away, then active: the stretch counts from the first active tick.
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 0), 0ms, std::nullopt, false).empty());
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 5), 0ms, std::nullopt, true).empty());
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 19, 45), 0ms, std::nullopt, true).empty());
    const auto due = scheduler.tick(0s, monday(10, 20), 0ms, std::nullopt, true);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0], Reminder(NoTimerReminder{15min}));
    // Not again without a timer, even the next day.
    EXPECT_TRUE(scheduler.tick(0s, monday(11, 0), 0ms, std::nullopt, true).empty());
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 0).addDays(1), 0ms, std::nullopt, true).empty());
    EXPECT_TRUE(scheduler.tick(0s, monday(11, 0).addDays(1), 0ms, std::nullopt, true).empty());
    // A tick with a timer arms it again.
    EXPECT_TRUE(scheduler.tick(0s, monday(11, 1).addDays(1), 0ms, 4, true).empty());
    EXPECT_TRUE(scheduler.tick(0s, monday(11, 2).addDays(1), 0ms, std::nullopt, true).empty());
    EXPECT_EQ(scheduler.tick(0s, monday(11, 17).addDays(1), 0ms, std::nullopt, true).size(), 1u);
    // Outside working time nothing counts.
    ReminderScheduler evening(settings);
    EXPECT_TRUE(evening.tick(0s, monday(17, 30), 0ms, std::nullopt, true).empty());
    EXPECT_TRUE(evening.tick(0s, monday(18, 0), 0ms, std::nullopt, true).empty());
}

TEST(ReminderSchedulerTest, LongTimerOncePerEntryId)
{
    ReminderScheduler scheduler(DesktopSettings{}.copyWith({.longTimerMinutes = 60}));
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 0), 59min, -3, true).empty());
    EXPECT_EQ(scheduler.tick(0s, monday(10, 1), 60min, -3, true),
              (std::vector<Reminder>{LongTimerReminder{-3, 60min}}));
    EXPECT_TRUE(scheduler.tick(0s, monday(10, 2), 61min, -3, true).empty());
    // The same entry after it synced has a new id, so it alerts again.
    EXPECT_EQ(scheduler.tick(0s, monday(10, 3), 62min, 41, true),
              (std::vector<Reminder>{LongTimerReminder{41, 62min}}));
    // The id remembered from an earlier run counts as alerted.
    ReminderScheduler restarted(scheduler.settings());
    restarted.setLastLongTimerAlertEntryId(41);
    EXPECT_TRUE(restarted.tick(0s, monday(10, 4), 63min, 41, true).empty());
}

TEST(ReminderSchedulerTest, DailyTargetInTheHourAfterWorkEnds)
{
    struct Case {
        std::int64_t workEnd;
        WallClock now;
        std::chrono::seconds logged;
        bool reminds;
    };
    const WallClock saturday = monday(0, 0).addDays(5);
    const Case cases[] = {
        {1050, monday(17, 29, 59), 6h, false},
        {1050, monday(17, 30), 6h, true},
        {1050, monday(18, 30), 6h, true},
        {1050, monday(18, 30, 1), 6h, false},
        {1050, monday(17, 45), 7h + 30min, false},    // target met
        {1050, saturday.addMinutes(1060), 0s, false}, // not a work day
        // Work ending at midnight: the hour after it belongs to the day before.
        {1440, monday(23, 59), 6h, false},
        {1440, monday(0, 30).addDays(1), 6h, true},
        {1440, saturday.addMinutes(30), 6h, true}, // Friday's end
        {1440, monday(0, 30), 6h, false},          // Sunday's end
    };
    for (const Case &c : cases) {
        ReminderScheduler scheduler(DesktopSettings{}.copyWith({.workEnd = c.workEnd, .dailyTargetEnabled = true}));
        const auto due = scheduler.tick(c.logged, c.now, 0ms, 1, true);
        EXPECT_EQ(due.size(), c.reminds ? 1u : 0u)
            << c.now.date().toString().toStdString() << " " << c.now.minuteOfDay();
        if (c.reminds && !due.empty()) {
            EXPECT_EQ(due[0], Reminder(DailyTargetReminder{c.logged, 7h + 30min}));
            // The day is done at its first tick inside the hour.
            EXPECT_TRUE(scheduler.tick(c.logged, c.now.addSecs(15), 0ms, 1, true).empty());
        }
    }
}

TEST(ReminderSchedulerTest, NoticeTexts)
{
    struct Case {
        Reminder reminder;
        QString title;
        QString body;
    };
    const Case cases[] = {
        {DailyTargetReminder{6h, 7h + 30min}, QStringLiteral("Short of today's target"),
         QStringLiteral("You've logged 6h 00m today, 1h 30m short of 7h 30m.")},
        {DailyTargetReminder{0s, 8h}, QStringLiteral("Short of today's target"),
         QStringLiteral("You've logged 0m today, 8h 00m short of 8h 00m.")},
        {NoTimerReminder{milliseconds(15min) + 400ms}, QStringLiteral("No timer running"),
         QStringLiteral("You've been working for 15m without a timer. Start one?")},
        {LongTimerReminder{4, 10h + 5min}, QStringLiteral("Timer still running"),
         QStringLiteral("Your timer has been running for 10h 05m. Stop it?")},
    };
    for (const Case &c : cases) {
        const ReminderNotice notice = reminderNotice(c.reminder, std::nullopt);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
    }
    TimeEntry running;
    running.description = QStringLiteral("Writing");
    running.project.edit().name = QStringLiteral("Website");
    const ReminderNotice named = reminderNotice(LongTimerReminder{4, 61min}, running);
    EXPECT_EQ(named.body, QStringLiteral("Writing · Website has been running for 1h 01m. Stop it?"));
    EXPECT_EQ(named.actions, (QStringList{QStringLiteral("Stop timer"), QStringLiteral("Keep running")}));
}

TEST(ReminderSchedulerTest, RemindersComeInOrderAndTheAlertIdPersists)
{
    ReminderScheduler scheduler(DesktopSettings{}.copyWith({.longTimerMinutes = 1, .dailyTargetEnabled = true}));
    const auto due = scheduler.tick(1h, monday(17, 40), 2min, 5, true);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<LongTimerReminder>(due[0]));
    EXPECT_TRUE(std::holds_alternative<DailyTargetReminder>(due[1]));

    auto prefs = std::make_shared<MemoryPreferences>();
    LongTimerAlertMemory memory(prefs);
    EXPECT_EQ(test::await(memory.load()), std::nullopt);
    test::await(memory.save(-12));
    EXPECT_EQ(test::await(LongTimerAlertMemory(prefs).load()), std::optional<std::int64_t>(-12));
}

} // namespace
} // namespace corvane
