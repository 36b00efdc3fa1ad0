/*
 * Runs an awaited action between setBusy(true) and setBusy(false). An ApiException becomes a
 * message that is shown and a false result.
 */
#include "widgets/busy_action.h"

#include "api/api_exception.h"

#include <exception>
#include <optional>

namespace corvane {

QCoro::Task<bool> runBusy(QPointer<QObject> view, BusyView shown, std::function<QCoro::Task<>()> action)
{
    if (shown.setBusy)
        shown.setBusy(true);
    std::optional<QString> refused;
    std::exception_ptr other;
    try {
        auto acting = action();
        co_await acting;
    } catch (const ApiException &e) {
        refused = e.message();
    } catch (...) {
        other = std::current_exception();
    }
    // The QPointer becomes null once the view is destroyed, and then neither callback is called.
    if (view) {
        if (refused)
            shown.showError(*refused);
        if (shown.setBusy)
            shown.setBusy(false);
    }
    if (other)
        std::rethrow_exception(other);
    co_return !refused;
}

} // namespace corvane
