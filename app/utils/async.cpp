#include "utils/async.h"

#include <QCoreApplication>
#include <QDebug>

#include <coroutine>
#include <stdexcept>

namespace corvane {

namespace {

UncaughtHandler &handlerSlot()
{
    static UncaughtHandler handler = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Uncaught error:" << e.what();
        } catch (...) {
            qWarning() << "Uncaught error of unknown type";
        }
    };
    return handler;
}

QCoro::Task<> guard(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        deliverUncaught(std::current_exception());
    }
}

// Shared state of one whenAll call.
struct JoinState {
    std::size_t remaining = 0;
    std::exception_ptr firstError;
    std::coroutine_handle<> waiter;
};

QCoro::Task<> runOne(QCoro::Task<> task, std::shared_ptr<JoinState> state)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!state->firstError)
            state->firstError = std::current_exception();
    }
    // Resume the waiter from the event loop, not from inside this frame: the
    // waiter destroys the child tasks, this one included.
    if (--state->remaining == 0 && state->waiter)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = std::exchange(state->waiter, nullptr)] { h.resume(); },
            Qt::QueuedConnection);
}

struct JoinAwaiter {
    JoinState *state;
    bool await_ready() const noexcept { return state->remaining == 0; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace

void setUncaughtHandler(UncaughtHandler handler)
{
    handlerSlot() = std::move(handler);
}

UncaughtHandler uncaughtHandler()
{
    return handlerSlot();
}

void deliverUncaught(std::exception_ptr error)
{
    if (auto &h = handlerSlot())
        h(std::move(error));
}

void spawn(QCoro::Task<> task)
{
    // QCoro tasks start eagerly and keep their frame alive until they finish,
    // so the guard task may be dropped here; it catches everything.
    guard(std::move(task));
}

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    auto state = std::make_shared<JoinState>();
    state->remaining = tasks.size();
    std::vector<QCoro::Task<>> running;
    running.reserve(tasks.size());
    for (auto &t : tasks)
        running.push_back(runOne(std::move(t), state));
    JoinAwaiter joined{state.get()};
    co_await joined;
    if (state->firstError)
        std::rethrow_exception(state->firstError);
}

} // namespace corvane
