/*
 * Gives each offline-session test a fresh service model with one user, workspace and project. The
 * dev service serves that model over loopback, and an API client is signed in with a token the
 * model issued. Sessions are opened with a FakeWatch whose State the fixture keeps, so a test can
 * read subscribe and cancel counts and call the stored listener to fake connection changes.
 * Helpers wrap opening, reopening, a first download and filtering the service's request log. The
 * destructor closes the session before the client goes and the service stops.
 */
#pragma once

// An offline session over real database files in a temporary folder, talking
// over loopback to the dev service answered by its stateful model, with a
// fake connectivity watch that the test drives.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "offline/offline_session.h"
#include "offline/tables.h"
#include "platform/connectivity_watch.h"
#include "support/coro.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace corvane::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Connectivity events on demand.
class FakeWatch : public ConnectivityWatch {
public:
    // Shared between the fixture and each FakeWatch it makes, so the counts and listener outlive
    // the session that owns the watch.
    struct State {
        Listener listener;
        int subscribes = 0;
        int cancels = 0;
        // Makes subscribe fail with this text.
        std::string failure;
    };

    explicit FakeWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Counts every attempt, including failing ones. On failure no listener is stored, so emitKinds
    // then fails its assertion.
    QCoro::Task<> subscribe(Listener listener) override
    {
        ++m_state->subscribes;
        if (!m_state->failure.empty())
            throw std::runtime_error(m_state->failure);
        m_state->listener = std::move(listener);
        co_return;
    }

    // Clearing the listener means events sent after a cancel reach nothing.
    QCoro::Task<> cancel() override
    {
        ++m_state->cancels;
        m_state->listener = {};
        co_return;
    }

private:
    std::shared_ptr<State> m_state;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        user = model.addUser("Ann", "ann@example.com", "pass-ann");
        ws = model.addWorkspace("Studio", user);
        website = model.addProject(ws, "Website", 45);
        startService();
        // The first start picks any free port. Keeping it lets startService after stopService come
        // back on the same address the client already uses.
        port = service->port();
        api = std::make_unique<ApiClient>(QString::fromStdString(service->baseUrl()), 5s, 5s);
        api->setToken(QString::fromStdString(model.issueToken(user)));
    }

    // The session closes while the service and client still exist. Deferred deletions are flushed
    // before the service stops.
    ~SessionTest() override
    {
        if (session)
            await(session->close());
        session.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (service)
            service->stop();
    }

    // Serves the model on the test's port (any free one the first time).
    void startService()
    {
        service = std::make_unique<dev::DevService>(dev::DevService::Options{.port = port});
        dev::serveModel(*service, model);
        ASSERT_TRUE(service->start());
    }
    void stopService() { service->stop(); }

    User signedIn() const
    {
        User u;
        u.id = user;
        u.name = QStringLiteral("Ann");
        u.email = QStringLiteral("ann@example.com");
        return u;
    }

    OfflineSession::Options options()
    {
        OfflineSession::Options o;
        o.supportFolder = dir.path();
        o.watch = std::make_unique<FakeWatch>(watch);
        // Fixed at 0.5, so whatever the session draws from it is the same in every run.
        o.random = [] { return 0.5; };
        o.timings = timings;
        return o;
    }

    void openSession() { session = await(OfflineSession::open(*api, signedIn(), options())); }

    void reopenSession()
    {
        await(session->close());
        session.reset();
        openSession();
    }

    // Id 0 stands for the fixture's own workspace.
    SyncEngine &engine(std::int64_t workspaceId = 0) { return session->engineFor(workspaceId ? workspaceId : ws); }

    // The first full download of a workspace, started without a run.
    void download(std::int64_t workspaceId = 0)
    {
        SyncEngine &e = engine(workspaceId);
        await(e.start(false));
        await(e.syncNow());
        ASSERT_TRUE(e.ready());
    }

    void emitKinds(std::vector<ConnectionKind> kinds)
    {
        // Fails the test if no listener is stored, as after a failed subscribe or a cancel.
        ASSERT_TRUE(watch->listener);
        watch->listener(std::move(kinds));
    }

    std::vector<dev::LoggedRequest> requestsOf(const std::string &route) const
    {
        std::vector<dev::LoggedRequest> out;
        for (const auto &request : service->requests()) {
            if (request.route == route)
                out.push_back(request);
        }
        return out;
    }

    std::vector<OutboxRow> outbox()
    {
        // Reads every outbox row in seq order.
        return await(session->database().run([](Connection &c) { return Outbox::select(c, "1 ORDER BY seq"); }));
    }

    std::int64_t serverIdOf(const std::string &uuid) const { return model.record(uuid)["id"].get<std::int64_t>(); }

    // Route keys as the service records them in its request log.
    static constexpr const char *kPush = "POST /workspaces/{w}/sync/push";
    static constexpr const char *kChanges = "GET /workspaces/{w}/sync/changes";

    dev::ServiceModel model;
    std::unique_ptr<dev::DevService> service;
    int port = 0;
    TempDir dir;
    std::int64_t user = 0;
    std::int64_t ws = 0;
    std::string website;
    std::unique_ptr<ApiClient> api;
    std::shared_ptr<FakeWatch::State> watch = std::make_shared<FakeWatch::State>();
    // The engines' durations: the real ones unless a test shortens them.
    SyncEngine::Timings timings;
    std::unique_ptr<OfflineSession> session;
};

} // namespace corvane::test
