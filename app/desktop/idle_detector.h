#pragma once

#include "utils/time_types.h"

#include <chrono>
#include <optional>

namespace corvane {

// A stretch of time away while a timer ran.
struct IdleEvent {
    Instant start;
    Instant end;

    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(end.ms - start.ms); }
    friend bool operator==(const IdleEvent &, const IdleEvent &) = default;
};

// Turns the samples of each tick into periods of time away. A gap between two
// ticks longer than the threshold plus the slack counts as time away from the
// earlier tick (the computer slept), since the idle time restarts on waking.
class IdleDetector {
public:
    static constexpr std::chrono::milliseconds defaultSlack{30'000};

    explicit IdleDetector(std::chrono::milliseconds threshold, std::chrono::milliseconds slack = defaultSlack)
        : m_threshold(threshold), m_slack(slack)
    {
    }

    std::chrono::milliseconds threshold() const { return m_threshold; }
    void setThreshold(std::chrono::milliseconds threshold) { m_threshold = threshold; }
    std::optional<Instant> idleSince() const { return m_idleSince; }
    // Forgets the period being tracked.
    void clearIdleSince() { m_idleSince.reset(); }

    // The period that ended at this tick, once the user is back and it lasted
    // at least the threshold.
    std::optional<IdleEvent> tick(bool locked, Instant now, std::chrono::milliseconds idle, bool timerRunning);

private:
    std::chrono::milliseconds m_threshold;
    std::chrono::milliseconds m_slack;
    std::optional<Instant> m_lastTick;
    std::optional<Instant> m_idleSince;
};

} // namespace corvane
