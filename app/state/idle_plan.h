#pragma once

#include "utils/time_types.h"

#include <optional>

namespace corvane {

// The answer to the idle prompt.
enum class IdleChoice { keep, discardAndContinue, discardAndStop };

// What happens to the running entry after the idle prompt.
struct IdlePlan {
    // False: leave the running entry unchanged.
    bool change = false;
    // The entry's new end; none when it is deleted or nothing changes.
    std::optional<Instant> endAt;
    // Less than a minute was tracked before the time away.
    bool deleteEntry = false;
    // Start a new timer like the old entry.
    bool restart = false;

    static const IdlePlan noChange;

    friend bool operator==(const IdlePlan &, const IdlePlan &) = default;
};

inline const IdlePlan IdlePlan::noChange{};

// Turns the choice into a plan for the entry started at `entryStart`, given
// that the time away began at `idleStart`. An idle start before the entry's
// start counts as the entry's start.
IdlePlan planIdleResolution(IdleChoice choice, Instant entryStart, Instant idleStart);

} // namespace corvane
