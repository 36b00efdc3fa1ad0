#pragma once

// The one way a view runs an awaited action that shows a busy state.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace corvane {

// How the view shows the action: its busy flag, and a failure's message.
struct BusyView {
    std::function<void(bool busy)> setBusy;
    std::function<void(const QString &message)> showError;
};

// Sets busy, starts and awaits `action`, and then, while `view` is still
// there, clears busy however the action ended and shows the message of an
// ApiException (a refusal of the service, or a failure of this computer's
// storage). Any other failure goes on to the caller once busy is cleared.
// True when the action succeeded.
QCoro::Task<bool> runBusy(QPointer<QObject> view, BusyView shown, std::function<QCoro::Task<>()> action);

} // namespace corvane
