/*
 * Gives each API test a dev service started on loopback and a client pointed at it with a token
 * already set. The JSON constants are shared answer bodies whose ids refer to one another. Failure
 * and failureOf capture what a coroutine task threw, so a test can ask which exception type it
 * was. SetUp starts the service before making the client. TearDown deletes the client, runs its
 * deferred deletions and only then stops the service.
 */
#pragma once

// A dev service on loopback and a signed-in client with short time limits.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace corvane::test {

using namespace std::chrono_literals;

// The ids tie these bodies together: project 3 is in workspace 7, task 11 belongs to project 3,
// and entry 21 embeds project 3, names task 11 and carries tag 5. The tests' paths and expected
// summaries rely on these numbers.
inline const std::string kProjectJson =
    R"({"id":3,"workspace_id":7,"name":"Website","client":"Acme","color":"#ff0000","hourly_rate":45,)"
    R"("billing_type":"hourly","status":"active"})";
inline const std::string kTaskJson =
    R"({"id":11,"project_id":3,"name":"Design","status":"done","logged_seconds":60,"entry_count":2})";
inline const std::string kTagJson = R"({"id":5,"name":"urgent","color":"#00ff00"})";
inline const std::string kEntryJson =
    R"({"id":21,"workspace_id":7,"project_id":3,"project":)" + kProjectJson +
    R"(,"user_id":1,"description":"Work","started_at":"2024-03-04T09:00:00.000Z",)"
    R"("ended_at":"2024-03-04T10:00:00.000Z","is_running":false,"duration_seconds":3600,)"
    R"("task":{"id":11,"name":"Design"},"tags":[)" +
    kTagJson + "]}";
inline const std::string kUserJson = R"({"id":1,"name":"Ann","email":"ann@example.com","time_format":"12h"})";
inline const std::string kWorkspaceJson =
    R"({"id":7,"name":"Studio","currency":"GBP","role":"owner","member_count":3})";

// Passed as both the head and the body time limit of the fixture's client.
inline constexpr auto kShortLimit = 300ms;

// What a task threw, for checking a failure's kind and fields.
struct Failure {
    std::exception_ptr error;

    // Rethrows the stored exception and catches it as E, so a derived type matches too:
    // as<ApiException> finds a NetworkException or OverlapException. Any other type gives nullptr.
    template <typename E> const E *as() const
    {
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return &e;
        } catch (...) {
            return nullptr;
        }
    }
};

// Runs the task to completion through await, keeping whatever it threw. A task that finishes
// normally yields a Failure whose error is empty.
template <typename T> Failure failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return Failure{std::current_exception()};
    }
    return Failure{};
}

class ServiceTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs when the service cannot start.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        api = makeClient(kShortLimit, kShortLimit);
        api->setToken(QStringLiteral("7|secret"));
    }

    void TearDown() override
    {
        // Deleting the client's connections first lets the service stop at once.
        api.reset();
        // Objects handed to deleteLater go only when their DeferredDelete events are dispatched,
        // and this dispatches them without an event loop running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        service.stop();
    }

    // An empty baseUrl means the running service's own address. Tests can pass another address to
    // reach something else.
    std::unique_ptr<ApiClient> makeClient(std::chrono::milliseconds head, std::chrono::milliseconds body,
                                          std::string baseUrl = {})
    {
        if (baseUrl.empty())
            baseUrl = service.baseUrl();
        return std::make_unique<ApiClient>(QString::fromStdString(baseUrl), head, body);
    }

    dev::DevService service;
    std::unique_ptr<ApiClient> api;
};

} // namespace corvane::test
