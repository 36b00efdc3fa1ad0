#pragma once

// Small builders of user-time values and time entries for the timesheet tests.
#include "models/time_entry.h"
#include "utils/user_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace corvane {
// Readable failure messages for wall-clock values.
inline void PrintTo(const WallClock &t, std::ostream *os)
{
    *os << t.asUtcFields().toString(Qt::ISODateWithMs).chopped(1).toStdString();
}
} // namespace corvane

namespace corvane::test {

inline WallClock at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return WallClock::fromFields(year, month, day, hour, minute, second);
}

// An entry from user-time start to end (none: running).
inline TimeEntry entry(std::int64_t id, WallClock start, std::optional<WallClock> end, std::int64_t projectId = 1,
                       std::optional<std::int64_t> taskId = std::nullopt)
{
    TimeEntry e;
    e.id = id;
    e.projectId = projectId;
    e.project.edit().id = projectId;
    e.startedAt = fromUserTime(start);
    if (end)
        e.endedAt = fromUserTime(*end);
    e.isRunning = !end;
    if (taskId)
        e.task = TaskRef{*taskId, QStringLiteral("Task %1").arg(*taskId)};
    return e;
}

inline Instant instant(WallClock userTime)
{
    return fromUserTime(userTime);
}

// Runs each test in the user zone Europe/London (the computer's own zone is
// set to another by the test runner).
class UserZoneTest : public ::testing::Test {
protected:
    void SetUp() override { setUserTimeZone(QStringLiteral("Europe/London")); }
    void TearDown() override { setUserTimeZone(QStringLiteral("Europe/London")); }
};

} // namespace corvane::test

namespace corvane::test {

inline Instant utc(const char *iso)
{
    return *parseIsoInstant(std::string_view(iso));
}

} // namespace corvane::test
