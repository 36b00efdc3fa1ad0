#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace corvane {

// Asks before a delete or discard: a modal alert with "Cancel" and a confirm
// button in the error colour. True only when confirmed; a dismissal is false.
QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString message,
                                     QString confirmLabel = QStringLiteral("Delete"));

} // namespace corvane
