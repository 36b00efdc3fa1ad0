/*
 * Shared setup for the scope tests. It starts the dev service on loopback, signs an ApiClient into
 * it and builds WorkspaceScope objects over memory preferences and an optional FakeFeed. JSON
 * builders and route constants supply canned replies. Gate and hold() pause a route's answer on
 * the service's thread, and count, last and routes read the service's request log. FakeFeed stands
 * for the sync engine, letting a test raise revisions, set status and suspend entry-id lookups.
 * TearDown releases every gate before destroying the scope, feed and client, and only then stops
 * the service.
 */
#pragma once

// A workspace scope over a signed-in ApiClient talking to the dev service on
// loopback, with memory preferences and an optional fake sync feed.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "platform/preferences.h"
#include "state/workspace_scope.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Ids in list order. The shared list is dereferenced, so it must not be null.
inline std::vector<std::int64_t> idsOf(const SharedList<TimeEntry> &entries)
{
    std::vector<std::int64_t> ids;
    for (const auto &e : *entries)
        ids.push_back(e.id);
    return ids;
}

// Route keys as the service logs them, method plus templated path. request.route is compared with
// these, and handlers receive the {w} and {id} values as params.
inline const std::string kProjects = "GET /workspaces/{w}/projects";
inline const std::string kCreateProject = "POST /workspaces/{w}/projects";
inline const std::string kUpdateProject = "PUT /workspaces/{w}/projects/{id}";
inline const std::string kDeleteProject = "DELETE /workspaces/{w}/projects/{id}";
inline const std::string kCompleteProject = "POST /workspaces/{w}/projects/{id}/complete";
inline const std::string kReopenProject = "POST /workspaces/{w}/projects/{id}/reopen";
inline const std::string kTasks = "GET /workspaces/{w}/projects/{id}/tasks";
inline const std::string kCreateTask = "POST /workspaces/{w}/projects/{id}/tasks";
inline const std::string kUpdateTask = "PATCH /workspaces/{w}/tasks/{id}";
inline const std::string kDeleteTask = "DELETE /workspaces/{w}/tasks/{id}";
inline const std::string kFromTicketKeys = "POST /workspaces/{w}/projects/{id}/tasks/from-ticket-keys";
inline const std::string kTags = "GET /workspaces/{w}/tags";
inline const std::string kCreateTag = "POST /workspaces/{w}/tags";
inline const std::string kUpdateTag = "PUT /workspaces/{w}/tags/{id}";
inline const std::string kDeleteTag = "DELETE /workspaces/{w}/tags/{id}";
inline const std::string kEntries = "GET /workspaces/{w}/time-entries";
inline const std::string kCreateEntry = "POST /workspaces/{w}/time-entries";
inline const std::string kUpdateEntry = "PUT /workspaces/{w}/time-entries/{id}";
inline const std::string kDeleteEntry = "DELETE /workspaces/{w}/time-entries/{id}";
inline const std::string kTimer = "GET /workspaces/{w}/timer/current";
inline const std::string kStart = "POST /workspaces/{w}/timer/start";
inline const std::string kStop = "POST /workspaces/{w}/timer/{id}/stop";
inline const std::string kUpdateTimer = "PATCH /workspaces/{w}/timer/{id}";

// Every scope uses this workspace, and all built JSON embeds it. FakeFeed checks that calls carry
// it.
inline constexpr std::int64_t kWorkspaceId = 7;

// A completed project gets status "completed", and an empty billing leaves out billing_type.
inline json projectJson(std::int64_t id, const std::string &name, const std::string &billing = "hourly",
                        double rate = 45, bool completed = false)
{
    json p = json::object();
    p["id"] = id;
    p["workspace_id"] = kWorkspaceId;
    p["name"] = name;
    p["client"] = "Acme";
    p["color"] = "#ff0000";
    p["hourly_rate"] = rate;
    if (!billing.empty())
        p["billing_type"] = billing;
    p["status"] = completed ? "completed" : "active";
    return p;
}

inline json tagJson(std::int64_t id, const std::string &name)
{
    return json{{"id", id}, {"name", name}, {"color", "#00ff00"}};
}

inline json taskJson(std::int64_t id, std::int64_t projectId, const std::string &name, bool done = false)
{
    return json{{"id", id},
                {"project_id", projectId},
                {"name", name},
                {"status", done ? "done" : "active"},
                {"logged_seconds", 0},
                {"entry_count", 0}};
}

