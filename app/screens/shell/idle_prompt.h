#pragma once

#include "desktop/idle_detector.h"
#include "state/idle_plan.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace corvane {

// Asks what happens to the time away: keep it, discard it and stop the
// timer, or discard it and keep the timer running. A click outside does not
// close it; Esc closes it without an answer.
QCoro::Task<std::optional<IdleChoice>> showIdleDialog(QWidget *context, IdleEvent event);

// "You've been idle since 10:00 (30m)".
QString idlePromptTitle(const IdleEvent &event);

} // namespace corvane
