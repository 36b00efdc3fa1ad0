#pragma once

// Everything offline that belongs to one signed-in user: the user's database
// file, the LocalStore over it, the LocalFirstApi the screens use, one
// SyncEngine per workspace and the watch on network connectivity.

#include "api/api_client.h"
#include "models/user.h"
#include "models/workspace.h"
#include "offline/local_database.h"
#include "offline/local_first_api.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"
#include "platform/connectivity_watch.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

struct OfflineSessionOptions {
    // The per-user application-support folder; the database lives in its
    // "offline" folder. None: QStandardPaths::AppDataLocation.
    std::optional<QString> supportFolder;
    // None: systemConnectivityWatch().
    std::unique_ptr<ConnectivityWatch> watch;
    // Read by the store and the engines.
    Clock clock = systemClock();
    UuidSource uuids = systemUuids();
    // The engines' retry factor source; none: a uniform random number.
    SyncEngine::UnitRandom random;
    // The engines' periodic, debounce and retry durations.
    SyncEngine::Timings timings;
};

class OfflineSession {
public:
    using Options = OfflineSessionOptions;

    // Creates the folder, opens the user's file on the database's worker,
    // builds the store and the api object and starts the network watch.
    // Fails when the folder cannot be found or created (a LocalStorageException
    // when it cannot be made) or the file cannot be opened.
    static QCoro::Task<std::unique_ptr<OfflineSession>> open(ApiClient &online, User user, Options options = {});

    // Closes what close() would, without waiting.
    ~OfflineSession();
    OfflineSession(const OfflineSession &) = delete;
    OfflineSession &operator=(const OfflineSession &) = delete;

    // "corvane_" + the base URL's host in lower case with each run of other
    // characters than a-z and 0-9 replaced by "_" + "_u" + the user id + ".sqlite".
    static QString fileNameFor(const QString &baseUrl, std::int64_t userId);
    // "You no longer have access to '<name>'. It has been removed from this
    // computer." and the number of discarded changes.
    static QString removalMessage(const QString &name, std::int64_t discarded);

    const User &user() const { return m_user; }
    ApiClient &online() const { return m_online; }
    LocalDatabase &database() const { return *m_database; }
    LocalStore &store() const { return *m_store; }
    LocalFirstApi &api() const { return *m_api; }
    const std::map<std::int64_t, QString> &names() const { return m_names; }
    bool isClosed() const { return m_closed; }

    // Called once per session when a sync run is answered 401.
    std::function<void()> onSessionEnded;
    // Called after a workspace was removed locally, with its id and the message.
    std::function<void(std::int64_t workspaceId, QString message)> onWorkspaceRemoved;

    // The workspace's engine, made on first use (not started). After close a
    // new engine is made disposed.
    SyncEngine &engineFor(std::int64_t workspaceId);
    // The engines made so far, by workspace id.
    std::vector<std::int64_t> engineIds() const;

    // Starts the engine of every workspace with queued changes; engines
    // already started are left alone. Completes once the queue was read.
    QCoro::Task<> syncAllWaiting();
    // Keeps the names and stores each as meta "name.<id>".
    QCoro::Task<> rememberWorkspaces(std::vector<Workspace> workspaces);
    // One sync run, one after the other, for each workspace with local data
    // that the service's list lacks; a removal answer removes it.
    QCoro::Task<> checkWorkspaces(std::vector<std::int64_t> workspaceIds);
    // The first call cancels the network watch, disposes every engine and
    // closes the database; later calls do nothing.
    QCoro::Task<> close();

private:
    OfflineSession(ApiClient &online, User user, std::unique_ptr<LocalDatabase> database, Options options);

    QCoro::Task<> watchNetwork();
    void networkEvent(const std::vector<ConnectionKind> &kinds);
    void sessionEnded();
    QCoro::Task<> removed(std::int64_t workspaceId, std::int64_t discarded);
    void disposeEngines();

    User m_user;
    // The auth provider's client: the provider goes only with the app, when
    // the window has closed and the host ends the event loop, so it outlives
    // every wait of the session (a closing one too).
    ApiClient &m_online;
    Clock m_clock;
    SyncEngine::UnitRandom m_random;
    SyncEngine::Timings m_timings;
    std::unique_ptr<ConnectivityWatch> m_watch;
    bool m_watching = false;
    bool m_closed = false;
    bool m_sessionEnded = false;
    std::map<std::int64_t, QString> m_names;
    std::unique_ptr<LocalDatabase> m_database;
    std::unique_ptr<LocalStore> m_store;
    std::unique_ptr<LocalFirstApi> m_api;
    std::map<std::int64_t, std::unique_ptr<SyncEngine>> m_engines;
    // Disposed engines, kept until the session ends so that calls still
    // waiting on them find them.
    std::vector<std::unique_ptr<SyncEngine>> m_retired;
    // Disposed engines handed out after close.
    std::map<std::int64_t, std::unique_ptr<SyncEngine>> m_inert;
    // Cleared by the destructor; coroutines hold a copy to notice it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
