#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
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

namespace detail {

// The result of work done on another thread, handed to the coroutine that
// waits for it on the UI thread.
template <typename T> struct OffThreadState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false; // touched on the UI thread only
    std::coroutine_handle<> waiter;
};

// Plain-pointer awaiter (trivially destructible).
template <typename T> struct OffThreadAwaiter {
    OffThreadState<T> *state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace detail

// Runs `job` on a thread of Qt's global pool and resumes the caller on the UI
// loop with its result, or rethrows there what it threw. `job` is destroyed
// on that thread too, with whatever it holds; it must share nothing that the
// UI thread changes meanwhile.
template <typename F> auto runOffThread(F job) -> QCoro::Task<std::invoke_result_t<F &>>
{
    using R = std::invoke_result_t<F &>;
    static_assert(!std::is_void_v<R>, "a job gives a value");
    auto state = std::make_shared<detail::OffThreadState<R>>();
    QThreadPool::globalInstance()->start([job = std::move(job), state]() mutable {
        try {
            state->value.emplace(job());
        } catch (...) {
            state->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                state->done = true;
                if (auto h = std::exchange(state->waiter, {}))
                    h.resume();
            },
            Qt::QueuedConnection);
    });
    detail::OffThreadAwaiter<R> awaiter{state.get()};
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

} // namespace corvane
