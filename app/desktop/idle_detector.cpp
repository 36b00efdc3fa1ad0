/*
 * Follows, tick by tick, when the user last gave input, and reports the finished stretch once
 * input comes back.
 */
#include "desktop/idle_detector.h"

namespace corvane {

namespace {

// Keeps a start that is already earlier, so a tracked stretch only ever reaches further back.
Instant earlier(std::optional<Instant> value, Instant t)
{
    return value && *value <= t ? *value : t;
}

} // namespace

std::optional<IdleEvent> IdleDetector::tick(bool locked, Instant now, std::chrono::milliseconds idle, bool timerRunning)
{
    const std::optional<Instant> previous = m_lastTick;
    m_lastTick = now;
    if (!timerRunning) {
        m_idleSince.reset();
        return std::nullopt;
    }
    // With a threshold of 10 minutes and 30 seconds of slack, ticks at 12:00 and 12:20 leave a gap
    // of more than 10:30, so the stretch starts at 12:00.
    if (previous && now.ms - previous->ms > (m_threshold + m_slack).count())
        m_idleSince = earlier(m_idleSince, *previous);
    const Instant lastInput = now.addMs(-idle.count());
    // A locked screen counts as away even with fresh input.
    if (!locked && idle < m_threshold) {
        const std::optional<Instant> start = m_idleSince;
        m_idleSince.reset();
        if (!start)
            return std::nullopt;
        // Uses now when the last input does not lie after the start. Start 12:00 with input at
        // 12:25 gives 12:00 to 12:25.
        const Instant end = lastInput > *start ? lastInput : now;
        if (end.ms - start->ms >= m_threshold.count())
            return IdleEvent{*start, end};
        return std::nullopt;
    }
    // An idle time of 12 minutes at 12:12 pulls the start back to 12:00.
    m_idleSince = earlier(m_idleSince, lastInput);
    return std::nullopt;
}

} // namespace corvane