// A finished entry from `start` to `end`, or a running one when `end` is empty.
inline json entryJson(std::int64_t id, std::int64_t projectId, const std::string &start, const std::string &end,
                      std::vector<json> tags = {}, std::optional<std::int64_t> taskId = std::nullopt,
                      const std::string &description = "Work")
{
    json e = json::object();
    e["id"] = id;
    e["workspace_id"] = kWorkspaceId;
    e["project_id"] = projectId;
    // Each entry embeds an active project built from its id.
    e["project"] = projectJson(projectId, "Project " + std::to_string(projectId));
    e["user_id"] = 1;
    e["description"] = description;
    e["started_at"] = start;
    if (end.empty()) {
        e["ended_at"] = nullptr;
        e["is_running"] = true;
        e["duration_seconds"] = nullptr;
    } else {
        e["ended_at"] = end;
        e["is_running"] = false;
        // Derived from the two ISO times: 09:00 to 10:00 gives 3600. Both strings must parse,
        // since the optionals are dereferenced unchecked.
        e["duration_seconds"] = parseIsoInstant(start)->secsTo(*parseIsoInstant(end));
    }
    if (taskId)
        e["task"] = json{{"id", *taskId}, {"name", "Task " + std::to_string(*taskId)}};
    else
        e["task"] = nullptr;
    e["tags"] = tags;
    return e;
}

inline dev::Reply ok(const json &body)
{
    return dev::Reply::json(200, body.dump());
}

inline dev::Reply failing(int status, const std::string &message)
{
    // The message goes in a "message" field, which the tests read back as the ApiException's
    // message.
    return dev::Reply::json(status, json{{"message", message}, {"code", "test"}}.dump());
}

// A sync engine stand-in: its status and revision are set by the test.
class FakeFeed : public SyncFeed {
    // An awaiter that always suspends and parks the handle in the given vector until resumeLookups
    // resumes it.
    struct Held {
        std::vector<std::coroutine_handle<>> *slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { slot->push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    SyncStatus current;
    std::int64_t rev = 0;
    std::int64_t unsynced = 0;
    std::vector<std::pair<Instant, Instant>> unsyncedAsked;

    SyncStatus status() const override { return current; }
    std::int64_t revision() const override { return rev; }
    // Records each asked range so a test can check what the scope passed on.
    QCoro::Task<std::int64_t> unsyncedSeconds(std::int64_t workspaceId, Instant from, Instant to) override
    {
        EXPECT_EQ(workspaceId, kWorkspaceId);
        unsyncedAsked.emplace_back(from, to);
        co_return unsynced;
    }

    // Entry ids as shown before and now.
    std::map<std::int64_t, std::int64_t> renamed;
    // While set, each lookup waits until resumeLookups().
    bool holdLookups = false;
    std::vector<std::coroutine_handle<>> heldLookups;

    // Gives the id recorded in renamed, or nullopt when none is recorded. While holdLookups is
    // set, it first parks until resumeLookups.
    QCoro::Task<std::optional<std::int64_t>> currentEntryId(std::int64_t workspaceId, std::int64_t id) override
    {
        EXPECT_EQ(workspaceId, kWorkspaceId);
        if (holdLookups) {
            Held held{&heldLookups};
            co_await held;
        }
        const auto found = renamed.find(id);
        if (found == renamed.end())
            co_return std::nullopt;
        co_return found->second;
    }

    // Clears the flag before resuming, so resumed or new lookups go straight through. exchange
    // takes the whole list first, so the loop is not disturbed if heldLookups changes during a
    // resumption.
    void resumeLookups()
    {
        holdLookups = false;
        for (const auto handle : std::exchange(heldLookups, {}))
            handle.resume();
    }
    // Resumes any parked lookups so their coroutines are not left suspended.
    ~FakeFeed() override { resumeLookups(); }

    void raiseRevision()
    {
        // Bumps the value before emitting, so a listener reading revision() sees the new one.
        // setStatus does the same for status().
        ++rev;
        emit revisionChanged();
    }
    void setStatus(SyncStatus status)
    {
        current = status;
        emit statusChanged();
    }
};

// Holds back a route's answers (on the service's thread) until released.
class Gate {
public:
    // Sets the flag under the lock and notifies after unlocking. An opened gate stays open, so
    // later waits return at once.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Waits for release, at most a few seconds so a broken test cannot hang.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// What a task threw.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    // Runs the task to its end and returns what it threw, or null when it succeeded.
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The message of the ApiException an error holds, or empty.
inline QString apiMessage(std::exception_ptr error)
{
    // Rethrows to test the type. Any other exception, or a null error, gives an empty string.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
    }
    return {};
}

class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        api = std::make_unique<ApiClient>(QString::fromStdString(service.baseUrl()), 4s, 4s);
        api->setToken(QStringLiteral("7|secret"));
        // One round trip, so the service is surely listening: stopping it
        // before its accept loop has begun would never return.
        failureOf(api->getUser());
        // Drops that round trip from the log and gives every test a default load with a single
        // project.
        service.clearRequests();
        serveLoad({projectJson(3, "Website")}, std::nullopt, {}, {});
    }

