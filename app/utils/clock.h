#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>

namespace corvane {

// The current time as UTC milliseconds since the epoch. Everything that reads
// the time takes one of these, so tests control "now".
using Clock = std::function<std::int64_t()>;

inline std::int64_t systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

inline Clock systemClock()
{
    return &systemNowMs;
}

} // namespace corvane
