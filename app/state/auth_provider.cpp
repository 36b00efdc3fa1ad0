/*
 * Keeps the client's sign-in state and moves it between checking, signed out and signed in, using
 * the ApiClient, the token store and the preferences. restoreSession, retry and the recheck timer
 * all lead into refreshFromServer. On success it caches the user and workspaces as JSON, on a 401
 * it signs out locally, and on any other failure it falls back to that cache through useCache and
 * arms the recheck timer. Two counters guard the coroutines: m_epoch changes on each sign-in and
 * local sign-out, m_checkSerial on each check, and a coroutine that resumes after either changed
 * drops its result. Tokens the service could not end are queued in m_pendingRevocations and
 * retried before sign-in and checks, and on the revoke timer.
 */
#include "state/auth_provider.h"

#include "api/api_exception.h"
#include "api/server_address.h"
#include "utils/async.h"
#include "utils/json_read.h"
#include "utils/user_time.h"

#include <QDebug>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// Decides whether a failed revocation may succeed later and so stays queued: any network failure,
// a 404, a 429 or any status of 500 and above. Every other status, such as 401 or 403, lets
// revokePendingTokens drop the entry.
bool keepsRevocationQueued(const ApiException &e)
{
    if (dynamic_cast<const NetworkException *>(&e))
        return true;
    const auto status = e.statusCode();
    return status == 404 || status == 429 || status >= 500;
}

} // namespace

const QString AuthProvider::kTokenNotSavedMessage =
    QStringLiteral("Corvane couldn't keep your sign-in on this computer. Try signing in again.");

AuthProvider::AuthProvider() : AuthProvider(Options{}) {}

// Both stored keys get the server suffix of baseUrl, so each service address has its own cached
// session and its own revocation queue. A preferences object or token store that is not supplied
// is replaced by the default.
AuthProvider::AuthProvider(Options options, QObject *parent)
    : QObject(parent), m_sessionKey(QStringLiteral("auth.session") + serverSuffixOf(options.baseUrl)),
      m_preferences(options.preferences ? std::move(options.preferences) : std::make_shared<SettingsPreferences>()),
      m_api(std::make_unique<ApiClient>(options.baseUrl, options.requestTimeout, options.requestTimeout)),
      m_tokenStore(options.tokenStore ? std::move(options.tokenStore) : TokenStore::platformDefault()),
      m_pendingRevocations(m_preferences, QStringLiteral("auth.pendingRevocations") + serverSuffixOf(options.baseUrl))
{
    // The recheck is single-shot: useCache starts it again after each failed check, and a
    // successful check or sign-in stops it.
    m_recheckTimer.setSingleShot(true);
    m_recheckTimer.setInterval(options.recheckDelay);
    // A timer check passes opening=false, so it first works through pending revocations and reads
    // the disk cache only when no user is in memory.
    connect(&m_recheckTimer, &QTimer::timeout, this, [this] { spawn(refreshFromServer()); });
    // The revoke retry repeats every interval until revokePendingTokens finds the queue empty and
    // stops it.
    m_revokeTimer.setSingleShot(false);
    m_revokeTimer.setInterval(options.revokeRetryInterval);
    connect(&m_revokeTimer, &QTimer::timeout, this, [this] { spawn(revokeFromTimer()); });
}

AuthProvider::~AuthProvider() = default;

// Coroutines already suspended still finish. Setting m_disposed is what keeps useCache and
// scheduleRevokeRetry from starting either timer again afterwards.
void AuthProvider::dispose()
{
    m_disposed = true;
    m_recheckTimer.stop();
    m_revokeTimer.stop();
}

// 0 and 1 have their own wording; any other count is written as a number, so 3 gives "…sync your 3
// waiting changes."
QString AuthProvider::sessionEndedText(std::int64_t waiting)
{
    if (waiting == 0)
        return QStringLiteral("Your session has ended. Sign in again to carry on.");
    if (waiting == 1)
        return QStringLiteral("Your session has ended. Sign in again to sync your 1 waiting change.");
    return QStringLiteral("Your session has ended. Sign in again to sync your ") + QString::number(waiting) +
           QStringLiteral(" waiting changes.");
}

void AuthProvider::applyUser(const User &user)
{
    m_user = user;
    // Only the exact value "12h" selects the 12-hour clock; an empty or unknown value gives the
    // 24-hour clock.
    setUse24HourFormat(user.timeFormat != QStringLiteral("12h"));
    setUserTimeZone(user.timezone);
}

