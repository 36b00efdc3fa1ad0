#pragma once

// Helpers for driving coroutines in tests.
#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane::test {

namespace detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done,
                      QEventLoop *loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    if (loop)
        loop->quit();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

// Runs a task to completion on a nested event loop and returns its result or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
template <typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture(std::move(task), &result, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// Runs a task to completion the way the UI loop serves it: sleeps in
// processEvents until the task has finished, with no nested loop to start and
// quit (which costs a wake-up per call). For benchmarks of short jobs.
template <typename T> T drive(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture(std::move(task), &result, &error, &done, nullptr);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// Waits until the predicate holds, processing events; false on time-out.
inline bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return QTest::qWaitFor(pred, int(limit.count()));
}

} // namespace corvane::test
