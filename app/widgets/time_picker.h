#pragma once

#include <QCoroTask>
#include <QTime>

#include <optional>

class QWidget;

namespace corvane {

// Opens the clock-time picker at the time: 24-hour or 12-hour (AM and PM) by
// the signed-in user's time format. The chosen hour and minute, or none.
QCoro::Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initial);

} // namespace corvane