QCoro::Task<> AuthProvider::restoreSession()
{
    QPointer<AuthProvider> self(this);
    // Captured before the first await, so a sign-in or sign-out that lands while revoking or
    // reading the token makes this restore give up and keep the newer state.
    const std::uint64_t epoch = m_epoch;
    auto revoking = revokeBeforeSigningIn();
    co_await revoking;
    if (!self || epoch != m_epoch)
        co_return;

    auto reading = storedToken();
    std::optional<QString> token = co_await reading;
    if (!self || epoch != m_epoch)
        co_return;
    // With no stored token the service is not asked at all; the status goes straight from checking
    // to signed out.
    if (!token) {
        m_status = AuthStatus::signedOut;
        emit changed();
        co_return;
    }
    // The token must be on the client before the check, because getUser sends it. opening=true
    // skips a second revocation pass and makes useCache read the disk cache.
    m_api->setToken(*token);
    auto checking = refreshFromServer(true);
    co_await checking;
}

QCoro::Task<> AuthProvider::retry()
{
    auto checking = refreshFromServer(false);
    co_await checking;
}

QCoro::Task<> AuthProvider::refreshFromServer(bool opening)
{
    QPointer<AuthProvider> self(this);
    // Incremented before any await, so a check started while this one is suspended takes over.
    // stale() is also true once the token has been cleared, for example by signOutLocally.
    const std::uint64_t serial = ++m_checkSerial;
    const std::uint64_t epoch = m_epoch;
    // An outcome counts only for the latest check, in the session it began in.
    auto stale = [&] { return !self || serial != m_checkSerial || epoch != m_epoch || !m_api->token(); };

    if (!opening) {
        auto revoking = revokeBeforeSigningIn();
        co_await revoking;
        if (stale())
            co_return;
    }

    std::optional<User> user;
    std::vector<Workspace> workspaces;
    std::optional<std::int64_t> failedStatus;
    QString failureMessage;
    try {
        auto gettingUser = m_api->getUser();
        user = co_await gettingUser;
        // Only deletion is checked between the two requests; staleness is judged once, after both
        // have finished.
        if (!self)
            co_return;
        auto gettingWorkspaces = m_api->getWorkspaces();
        workspaces = co_await gettingWorkspaces;
    } catch (const ApiException &e) {
        user.reset();
        // The status is kept so that a 401 can be told apart below.
        failedStatus = e.statusCode();
        failureMessage = e.message();
    } catch (...) {
        user.reset();
        qDebug().noquote() << QStringLiteral("Session check failed: ") + describeError(std::current_exception());
        // -1 is never 401, so an unexpected failure goes to the offline fallback and does not sign
        // out.
        failedStatus = -1;
        failureMessage = NetworkException::kUnexpectedResponseMessage;
    }
    if (stale())
        co_return;

    // Success needs both requests to finish without throwing; a failure in getWorkspaces alone
    // also counts as a failed check.
    if (!failedStatus && user) {
        applyUser(*user);
        m_workspaces = std::move(workspaces);
        m_offline = false;
        m_offlineMessage.reset();
        m_status = AuthStatus::signedIn;
        m_recheckTimer.stop();
        auto saving = saveCache();
        co_await saving;
    } else if (failedStatus == 401) {
        auto signingOut = signOutLocally();
        co_await signingOut;
    } else {
        // Any other failure (network, 5xx, -1, other status) keeps the person signed in, now
        // offline, and shows the failure's message.
        auto caching = useCache(failureMessage, opening, epoch);
        co_await caching;
    }
    // One changed signal covers all three branches, including the sign-out one, even though
    // signOutLocally bumped m_epoch.
    if (self)
        emit changed();
}

// On opening, or when no user is in memory, the disk cache is read. Otherwise the in-memory user
// and workspaces stay and only the offline message changes. With no readable cache the status is
// still signed in, with m_user possibly empty. Staleness is judged by the caller's epoch, not the
// check serial.
QCoro::Task<> AuthProvider::useCache(QString message, bool opening, std::uint64_t epoch)
{
    QPointer<AuthProvider> self(this);
    std::optional<std::pair<User, std::vector<Workspace>>> cache;
    if (opening || !m_user) {
        auto reading = readCache();
        cache = co_await reading;
        if (!self || epoch != m_epoch || !m_api->token())
            co_return;
    }
    m_offline = true;
    m_offlineMessage = message;
    m_status = AuthStatus::signedIn;
    if (cache) {
        applyUser(cache->first);
        m_workspaces = std::move(cache->second);
    }
    // Each failed check schedules exactly one more check after recheckDelay, because the timer is
    // single-shot.
    if (!m_disposed)
        m_recheckTimer.start();
}

