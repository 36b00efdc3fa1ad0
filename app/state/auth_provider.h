#pragma once

#include "api/api_client.h"
#include "models/user.h"
#include "models/workspace.h"
#include "platform/preferences.h"
#include "state/pending_revocations.h"
#include "state/token_store.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

enum class AuthStatus { checking, signedOut, signedIn };

// The session of the one person using the client: restores the sign-in at
// start, signs in and out, checks the session with the service, falls back to
// the cached user and workspaces when the service cannot be reached, and
// revokes tokens that an earlier sign-out could not end. Emits `changed`
// after each change of its published state.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The service address; its server suffix names the stored keys.
        QString baseUrl = ApiClient::defaultBaseUrl();
        // Default: the user's settings file.
        std::shared_ptr<Preferences> preferences;
        // Default: TokenStore::platformDefault().
        std::unique_ptr<TokenStore> tokenStore;
        // The next session check while offline.
        std::chrono::milliseconds recheckDelay{60'000};
        // The period of the revocation retry.
        std::chrono::milliseconds revokeRetryInterval{60'000};
        std::chrono::milliseconds requestTimeout = NetworkClient::kDefaultTimeout;
    };

    AuthProvider();
    explicit AuthProvider(Options options, QObject *parent = nullptr);
    ~AuthProvider() override;

    // "auth.session" + server suffix.
    const QString &sessionKey() const { return m_sessionKey; }
    // The online client; holds the token while signed in.
    ApiClient &api() { return *m_api; }
    TokenStore &tokenStore() { return *m_tokenStore; }
    PendingRevocations &pendingRevocations() { return m_pendingRevocations; }
    const std::shared_ptr<Preferences> &preferences() const { return m_preferences; }

    AuthStatus status() const { return m_status; }
    const std::optional<User> &user() const { return m_user; }
    const std::vector<Workspace> &workspaces() const { return m_workspaces; }
    // Signed in on the cached session because the last check failed.
    bool offline() const { return m_offline; }
    const std::optional<QString> &offlineMessage() const { return m_offlineMessage; }
    // Text for the sign-in screen after the session ended.
    const std::optional<QString> &sessionEndedMessage() const { return m_sessionEndedMessage; }
    bool recheckScheduled() const { return m_recheckTimer.isActive(); }
    bool revokeRetryScheduled() const { return m_revokeTimer.isActive(); }

    // At start: revoke what is queued, then check the stored token's session.
    QCoro::Task<> restoreSession();
    // Failures reach the caller as ApiException kinds (an unreadable answer
    // as the unexpected response); the status stays signed out.
    QCoro::Task<> login(QString email, QString password);
    // Signs out on the service (queueing the token's revocation when that
    // fails) and locally.
    QCoro::Task<> logout();
    // The "Try again" action: a session check.
    QCoro::Task<> retry();
    // Ends the session after sync was refused with 401; `waiting` is the
    // number of changes still queued in all workspaces. Only while signed in.
    QCoro::Task<> sessionEnded(std::int64_t waiting);
    // Revokes the queued tokens in order; stops (and retries every interval)
    // at the first one the service may accept later.
    QCoro::Task<> revokePendingTokens();
    // Cancels the timers; nothing starts them again.
    void dispose();

    // The session-ended text for `waiting` queued changes.
    static QString sessionEndedText(std::int64_t waiting);
    // The message of a sign-in whose token could not be kept on this computer.
    static const QString kTokenNotSavedMessage;

signals:
    void changed();

private:
    QCoro::Task<> refreshFromServer(bool opening = false);
    QCoro::Task<> useCache(QString message, bool opening, std::uint64_t epoch);
    QCoro::Task<std::optional<std::pair<User, std::vector<Workspace>>>> readCache();
    QCoro::Task<> saveCache();
    QCoro::Task<> signOutLocally();
    // The token store's token; none when it holds none or cannot be read.
    QCoro::Task<std::optional<QString>> storedToken();
    QCoro::Task<> revokeBeforeSigningIn();
    QCoro::Task<> queueRevocation(QString token);
    QCoro::Task<> revokeFromTimer();
    void scheduleRevokeRetry();
    void applyUser(const User &user);

    QString m_sessionKey;
    std::shared_ptr<Preferences> m_preferences;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<TokenStore> m_tokenStore;
    PendingRevocations m_pendingRevocations;
    QTimer m_revokeTimer;
    QTimer m_recheckTimer;

    AuthStatus m_status = AuthStatus::checking;
    std::optional<User> m_user;
    std::vector<Workspace> m_workspaces;
    bool m_offline = false;
    std::optional<QString> m_offlineMessage;
    std::optional<QString> m_sessionEndedMessage;

    // Bumped by every sign-in and sign-out: a check started before one is stale.
    std::uint64_t m_epoch = 0;
    // Bumped by every session check: only the latest check's outcome counts.
    std::uint64_t m_checkSerial = 0;
    bool m_disposed = false;
};

} // namespace corvane
