#pragma once

// Helpers shared by the tests of the user's time zone, clock mode and formats.
#include "utils/user_time.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <string_view>

namespace corvane::test {

inline WallClock wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return WallClock::fromFields(y, mo, d, h, mi, s, ms);
}

inline Instant iso(const char *text)
{
    const auto t = parseIsoInstant(std::string_view(text));
    if (!t)
        ADD_FAILURE() << "bad instant " << text;
    return t.value_or(Instant{});
}

// Restores the process-wide user-time state (zone, clock mode, clock) after each test.
class UserTimeState : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedZone = QString::fromUtf8(userTimeZone().id());
        m_saved24 = use24HourFormat();
        // The tests assume the computer's zone differs from every user zone they set.
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Australia/Adelaide"));
    }
    void TearDown() override
    {
        setUserTimeZone(m_savedZone);
        setUse24HourFormat(m_saved24);
        setUserTimeClock({});
    }

private:
    QString m_savedZone;
    bool m_saved24 = true;
};

} // namespace corvane::test