// A missing key, text that is not a JSON object, a missing "user", or "workspaces" that is not an
// array gives none. A throw from reading or from fromJson is logged and also gives none. A cache
// is used whole or not at all.
QCoro::Task<std::optional<std::pair<User, std::vector<Workspace>>>> AuthProvider::readCache()
{
    std::optional<std::pair<User, std::vector<Workspace>>> none;
    try {
        auto reading = m_preferences->getString(m_sessionKey);
        const std::optional<QString> text = co_await reading;
        if (!text)
            co_return none;
        const auto json = parseJsonOrNone(text->toStdString());
        if (!json || !json->is_object())
            co_return none;
        const auto *user = member(*json, "user");
        const auto *workspaces = member(*json, "workspaces");
        if (!user || !workspaces || !workspaces->is_array())
            co_return none;
        std::pair<User, std::vector<Workspace>> cache{User::fromJson(*user), {}};
        for (const auto &w : *workspaces)
            cache.second.push_back(Workspace::fromJson(w));
        co_return cache;
    } catch (...) {
        logIgnoredFailure("Reading the cached session");
        co_return none;
    }
}

// Writes {"user": …, "workspaces": [...]} with keys in that order. A failed write is only logged,
// so a sign-in or check never fails because of the cache. With no user nothing is written.
QCoro::Task<> AuthProvider::saveCache()
{
    if (!m_user)
        co_return;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["user"] = m_user->toJson();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &w : m_workspaces)
        list.push_back(w.toJson());
    json["workspaces"] = std::move(list);
    try {
        auto writing = m_preferences->setString(m_sessionKey, QString::fromStdString(json.dump()));
        co_await writing;
    } catch (...) {
        logIgnoredFailure("Caching the session");
    }
}

QCoro::Task<> AuthProvider::signOutLocally()
{
    QPointer<AuthProvider> self(this);
    // Checks still in flight belong to the session that ends here.
    ++m_epoch;
    m_recheckTimer.stop();
    try {
        auto deleting = m_tokenStore->remove();
        co_await deleting;
    } catch (...) {
        logIgnoredFailure("Removing the stored token");
    }
    if (!self)
        co_return;
    try {
        auto removing = m_preferences->remove(m_sessionKey);
        co_await removing;
    } catch (...) {
        logIgnoredFailure("Removing the cached session");
    }
    if (!self)
        co_return;
    // Clearing the token also makes stale() true for any check still in flight.
    m_api->setToken(std::nullopt);
    m_user.reset();
    m_workspaces.clear();
    m_offline = false;
    m_offlineMessage.reset();
    m_status = AuthStatus::signedOut;
}

QCoro::Task<> AuthProvider::login(QString email, QString password)
{
    QPointer<AuthProvider> self(this);
    // Queued revocations go first. Failures inside them are swallowed by revokeBeforeSigningIn, so
    // they never block the sign-in.
    auto revoking = revokeBeforeSigningIn();
    co_await revoking;
    if (!self)
        co_return;

    auto signingIn = m_api->login(email, password);
    std::optional<LoginResult> answer;
    try {
        answer = co_await signingIn;
    } catch (const FormatError &) {
        // The form shows what the rest of the client shows for an unreadable answer.
        qDebug().noquote() << QStringLiteral("Sign-in answer unreadable: ") + describeError(std::current_exception());
        throw NetworkException::unexpectedResponse();
    }
    if (!self)
        co_return;
    LoginResult result = std::move(*answer);

    // The token is set on the client before it is stored, and taken off again below if storing
    // fails.
    m_api->setToken(result.token);
    bool stored = true;
    try {
        auto writing = m_tokenStore->write(result.token);
        co_await writing;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Storing the token failed: ") + describeError(std::current_exception());
        stored = false;
    }
    if (!self)
        co_return;
    // On this path no state changes apart from the cleared token. The thrown ApiException has
    // status 0 and the code "token_not_saved".
    if (!stored) {
        // A token that cannot be kept is not used: it is forgotten and ended.
        m_api->setToken(std::nullopt);
        auto queueing = queueRevocation(result.token);
        co_await queueing;
        throw ApiException(0, kTokenNotSavedMessage, QStringLiteral("token_not_saved"));
    }

    // Bumped so that any restore or check started before this sign-in drops its outcome. The
    // session-ended message is cleared only on this path.
    ++m_epoch;
    applyUser(result.user);
    m_workspaces = std::move(result.workspaces);
    m_offline = false;
    m_offlineMessage.reset();
    m_sessionEndedMessage.reset();
    m_status = AuthStatus::signedIn;
    m_recheckTimer.stop();
    auto saving = saveCache();
    co_await saving;
    if (self)
        emit changed();
}

QCoro::Task<std::optional<QString>> AuthProvider::storedToken()
{
    try {
        auto reading = m_tokenStore->read();
        std::optional<QString> token = co_await reading;
        co_return token;
    } catch (...) {
        logIgnoredFailure("Reading the stored token");
        co_return std::nullopt;
    }
}

