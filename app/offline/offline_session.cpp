/*
 * Owns one user's offline database file, the LocalStore over it, a LocalFirstApi, and one
 * SyncEngine per workspace, created on first use through engineFor. open() creates the folder and
 * file, checks that the database opens, then subscribes to connectivity changes; a regained
 * connection nudges every started engine. Each coroutine copies the shared m_alive flag and checks
 * it, usually with m_closed, after each await, because the session may be closed or destroyed
 * while suspended. Closing disposes the engines into m_retired and closes the database; later
 * engineFor calls get disposed, inert engines.
 */
#include "offline/offline_session.h"

#include "api/api_exception.h"
#include "offline/local_storage_exception.h"
#include "offline/tables.h"
#include "utils/async.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

std::string nameKey(std::int64_t workspaceId)
{
    // For example, workspace 7 gives "name.7".
    return "name." + std::to_string(workspaceId);
}

} // namespace

QString OfflineSession::fileNameFor(const QString &baseUrl, std::int64_t userId)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString host = QUrl(baseUrl).host().toLower();
    host.replace(others, QStringLiteral("_"));
    return QStringLiteral("corvane_") + host + QStringLiteral("_u") + QString::number(userId) +
           QStringLiteral(".sqlite");
}

QString OfflineSession::removalMessage(const QString &name, std::int64_t discarded)
{
    QString text = QStringLiteral("You no longer have access to '") + name +
                   QStringLiteral("'. It has been removed from this computer.");
    // A count of zero or less adds no sentence about discarded changes.
    if (discarded == 1)
        text += QStringLiteral(" 1 change that hadn't synced was discarded.");
    else if (discarded > 1)
        text += QStringLiteral(" ") + QString::number(discarded) +
                QStringLiteral(" changes that hadn't synced were discarded.");
    return text;
}

