/*
 * Fixture for the offline sync tests: one user, workspace and project on a stateful service model,
 * served over loopback, with a client, local database, store and sync engine wired to it. The
 * test's nowMs is the clock that store and engine read, and advance() moves the model's clock with
 * it. Helpers run syncs, count logged requests by route and read local tables through the
 * database.
 */
#pragma once

// A sync engine over a store in a temporary folder, talking over loopback to
// the dev service answered by its stateful model, with one clock for both.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "offline/local_database.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"
#include "support/coro.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

inline constexpr std::int64_t kT0 = 1'714'730'400'000; // Friday 2024-05-03T10:00:00Z
inline constexpr std::int64_t kHour = 3'600'000;

class SyncTest : public ::testing::Test {
protected:
    // The model is filled before the service starts serving it; the client, database, store and
    // engine follow in that order.
    SyncTest()
    {
        model.setNow(kT0);
        user = model.addUser("Ann", "ann@example.com", "pass-ann");
        ws = model.addWorkspace("Studio", user);
        website = model.addProject(ws, "Website", 45);
        dev::serveModel(service, model);
        EXPECT_TRUE(service.start());
        api = std::make_unique<ApiClient>(QString::fromStdString(service.baseUrl()), 2s, 2s);
        api->setToken(QString::fromStdString(model.issueToken(user)));
        database = std::make_unique<LocalDatabase>(dir.file("sync.db").toStdString());
        store = std::make_unique<LocalStore>(*database, user, [this] { return nowMs; });
        makeEngine();
    }

    // The engine goes before the client it was built over, and deferred deletes are delivered
    // while the service still runs; only then does the service stop.
    ~SyncTest() override
    {
        engine.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        service.stop();
    }

    void makeEngine()
    {
        // Discarded ids collect in removals and session ends in sessionEnds; the fifth function
        // returns a fixed 0.5 on every call.
        engine = std::make_unique<SyncEngine>([this](std::int64_t discarded) { removals.push_back(discarded); },
                                              [this] { ++sessionEnds; }, *api, *store, ws, [this] { return nowMs; },
                                              [] { return 0.5; }, timings);
        // notices keeps every notice text the engine emits, in order.
        QObject::connect(engine.get(), &SyncEngine::notice, [this](const QString &text) { notices.push_back(text); });
    }

    // Moves both clocks.
    void advance(std::int64_t ms)
    {
        // Store and engine read nowMs directly; the model keeps its own time, so both must be set
        // together.
        nowMs += ms;
        model.setNow(nowMs);
    }

    void sync() { await(engine->syncNow()); }

    // Starts without a run, then runs once: the first download.
    void download()
    {
        await(engine->start(false));
        sync();
        ASSERT_TRUE(engine->ready());
    }

    // Counts logged requests whose route pattern equals route.
    int requestsTo(const std::string &route) const
    {
        int count = 0;
        for (const auto &request : service.requests())
            count += request.route == route;
        return count;
    }

    std::vector<dev::LoggedRequest> requestsOf(const std::string &route) const
    {
        std::vector<dev::LoggedRequest> out;
        for (const auto &request : service.requests()) {
            if (request.route == route)
                out.push_back(request);
        }
        return out;
    }

    template <typename F> auto db(F fn)
    {
        // Runs fn on the database's connection with the store and waits for its result.
        return await(database->run([this, fn](Connection &c) mutable { return fn(*store, c); }));
    }

    std::vector<OutboxRow> outbox()
    {
        // Ordered by seq, so rows come back in queue order.
        return db([](LocalStore &, Connection &c) { return Outbox::select(c, "1 ORDER BY seq"); });
    }

    std::optional<EntryRow> entryRow(const std::string &uuid)
    {
        return db([uuid](LocalStore &, Connection &c) { return Entries::selectOne(c, "uuid = ?", uuid); });
    }

    // The model's answer to a request, as the service gives it unless a test
    // routes it elsewhere.
    dev::Reply modelAnswer(const dev::LoggedRequest &logged) { return dev::modelReply(model, logged); }

    // Route patterns as the service logs them, with {w} in place of the workspace id.
    static constexpr const char *kPush = "POST /workspaces/{w}/sync/push";
    static constexpr const char *kChanges = "GET /workspaces/{w}/sync/changes";

    dev::ServiceModel model;
    dev::DevService service;
    TempDir dir;
    // The shared clock, starting at kT0.
    std::int64_t nowMs = kT0;
    std::int64_t user = 0;
    std::int64_t ws = 0;
    std::string website;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<LocalStore> store;
    // Read by makeEngine; the real durations unless a test shortens them.
    SyncEngine::Timings timings;
    std::unique_ptr<SyncEngine> engine;
    std::vector<std::int64_t> removals;
    int sessionEnds = 0;
    std::vector<QString> notices;
};

} // namespace corvane::test