QCoro::Task<> AuthProvider::logout()
{
    QPointer<AuthProvider> self(this);
    // Captured before any await, so a sign-out or sign-in by another path during the service call
    // can be detected below.
    const std::uint64_t epoch = m_epoch;
    auto reading = storedToken();
    std::optional<QString> token = co_await reading;
    if (!self)
        co_return;
    // The token in use is still live on the service even when the store lost it.
    if (!token)
        token = m_api->token();

    std::optional<QString> toRevoke;
    // Success or a 401 means there is nothing left to revoke. Any other ApiException with a known
    // token queues it. Only ApiException is caught here.
    try {
        auto signingOut = m_api->logout();
        co_await signingOut;
    } catch (const ApiException &e) {
        if (e.statusCode() != 401 && token)
            toRevoke = token;
    }
    if (!self)
        co_return;
    if (toRevoke) {
        // A token not in "<id>|<secret>" form cannot be queued and is dropped here.
        if (auto revocation = PendingRevocation::fromToken(*toRevoke)) {
            auto adding = m_pendingRevocations.add(*revocation);
            co_await adding;
            if (!self)
                co_return;
            scheduleRevokeRetry();
        }
    }
    // The session ended here while the service was asked (a 401, a session
    // end): a sign-in since then is not this sign-out's to undo.
    if (epoch != m_epoch)
        co_return;
    auto signingOutLocally = signOutLocally();
    co_await signingOutLocally;
    if (self)
        emit changed();
}

QCoro::Task<> AuthProvider::sessionEnded(std::int64_t waiting)
{
    // Ignored unless signed in, so repeated 401s from sync give a single sign-out and message.
    if (m_status != AuthStatus::signedIn)
        co_return;
    QPointer<AuthProvider> self(this);
    auto signingOut = signOutLocally();
    co_await signingOut;
    if (!self)
        co_return;
    // The message stays until the next successful login clears it; signOutLocally leaves it alone.
    m_sessionEndedMessage = sessionEndedText(waiting);
    emit changed();
}

QCoro::Task<> AuthProvider::revokePendingTokens()
{
    // Works on a snapshot in queue order. Each entry that is revoked or refused for good is
    // removed at once. The first retryable failure ends the run, leaving it and later entries
    // queued. Other exceptions propagate to revokeBeforeSigningIn. Example: queue [A, B]; A is
    // revoked and B gets 503, so A is removed, B stays and the retry timer runs.
    QPointer<AuthProvider> self(this);
    auto loading = m_pendingRevocations.load();
    const std::vector<PendingRevocation> queue = co_await loading;
    if (!self)
        co_return;
    for (const PendingRevocation &entry : queue) {
        // Success and non-retryable ApiException statuses both drop the entry.
        bool drop = true;
        try {
            auto revoking = m_api->revokeToken(entry.hash, entry.id);
            co_await revoking;
        } catch (const ApiException &e) {
            if (keepsRevocationQueued(e))
                drop = false;
        }
        if (!self)
            co_return;
        if (!drop) {
            scheduleRevokeRetry();
            co_return;
        }
        auto removing = m_pendingRevocations.remove(entry.id);
        co_await removing;
        if (!self)
            co_return;
    }
    // A revocation queued while this run was under way still needs the retry.
    auto reloading = m_pendingRevocations.load();
    const std::vector<PendingRevocation> left = co_await reloading;
    if (!self)
        co_return;
    if (left.empty())
        m_revokeTimer.stop();
    else
        scheduleRevokeRetry();
}

void AuthProvider::scheduleRevokeRetry()
{
    // Checking isActive keeps the repeating timer's phase; a call while it runs does not restart
    // the interval.
    if (!m_disposed && !m_revokeTimer.isActive())
        m_revokeTimer.start();
}

QCoro::Task<> AuthProvider::revokeBeforeSigningIn()
{
    // Revocation never holds up signing in or checking the session; its retry
    // timer stays as it is.
    try {
        auto revoking = revokePendingTokens();
        co_await revoking;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Token revocation failed: ") + describeError(std::current_exception());
    }
}

QCoro::Task<> AuthProvider::revokeFromTimer()
{
    auto revoking = revokeBeforeSigningIn();
    co_await revoking;
}

QCoro::Task<> AuthProvider::queueRevocation(QString token)
{
    QPointer<AuthProvider> self(this);
    // A token that does not parse is silently not queued, and no retry is scheduled.
    const auto revocation = PendingRevocation::fromToken(token);
    if (!revocation)
        co_return;
    try {
        auto adding = m_pendingRevocations.add(*revocation);
        co_await adding;
    } catch (...) {
        // A failed add is only logged, but the retry timer below is still started.
        qDebug().noquote() << QStringLiteral("Queueing a token revocation failed: ") +
                                  describeError(std::current_exception());
    }
    if (self)
        scheduleRevokeRetry();
}

} // namespace corvane