    void TearDown() override
    {
        // Releases the gates first, so handlers blocked in wait() can return before the service
        // stops.
        for (auto &gate : gates)
            gate->release();
        // The scope goes first because it was given the raw pointers of the feed and the client.
        scope.reset();
        feed.reset();
        api.reset();
        // Let the closed connections go before the service waits for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        service.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Canned answers for the four lists of a load.
    void serveLoad(std::vector<json> projects, std::optional<json> timer, std::vector<json> entries,
                   std::vector<json> tags)
    {
        service.respond(kProjects, ok(json(projects)));
        // No running timer is served as an empty 204.
        service.respond(kTimer, timer ? ok(*timer) : dev::Reply::empty(204));
        service.respond(kEntries, ok(json(entries)));
        service.respond(kTags, ok(json(tags)));
    }

    // Destroys the old scope before its feed, then counts every changed signal. prefs is read at
    // this moment, so a test that swaps prefs must do it first.
    WorkspaceScope &makeScope(bool withFeed = false, const QString &role = QStringLiteral("owner"))
    {
        scope.reset();
        feed.reset();
        if (withFeed)
            feed = std::make_unique<FakeFeed>();
        Workspace workspace{kWorkspaceId, QStringLiteral("Studio"), QStringLiteral("GBP"), role, 3};
        scope = std::make_unique<WorkspaceScope>(api.get(), feed.get(), workspace, prefs);
        QObject::connect(scope.get(), &WorkspaceScope::changed, [this] { ++notifications; });
        return *scope;
    }

    WorkspaceScope &loaded(bool withFeed = false)
    {
        makeScope(withFeed);
        await(scope->loadAll());
        // The streamed message is only built when the expectation fails, which is when an error is
        // set.
        EXPECT_FALSE(scope->error()) << scope->error()->toStdString();
        service.clearRequests();
        // Clears the log and counter so the test sees only what follows the load.
        notifications = 0;
        return *scope;
    }

    // Routes requested since the log was last cleared, in arrival order.
    std::vector<std::string> routes() const
    {
        std::vector<std::string> out;
        for (const auto &request : service.requests())
            out.push_back(request.route);
        return out;
    }

    int count(const std::string &route) const
    {
        int n = 0;
        for (const auto &request : service.requests())
            n += request.route == route;
        return n;
    }

    // Keeps overwriting, so the latest match wins.
    std::optional<dev::LoggedRequest> last(const std::string &route) const
    {
        std::optional<dev::LoggedRequest> found;
        for (const auto &request : service.requests()) {
            if (request.route == route)
                found = request;
        }
        return found;
    }

    // The route answers `reply` only once the returned gate is released.
    std::shared_ptr<Gate> hold(const std::string &route, dev::Reply reply)
    {
        auto gate = std::make_shared<Gate>();
        gates.push_back(gate);
        service.setHandler(route, [gate, reply](const dev::LoggedRequest &, const std::vector<std::string> &) {
            gate->wait();
            return reply;
        });
        return gate;
    }

    bool waitForRequest(const std::string &route, int n = 1)
    {
        // True once at least n requests of the route have been logged since the last clear.
        return waitUntil([&] { return count(route) >= n; });
    }

    // Declared first, so it is destroyed after the client and the scope; TearDown also stops it
    // explicitly.
    dev::DevService service;
    std::unique_ptr<ApiClient> api;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<FakeFeed> feed;
    std::unique_ptr<WorkspaceScope> scope;
    std::vector<std::shared_ptr<Gate>> gates;
    // Counts changed signals of the current scope. loaded() and the tests reset it.
    int notifications = 0;
};

} // namespace corvane::test
