#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// Receives the exception of a task started with spawn() that nobody awaited.
// The app installs its uncaught-error route here; the default writes a
// warning to the debug log.
using UncaughtHandler = std::function<void(std::exception_ptr)>;
void setUncaughtHandler(UncaughtHandler handler);
UncaughtHandler uncaughtHandler();
void deliverUncaught(std::exception_ptr error);

// Starts a fire-and-forget task; an exception that escapes it goes to the
// uncaught handler instead of being lost.
void spawn(QCoro::Task<> task);

// Runs the tasks together and completes when all have finished; if any failed,
// rethrows the first failure in completion order.
QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks);

} // namespace corvane
