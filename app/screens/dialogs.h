#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace corvane {

// The title, the message, "Cancel" and a red confirm button, shown on the
// modal host above the context; true only when the confirm button was pressed.
QCoro::Task<bool> askDestructive(QWidget *context, QString title, QString message, QString confirmLabel);

} // namespace corvane
