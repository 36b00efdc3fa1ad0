#pragma once

// The offline database of one user: one SQLite connection owned by one worker
// thread. Every query or transaction is one closure run whole on the worker
// and awaited from the UI loop. The file is opened, created or checked by the
// first job.

#include "offline/connection.h"
#include "offline/entry_changes.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvane {

// Runs jobs one after another on its own thread.
class Worker {
public:
    Worker();
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Queues a job; false once closed.
    bool post(std::function<void()> job);
    // No job waits to run after the one running now.
    bool nothingQueued();
    // Finishes every queued job, then ends the thread. Later posts fail.
    void close();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_closing = false;
    std::thread m_thread;
};

namespace detail {

struct Unit {};

} // namespace detail

// Table name and creation text of one table of the schema.
struct SchemaEntity {
    std::string name;
    std::string createSql;
};

class LocalDatabase {
public:
    static constexpr int kSchemaVersion = 1;

    // Nothing is opened until the first job runs. `hook` is installed on the
    // connection as soon as it exists (tests use it to fail statements).
    explicit LocalDatabase(std::string path, Connection::StatementHook hook = {});
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    // The seven tables in creation order.
    static const std::vector<SchemaEntity> &allSchemaEntities();
    // The two index statements, in the order they run.
    static const std::vector<std::string> &indexStatements();

    const std::string &path() const { return m_path; }

    // The entry rows written since each workspace's list was last read. Worker
    // thread only (inside a job).
    EntryChangeLog &entryChanges() { return m_entryChanges; }

    // Runs fn(Connection &) on the worker; the result (or exception) comes back
    // on the UI loop, a DatabaseError as a LocalStorageException. A job after
    // close fails at once.
    template <typename F> auto run(F fn) -> QCoro::Task<std::invoke_result_t<F &, Connection &>>
    {
        using R = std::invoke_result_t<F &, Connection &>;
        using Held = std::conditional_t<std::is_void_v<R>, detail::Unit, R>;
        auto state = std::make_shared<detail::OffThreadState<Held>>();
        const bool posted = m_worker.post([this, fn = std::move(fn), state]() mutable {
            try {
                Connection &c = connection();
                if constexpr (std::is_void_v<R>) {
                    fn(c);
                    state->value.emplace();
                } else {
                    state->value.emplace(fn(c));
                }
            } catch (const DatabaseError &e) {
                state->error = storageFailure(e);
            } catch (...) {
                state->error = std::current_exception();
            }
            // Before the caller hears back, so that its next job cannot
            // come between.
            if (m_worker.nothingQueued())
                releaseIdleCache();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state]() {
                    state->done = true;
                    if (auto h = std::exchange(state->waiter, {}))
                        h.resume();
                },
                Qt::QueuedConnection);
        });
        if (!posted)
            throw DatabaseError("the offline database is closed");
        detail::OffThreadAwaiter<Held> awaiter{state.get()};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*state->value);
    }

    // Runs fn(Connection &) in one transaction on the worker.
    template <typename F> auto transaction(F fn) -> QCoro::Task<std::invoke_result_t<F &, Connection &>>
    {
        return run([fn = std::move(fn)](Connection &c) mutable { return c.transaction([&] { return fn(c); }); });
    }

    // Finishes every pending job, closes the connection and joins the worker.
    void close();

private:
    // The LocalStorageException of a failure of this file.
    std::exception_ptr storageFailure(const DatabaseError &error) const;
    // The open connection, opening and preparing the file first when needed.
    // Worker thread only.
    Connection &connection();
    void openSteps(Connection &c);
    // Gives a large page cache back while no job waits. Worker thread only.
    void releaseIdleCache();

    std::string m_path;
    Connection::StatementHook m_hook;
    std::unique_ptr<Connection> m_connection;
    EntryChangeLog m_entryChanges;
    Worker m_worker;
};

} // namespace corvane
