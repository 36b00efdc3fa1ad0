/*
 * Checks planIdleResolution, which turns the user's choice after an idle period into an IdlePlan,
 * using instants built relative to one fixed base time.
 */
#include "state/idle_plan.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

Instant at(int h, int m, int s)
{
    // Hours, minutes and seconds are added in milliseconds to a fixed base, so only differences
    // between instants matter.
    return Instant::fromMs(1'700'000'000'000 + ((h * 60 + m) * 60 + s) * 1000LL);
}

TEST(IdlePlan, DiscardingEndsAtTheIdleStartOrDeletesUnderAMinute)
{
    struct Case {
        IdleChoice choice;
        Instant idleStart;
        IdlePlan expected;
    };
    const Instant start = at(9, 0, 0);
    // From a 9:00:00 start, idle at 40 or 59 seconds, or before the start, gives no end time and
    // sets the third field. At exactly one minute, the end is the idle start. The fourth field is
    // set only for discardAndContinue.
    const Case cases[] = {
        {IdleChoice::discardAndStop, at(9, 0, 40), {true, std::nullopt, true, false}},
        {IdleChoice::discardAndStop, at(9, 0, 59), {true, std::nullopt, true, false}},
        {IdleChoice::discardAndStop, at(9, 1, 0), {true, at(9, 1, 0), false, false}},
        {IdleChoice::discardAndStop, at(8, 30, 0), {true, std::nullopt, true, false}},
        {IdleChoice::discardAndContinue, at(9, 0, 40), {true, std::nullopt, true, true}},
        {IdleChoice::discardAndContinue, at(10, 15, 0), {true, at(10, 15, 0), false, true}},
    };
    for (const auto &c : cases) {
        const IdlePlan plan = planIdleResolution(c.choice, start, c.idleStart);
        EXPECT_EQ(plan, c.expected) << int(c.choice) << " idle at " << c.idleStart.ms;
    }
}

TEST(IdlePlan, KeepChangesNothingWhateverTheTimes)
{
    EXPECT_EQ(planIdleResolution(IdleChoice::keep, at(9, 0, 0), at(11, 0, 0)), IdlePlan::noChange);
    // keep returns noChange even when idle begins before the start.
    EXPECT_EQ(planIdleResolution(IdleChoice::keep, at(9, 0, 0), at(8, 0, 0)), IdlePlan::noChange);
    EXPECT_FALSE(IdlePlan::noChange.change);
    EXPECT_FALSE(IdlePlan::noChange.endAt);
}

} // namespace