QCoro::Task<std::unique_ptr<OfflineSession>> OfflineSession::open(ApiClient &online, User user, Options options)
{
    // A supportFolder option takes precedence over the platform location. An empty result throws
    // before anything is created.
    const QString support =
        options.supportFolder.value_or(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (support.isEmpty())
        throw std::runtime_error("the application-support folder is unknown");
    const QString folder = QDir(support).filePath(QStringLiteral("offline"));
    if (!QDir().mkpath(folder))
        throw LocalStorageException::folderNotCreated(folder);
    const QString file = QDir(folder).filePath(fileNameFor(online.baseUrl(), user.id));
    auto database = std::make_unique<LocalDatabase>(QDir::toNativeSeparators(file).toStdString());
    // A file that cannot be opened (a folder in its way, no right to write
    // beside it, not a database) leaves the session unopened like the folder.
    auto opening = database->run([](Connection &) {});
    // Awaiting the empty job raises any open failure before a session object exists.
    co_await opening;
    std::unique_ptr<OfflineSession> session(
        new OfflineSession(online, std::move(user), std::move(database), std::move(options)));
    // watchNetwork catches subscribe errors, so open still succeeds without network events.
    auto watching = session->watchNetwork();
    co_await watching;
    co_return std::move(session);
}

OfflineSession::OfflineSession(ApiClient &online, User user, std::unique_ptr<LocalDatabase> database, Options options)
    : m_user(std::move(user)), m_online(online), m_clock(options.clock ? std::move(options.clock) : systemClock()),
      m_random(std::move(options.random)), m_timings(options.timings),
      m_watch(options.watch ? std::move(options.watch) : systemConnectivityWatch()), m_database(std::move(database))
{
    m_store = std::make_unique<LocalStore>(*m_database, m_user.id, m_clock,
                                           options.uuids ? std::move(options.uuids) : systemUuids());
    // The API reaches engines only through engineFor, so engines are created per workspace on
    // demand.
    m_api = std::make_unique<LocalFirstApi>(m_online, *m_store, [this](std::int64_t workspaceId) -> SyncEngine & {
        return engineFor(workspaceId);
    });
}

// m_alive is cleared first, so suspended coroutines and the watch callback stop using this object.
OfflineSession::~OfflineSession()
{
    *m_alive = false;
    // Also when a close() still waits for the watch: its pending jobs must
    // finish before the store they use goes. Destroying the watch ends its
    // subscription.
    m_closed = true;
    disposeEngines();
    m_database->close();
    // Engines first: they hold the store.
    m_engines.clear();
    m_retired.clear();
    m_inert.clear();
}

SyncEngine &OfflineSession::engineFor(std::int64_t workspaceId)
{
    // Inert engines have no callbacks, are disposed at once, and are cached per workspace.
    if (m_closed) {
        // Calls that arrive after close find an inert engine and go online.
        auto &inert = m_inert[workspaceId];
        if (!inert) {
            inert = std::make_unique<SyncEngine>(nullptr, nullptr, m_online, *m_store, workspaceId, m_clock, m_random,
                                                 m_timings);
            inert->dispose();
        }
        return *inert;
    }
    auto found = m_engines.find(workspaceId);
    if (found != m_engines.end())
        return *found->second;
    // The removal callback spawns removed() as a detached task. The other callback reports the end
    // of the session.
    auto engine = std::make_unique<SyncEngine>([this, workspaceId](
                                                   std::int64_t discarded) { spawn(removed(workspaceId, discarded)); },
                                               [this] { sessionEnded(); }, m_online, *m_store, workspaceId, m_clock,
                                               m_random, m_timings);
    // The reference is taken before the move. The unique_ptr keeps the engine's address stable
    // inside the map.
    SyncEngine &made = *engine;
    m_engines.emplace(workspaceId, std::move(engine));
    return made;
}

std::vector<std::int64_t> OfflineSession::engineIds() const
{
    std::vector<std::int64_t> ids;
    // Lists only live engines, not retired or inert ones.
    for (const auto &[id, engine] : m_engines)
        ids.push_back(id);
    return ids;
}

// ---------------------------------------------------------------------------
// Network watch

QCoro::Task<> OfflineSession::watchNetwork()
{
    const auto alive = m_alive;
    try {
        // The callback checks the copied flag, so events that arrive after destruction are
        // ignored.
        auto subscribing = m_watch->subscribe([this, alive](std::vector<ConnectionKind> kinds) {
            if (*alive)
                networkEvent(kinds);
        });
        co_await subscribing;
        // close() cancels the watch only when this flag is set.
        if (*alive)
            m_watching = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Network changes unavailable: ") + QString::fromUtf8(e.what());
    }
}

void OfflineSession::networkEvent(const std::vector<ConnectionKind> &kinds)
{
    // Events without any connection do nothing.
    if (m_closed || !hasConnection(kinds))
        return;
    // An engine still starting runs once its start has finished; one never
    // started waits for its first use.
    for (const auto &[id, engine] : m_engines) {
        if (engine->startCalled())
            engine->networkChanged();
    }
}

// ---------------------------------------------------------------------------
// Engine callbacks

void OfflineSession::sessionEnded()
{
    // onSessionEnded fires at most once, and never after close.
    if (m_closed || m_sessionEnded)
        return;
    m_sessionEnded = true;
    if (onSessionEnded)
        onSessionEnded();
}

QCoro::Task<> OfflineSession::removed(std::int64_t workspaceId, std::int64_t discarded)
{
    if (m_closed)
        co_return;
    const auto alive = m_alive;
    std::optional<QString> name;
    // The in-memory name is used first; the stored meta value is the fallback.
    if (const auto found = m_names.find(workspaceId); found != m_names.end()) {
        name = found->second;
    } else {
        auto reading = m_store->meta(nameKey(workspaceId));
        const auto stored = co_await reading;
        if (!*alive || m_closed)
            co_return;
        if (stored)
            name = QString::fromStdString(*stored);
    }
    // The stored name is deleted whether or not a name was found.
    auto deleting = m_store->setMeta(nameKey(workspaceId), std::nullopt);
    co_await deleting;
    if (!*alive || m_closed)
        co_return;
    if (onWorkspaceRemoved)
        onWorkspaceRemoved(workspaceId, removalMessage(name.value_or(QStringLiteral("a workspace")), discarded));
}

// ---------------------------------------------------------------------------
// Workspaces

QCoro::Task<> OfflineSession::syncAllWaiting()
{
    const auto alive = m_alive;
    auto reading = m_database->run([](Connection &c) {
        std::set<std::int64_t> ids;
        // Every outbox row is read, and the set keeps each workspace id once.
        for (const OutboxRow &row : Outbox::select(c, "1"))
            ids.insert(row.workspaceId);
        return ids;
    });
    const std::set<std::int64_t> ids = co_await reading;
    if (!*alive || m_closed)
        co_return;
    // start() of a started engine returns its finished start-up and runs nothing.
    for (const std::int64_t id : ids)
        spawn(engineFor(id).start());
}

QCoro::Task<> OfflineSession::rememberWorkspaces(std::vector<Workspace> workspaces)
{
    const auto alive = m_alive;
    for (const Workspace &workspace : workspaces) {
        // The cache is updated before each write. Only destruction, not close, stops the loop.
        m_names[workspace.id] = workspace.name;
        auto storing = m_store->setMeta(nameKey(workspace.id), workspace.name.toStdString());
        co_await storing;
        if (!*alive)
            co_return;
    }
}

QCoro::Task<> OfflineSession::checkWorkspaces(std::vector<std::int64_t> workspaceIds)
{
    const auto alive = m_alive;
    auto reading = m_store->serverChanges().localWorkspaceIds();
    const std::set<std::int64_t> local = co_await reading;
    for (const std::int64_t id : local) {
        if (!*alive || m_closed)
            co_return;
        // Each locally stored workspace missing from the given list is started without the default
        // behaviour of start() and then synced, one at a time.
        if (std::find(workspaceIds.begin(), workspaceIds.end(), id) != workspaceIds.end())
            continue;
        auto starting = engineFor(id).start(false);
        co_await starting;
        if (!*alive || m_closed)
            co_return;
        auto syncing = engineFor(id).syncNow();
        co_await syncing;
    }
}

QCoro::Task<> OfflineSession::close()
{
    if (m_closed)
        co_return;
    // m_closed is set before the await, so a second close() returns at once.
    m_closed = true;
    const auto alive = m_alive;
    if (m_watching) {
        m_watching = false;
        try {
            auto cancelling = m_watch->cancel();
            co_await cancelling;
        } catch (...) {
            // The engines and the database close all the same.
            logIgnoredFailure("Cancelling the connectivity watch");
        }
        // If the session was destroyed during the cancel, the destructor has already disposed the
        // engines and closed the database.
        if (!*alive)
            co_return;
    }
    disposeEngines();
    m_database->close();
}

void OfflineSession::disposeEngines()
{
    for (auto &[id, engine] : m_engines) {
        // Disposed engines move to m_retired, so they stay owned until the destructor clears them.
        engine->dispose();
        m_retired.push_back(std::move(engine));
    }
    m_engines.clear();
}

} // namespace corvane
