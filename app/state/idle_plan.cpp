/*
 * Maps the idle-prompt choice to an IdlePlan for the running entry; it is a pure function with no
 * state.
 */
#include "state/idle_plan.h"

namespace corvane {

IdlePlan planIdleResolution(IdleChoice choice, Instant entryStart, Instant idleStart)
{
    if (choice == IdleChoice::keep)
        return IdlePlan::noChange;
    const Instant end = idleStart < entryStart ? entryStart : idleStart;
    IdlePlan plan;
    plan.change = true;
    // Example: idle starting 40 000 ms after the entry's start is under 60 000, so the entry is
    // deleted and endAt stays empty.
    plan.deleteEntry = end.ms - entryStart.ms < 60'000;
    if (!plan.deleteEntry)
        plan.endAt = end;
    plan.restart = choice == IdleChoice::discardAndContinue;
    return plan;
}

} // namespace corvane
