#pragma once

// The one way a view runs an awaited action that shows a busy state.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// How the view shows the action: its busy flag, and a failure's message.
// An empty setBusy: the action shows no busy state, only its failure.
struct BusyView {
    std::function<void(bool busy)> setBusy;
    std::function<void(const QString &message)> showError;
};

// Sets busy, starts and awaits `action`, and then, while `view` is still
// there, shows the message of an ApiException (a refusal of the service, or a
// failure of this computer's storage) and clears busy however the action
// ended. Any other failure goes on to the caller once busy is cleared.
// True when the action succeeded.
QCoro::Task<bool> runBusy(QPointer<QObject> view, BusyView shown, std::function<QCoro::Task<>()> action);

namespace busy_detail {

template <typename T> QCoro::Task<> keepResult(std::function<QCoro::Task<T>()> action, std::optional<T> *result)
{
    auto running = action();
    *result = co_await running;
}

} // namespace busy_detail

// runBusy for an action with a result: the result when the action succeeded.
template <typename T>
QCoro::Task<std::optional<T>> runBusyFor(QPointer<QObject> view, BusyView shown, std::function<QCoro::Task<T>()> action)
{
    std::optional<T> result;
    // `result` lives in this frame, which awaits the action to its end.
    std::function<QCoro::Task<>()> keeping = [action = std::move(action), &result] {
        return busy_detail::keepResult(action, &result);
    };
    auto acting = runBusy(std::move(view), std::move(shown), std::move(keeping));
    co_await acting;
    co_return result;
}

} // namespace corvane
