/*
 * Drives AuthProvider end to end against a local DevService HTTP server. Each test can re-answer a
 * route with respond, or answer a single numbered call with fault. The fixture holds the token
 * vault and preferences in shared pointers, so a second provider that makeProvider builds on the
 * same objects behaves like the app after a restart. Coroutines run to completion through
 * test::await, and timer-driven rechecks and revocation retries are watched with test::waitUntil
 * against the server's request log. Assertions read the raw preference strings, the vault, and the
 * recorded routes, headers and bodies.
 */
#include "state/auth_provider.h"

#include "devservice/dev_service.h"
#include "support/coro.h"
#include "token_hash.h"
#include "utils/user_time.h"

#include <QCoreApplication>

#include <httplib.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace corvane;
using corvane::test::sha256Hex;
using namespace std::chrono_literals;
using dev::DevService;
using dev::Reply;

namespace {

// User record the fake service returns. Its 12h time_format and its time zone are what the first
// test expects sign-in to apply to the global time settings.
const char *const kUserJson =
    R"({"id":3,"name":"Ada","email":"ada@example.com","time_format":"12h","email_verified":true,"timezone":"Pacific/Auckland"})";
// One workspace; the login answer, GET /workspaces and the cached session all embed this same
// text.
const char *const workspacesJson = R"([{"id":7,"name":"Studio","currency":"EUR","role":"owner","member_count":4}])";
// The cached session as the session writes it: keys in the order of the records.
const char *const kCachedSessionJson =
    R"({"user":{"id":3,"name":"Ada","email":"ada@example.com","time_format":"12h","email_verified":true,"timezone":"Pacific/Auckland"},)"
    R"("workspaces":[{"id":7,"name":"Studio","currency":"EUR","role":"owner","member_count":4}]})";
// Token with id 5 before the bar and secret s3cret after it. A queued revocation for it is stored
// as id 5 plus sha256Hex of the secret.
const QString token = QStringLiteral("5|s3cret");

// A token store whose contents outlive the session object (a "restart") and
// that can be made to fail.
struct TokenVault {
    // Outlives any provider because the vault is held by shared_ptr; tests preset it to stand for
    // an existing sign-in.
    std::optional<QString> token;
    // Makes read throw, to check that sign-out can still find the token another way.
    bool failRead = false;
    // Makes write throw CredentialVaultError: the service has issued a token that cannot be kept.
    bool failWrite = false;
    int removes = 0;
};

// TokenStore over a shared TokenVault; makeProvider wraps the same vault in a new store for each
// provider.
class SharedTokenStore : public TokenStore {
public:
    explicit SharedTokenStore(std::shared_ptr<TokenVault> vault) : m_vault(std::move(vault)) {}
    QCoro::Task<std::optional<QString>> read() override
    {
        // A plain runtime_error rather than CredentialVaultError, so reads are exercised with a
        // generic exception type.
        if (m_vault->failRead)
            throw std::runtime_error("credential unreadable");
        co_return std::optional<QString>(m_vault->token);
    }
    QCoro::Task<> write(QString t) override
    {
        if (m_vault->failWrite)
            throw CredentialVaultError("credential write refused", 5);
        m_vault->token = t;
        co_return;
    }
    QCoro::Task<> remove() override
    {
        ++m_vault->removes;
        m_vault->token.reset();
        co_return;
    }

private:
    std::shared_ptr<TokenVault> m_vault;
};

// Preferences whose reads of chosen keys fail.
class BrittlePreferences : public MemoryPreferences {
public:
    // Throws for any key listed in failingReads and otherwise defers to the in-memory store. This
    // lets one stored entry, such as the revocation queue, be made unreadable while everything
    // else still loads.
    QCoro::Task<std::optional<QString>> getString(QString key) override
    {
        if (failingReads.count(key))
            throw std::runtime_error("preferences unreadable");
        return MemoryPreferences::getString(key);
    }
    std::set<QString> failingReads;
};

// Each test gets a fresh server, preference store and vault. Both delays default to 60 seconds, so
// timers stay idle unless a test shortens them before calling makeProvider.
class AuthProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // If no port can be bound, the fatal failure in SetUp means the test body does not run.
        ASSERT_TRUE(service.start());
        waitUntilServing(service);
        // Default answers are installed after the readiness probe, which has already cleared the
        // request log.
        serveSignedInAccount();
    }

    void TearDown() override
    {
        // Let the network objects of destroyed sessions close their connections,
        // so the service does not wait out its keep-alive time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // One answered request proves the server loop runs, so stopping it cannot
    // race its start.
    static void waitUntilServing(DevService &s)
    {
        // A plain httplib client, independent of the provider's network stack, with a 5 second
        // connection timeout.
        httplib::Client client("127.0.0.1", s.port());
        client.set_connection_timeout(5);
        ASSERT_TRUE(client.Get("/ready"));
        // Drops the /ready probe, so calls and routesSeen count only the provider's requests.
        s.clearRequests();
    }

    void serveSignedInAccount()
    {
        // The login answer carries token, user and workspaces in one body, so a successful sign-in
        // sends no further request.
        service.respond("POST /login", Reply::json(200, std::string(R"({"token":"5|s3cret","user":)") + kUserJson +
                                                            R"(,"workspaces":)" + workspacesJson + "}"));
        service.respond("GET /user", Reply::json(200, kUserJson));
        service.respond("GET /workspaces", Reply::json(200, workspacesJson));
        // Logout and revocation succeed by default, so nothing is queued unless a test makes them
        // fail.
        service.respond("POST /logout", Reply::empty(204));
        service.respond("POST /tokens/revoke", Reply::empty(204));
    }

    // An empty baseUrl means the running service; a test passes a saved address once that service
    // has been stopped. The delays are copied in here, so a test must set them before this call.
    std::unique_ptr<AuthProvider> makeProvider(std::string baseUrl = {})
    {
        AuthProvider::Options options;
        options.baseUrl = QString::fromStdString(baseUrl.empty() ? service.baseUrl() : baseUrl);
        options.preferences = prefs;
        // A new store over the shared vault, so the token outlives this provider.
        options.tokenStore = std::make_unique<SharedTokenStore>(vault);
        options.recheckDelay = recheckDelay;
        options.revokeRetryInterval = revokeInterval;
        options.requestTimeout = 5s;
        return std::make_unique<AuthProvider>(std::move(options));
    }

    std::optional<QString> stored(const QString &key) const
    {
        const auto it = prefs->values().find(key);
        if (it == prefs->values().end())
            return std::nullopt;
        // std::get throws bad_variant_access if a test reads a key whose value is not a QString.
        return std::get<QString>(it->second);
    }

    int calls(const std::string &route) const
    {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.route == route;
        return n;
    }

    std::vector<std::string> routesSeen() const
    {
        std::vector<std::string> routes;
        for (const auto &r : service.requests())
            routes.push_back(r.route);
        return routes;
    }

    // Uses whatever POST /login currently answers, by default the token 5|s3cret.
    void signIn(AuthProvider &auth)
    {
        test::await(auth.login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        ASSERT_EQ(auth.status(), AuthStatus::signedIn);
    }

    DevService service;
    std::shared_ptr<BrittlePreferences> prefs = std::make_shared<BrittlePreferences>();
    std::shared_ptr<TokenVault> vault = std::make_shared<TokenVault>();
    std::chrono::milliseconds recheckDelay = 60s;
    std::chrono::milliseconds revokeInterval = 60s;
};

TEST_F(AuthProviderTest, SignInStoresTokenAndCacheThenARestartRestoresTheSession)
{
    auto auth = makeProvider();
    EXPECT_EQ(auth->status(), AuthStatus::checking);
    // The session key contains host and port, so sessions for different servers stay apart in the
    // same preferences.
    EXPECT_EQ(auth->sessionKey(), QStringLiteral("auth.session (127.0.0.1:%1)").arg(service.port()));
    // Set to the opposite of the account's 12h format, so the later check shows that sign-in
    // applied the account's setting.
    setUse24HourFormat(true);
    signIn(*auth);
    EXPECT_EQ(vault->token, token);
    EXPECT_EQ(auth->api().token(), token);
    // The cache is compared as text, so field order and compact formatting are part of what is
    // checked.
    EXPECT_EQ(stored(auth->sessionKey()), QString::fromUtf8(kCachedSessionJson));
    ASSERT_TRUE(auth->user());
    EXPECT_EQ(auth->user()->name, QStringLiteral("Ada"));
    ASSERT_EQ(auth->workspaces().size(), 1u);
    EXPECT_FALSE(auth->offline());
    EXPECT_FALSE(use24HourFormat());
    EXPECT_EQ(userTimeZone().id(), QByteArray("Pacific/Auckland"));
    // The login body carries a device name along with the credentials.
    EXPECT_EQ(service.requests().back().body,
              R"({"email":"ada@example.com","password":"pw","device_name":"Corvane for Windows"})");

    // A new session object on the same store and preferences.
    auth.reset();
    // Clearing the log makes the next assertion list only the restore's requests.
    service.clearRequests();
    auto restarted = makeProvider();
    test::await(restarted->restoreSession());
    EXPECT_EQ(restarted->status(), AuthStatus::signedIn);
    EXPECT_FALSE(restarted->offline());
    EXPECT_EQ(restarted->user()->email, QStringLiteral("ada@example.com"));
    // With a stored token, restore fetches the user and then the workspaces, in that order, and
    // sends nothing else.
    EXPECT_EQ(routesSeen(), (std::vector<std::string>{"GET /user", "GET /workspaces"}));
    EXPECT_EQ(service.requests().front().header("Authorization"), "Bearer 5|s3cret");
}

TEST_F(AuthProviderTest, StartWithoutATokenSignsOutWithoutRequests)
{
    auto auth = makeProvider();
    int notified = 0;
    // Counts change notifications, to show that restore emits exactly one even when it fetches
    // nothing.
    QObject::connect(auth.get(), &AuthProvider::changed, [&] { ++notified; });
    test::await(auth->restoreSession());
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AuthProviderTest, A401AtStartSignsOutLocallyAndDeletesTokenAndCache)
{
    vault->token = token;
    // The key is spelled out by hand because it must exist before the provider that would name it.
    prefs->put(QStringLiteral("auth.session (127.0.0.1:%1)").arg(service.port()),
               QString::fromUtf8(kCachedSessionJson));
    // Only this route changes, so the token is refused on the very first request.
    service.respond("GET /user", Reply::json(401, R"({"message":"Unauthenticated."})"));
    auto auth = makeProvider();
    test::await(auth->restoreSession());
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);
    EXPECT_FALSE(vault->token);
    EXPECT_FALSE(stored(auth->sessionKey()));
    EXPECT_FALSE(auth->api().token());
    EXPECT_FALSE(auth->user());
    // A 401 at start signs out silently: no session-ended text is set, as it would be by
    // sessionEnded.
    EXPECT_FALSE(auth->sessionEndedMessage());
    // The token was refused rather than unreachable, so no recheck is scheduled.
    EXPECT_FALSE(auth->recheckScheduled());
}

TEST_F(AuthProviderTest, AnUnreachableServiceKeepsTheUserOnTheCacheAndChecksAgain)
{
    // A service that has gone away: its port refuses connections.
    const int port = service.port();
    // The address is saved before stop, so the provider can still be aimed at the dead port.
    const std::string baseUrl = service.baseUrl();
    service.stop();
    vault->token = token;
    // The cache is keyed by the old port, which matches the provider's key because the same
    // address is used.
    prefs->put(QStringLiteral("auth.session (127.0.0.1:%1)").arg(port), QString::fromUtf8(kCachedSessionJson));
    // Short enough for the recheck to fire inside the wait below.
    recheckDelay = 100ms;
    auto auth = makeProvider(baseUrl);
    test::await(auth->restoreSession());
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);
    EXPECT_TRUE(auth->offline());
    // A refused connection gives the connection text, not the maintenance text that a 503 gives.
    EXPECT_EQ(auth->offlineMessage(), NetworkException::kConnectionMessage);
    ASSERT_TRUE(auth->user());
    EXPECT_EQ(auth->user()->id, 3);
    EXPECT_EQ(auth->workspaces().size(), 1u);
    EXPECT_TRUE(auth->recheckScheduled());

    // The service comes back on the same port: the re-check signs in online.
    DevService back(DevService::Options{false, port, "127.0.0.1"});
    ASSERT_TRUE(back.start());
    waitUntilServing(back);
    back.respond("GET /user", Reply::json(200, kUserJson));
    back.respond("GET /workspaces", Reply::json(200, R"([])"));
    // Polls until a scheduled recheck reaches the new server and succeeds.
    ASSERT_TRUE(test::waitUntil([&] { return !auth->offline(); }, 10s));
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);
    EXPECT_FALSE(auth->offlineMessage());
    EXPECT_TRUE(auth->workspaces().empty());
    EXPECT_FALSE(auth->recheckScheduled());
    // The cache is rewritten from the fresh answer, here with an empty workspace list.
    EXPECT_EQ(stored(auth->sessionKey()),
              QString::fromUtf8(R"({"user":)") + QString::fromUtf8(kUserJson) + QStringLiteral(R"(,"workspaces":[]})"));
    auth.reset();
    // Runs the deferred deletes while back is still alive, since back is destroyed at the end of
    // this scope, before the fixture's TearDown.
    TearDown();
}

TEST_F(AuthProviderTest, AFailedCheckWithoutACacheSignsInWithNothingAndKeepsChecking)
{
    vault->token = token;
    // 50ms lets several rechecks happen inside the ten second wait.
    recheckDelay = 50ms;
    // Every call gets 503, so each recheck fails as well.
    service.respond("GET /user", Reply::json(503, "{}"));
    auto auth = makeProvider();
    test::await(auth->restoreSession());
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);
    EXPECT_TRUE(auth->offline());
    // A 503 yields the maintenance text.
    EXPECT_EQ(auth->offlineMessage(),
              QStringLiteral("Corvane is down for a few minutes for maintenance. Try again shortly."));
    // With no cache there is no user, yet the status is still signedIn.
    EXPECT_FALSE(auth->user());
    EXPECT_TRUE(auth->workspaces().empty());
    // Still failing: checked again, and again, on the injected delay. The
    // service logs a call before the client has read its answer, so wait for
    // the next check to be scheduled too.
    ASSERT_TRUE(test::waitUntil([&] { return calls("GET /user") >= 3 && auth->recheckScheduled(); }, 10s));
    EXPECT_TRUE(auth->offline());
}

TEST_F(AuthProviderTest, AnAnswerOfTheWrongShapeKeepsTheUserWithTheUnexpectedResponseText)
{
    auto auth = makeProvider();
    signIn(*auth);
    // Only workspaces is malformed: the user request succeeds, but the check as a whole fails.
    service.respond("GET /workspaces", Reply::json(200, R"({"not":"a list"})"));
    // retry re-runs the online check on an already signed-in provider.
    test::await(auth->retry());
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);
    EXPECT_TRUE(auth->offline());
    EXPECT_EQ(auth->offlineMessage(), NetworkException::kUnexpectedResponseMessage);
    // The current user and workspaces stay.
    EXPECT_EQ(auth->user()->id, 3);
    EXPECT_EQ(auth->workspaces().size(), 1u);
}

TEST_F(AuthProviderTest, SignOutWithTheServiceFailingQueuesTheRevocationAndRetries)
{
    // A retry interval short enough for two attempts inside the wait below.
    revokeInterval = 50ms;
    auto auth = makeProvider();
    signIn(*auth);
    service.respond("POST /logout", Reply::json(500, "{}"));
    // Only the first revoke call gets 503; later calls fall back to the default 204.
    service.fault("POST /tokens/revoke", 1, Reply::json(503, "{}"));
    test::await(auth->logout());
    // Sign-out completes locally even though the service refused it.
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);
    EXPECT_FALSE(vault->token);
    EXPECT_FALSE(auth->api().token());
    EXPECT_FALSE(stored(auth->sessionKey()));
    const QString hash = sha256Hex("s3cret");
    // The queue entry is id 5 and the hex SHA-256 of the secret part, not the token itself.
    EXPECT_EQ(stored(auth->pendingRevocations().key()), QStringLiteral(R"([{"id":5,"hash":"%1"}])").arg(hash));
    EXPECT_TRUE(auth->revokeRetryScheduled());

    // The first retry meets 503 and keeps it; the next one gets through.
    ASSERT_TRUE(test::waitUntil([&] { return !stored(auth->pendingRevocations().key()); }, 10s));
    // Two calls: the refused one and the one that succeeded, after which the timer stops.
    EXPECT_EQ(calls("POST /tokens/revoke"), 2);
    EXPECT_FALSE(auth->revokeRetryScheduled());
    for (const auto &r : service.requests()) {
        if (r.route == "POST /tokens/revoke") {
            // Every revoke request sends the same id and hash, so the retry reuses the queued
            // entry.
            EXPECT_EQ(r.body, QStringLiteral(R"({"token_id":5,"token_hash":"%1"})").arg(hash).toStdString());
        }
    }
}

TEST_F(AuthProviderTest, SignOutQueuesNothingFor401OrATokenWithoutAnId)
{
    // Three ways to end up with nothing to revoke. A 401 means the service has already refused the
    // token. The other two tokens have no decimal id before a bar, so no entry can be built even
    // though logout fails with 500.
    struct Case {
        const char *token;
        int logoutStatus;
    };
    for (const Case c : {Case{"5|s3cret", 401}, Case{"plain", 500}, Case{"abc|def", 500}}) {
        vault->token = QString::fromUtf8(c.token);
        auto auth = makeProvider();
        // Restoring from the preset token signs in through the default user and workspaces
        // answers.
        test::await(auth->restoreSession());
        service.respond("POST /logout", Reply::json(c.logoutStatus, "{}"));
        test::await(auth->logout());
        EXPECT_EQ(auth->status(), AuthStatus::signedOut) << c.token;
        EXPECT_FALSE(stored(auth->pendingRevocations().key())) << c.token;
        EXPECT_FALSE(auth->revokeRetryScheduled()) << c.token;
    }
}

TEST_F(AuthProviderTest, SignOutFallsBackToTheLiveTokenWhenTheStoreCannotBeRead)
{
    auto auth = makeProvider();
    signIn(*auth);
    // The store fails only after sign-in, so the provider still holds the token in memory.
    vault->failRead = true;
    service.respond("POST /logout", Reply::json(502, "{}"));
    test::await(auth->logout());
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);
    // The entry matches the signed-in token, so the token held in memory was used when the store
    // could not be read.
    EXPECT_EQ(stored(auth->pendingRevocations().key()),
              QStringLiteral(R"([{"id":5,"hash":"%1"}])").arg(sha256Hex("s3cret")));
}

TEST_F(AuthProviderTest, RevocationKeepsTemporaryFailuresAndDropsRefusals)
{
    auto auth = makeProvider();
    const auto key = auth->pendingRevocations().key();
    // Three queued; the second meets 503: the first goes, the others stay, the timer runs.
    prefs->put(key, QStringLiteral(R"([{"id":1,"hash":"a"},{"id":2,"hash":"b"},{"id":3,"hash":"c"}])"));
    // Only the second call gets 503. The first entry is removed, and the second and third both
    // stay queued.
    service.fault("POST /tokens/revoke", 2, Reply::json(503, "{}"));
    test::await(auth->revokePendingTokens());
    EXPECT_EQ(stored(key), QStringLiteral(R"([{"id":2,"hash":"b"},{"id":3,"hash":"c"}])"));
    EXPECT_TRUE(auth->revokeRetryScheduled());

    struct Case {
        Reply reply;
        bool kept;
    };
    // 404, 429, 5xx and an answer that is not JSON count as temporary and keep the whole queue.
    // 401 and 422 count as a refusal: that entry is dropped and the next one is tried.
    const Case cases[] = {
        {Reply::json(404, "{}"), true},     {Reply::json(429, "{}"), true},  {Reply::json(500, "{}"), true},
        {Reply::json(504, "{}"), true},     {Reply::json(401, "{}"), false}, {Reply::json(422, "{}"), false},
        {Reply::json(403, "<html>"), true}, // not JSON: the unexpected-response NetworkException
    };
    for (const auto &c : cases) {
        // reset clears routes and the request log, so calls counts only this case; the default 204
        // is then put back before the one-off fault.
        service.reset();
        service.respond("POST /tokens/revoke", Reply::empty(204));
        service.fault("POST /tokens/revoke", 1, c.reply);
        prefs->put(key, QStringLiteral(R"([{"id":1,"hash":"a"},{"id":2,"hash":"b"}])"));
        test::await(auth->revokePendingTokens());
        if (c.kept) {
            EXPECT_EQ(stored(key), QStringLiteral(R"([{"id":1,"hash":"a"},{"id":2,"hash":"b"}])")) << c.reply.status;
            EXPECT_EQ(calls("POST /tokens/revoke"), 1) << c.reply.status;
            // After a kept failure the retry timer runs; after a refusal followed by a success it
            // is cleared.
            EXPECT_TRUE(auth->revokeRetryScheduled());
        } else {
            // Dropped, and the next entry is still tried.
            EXPECT_FALSE(stored(key)) << c.reply.status;
            EXPECT_EQ(calls("POST /tokens/revoke"), 2) << c.reply.status;
            EXPECT_FALSE(auth->revokeRetryScheduled());
        }
    }
}

TEST_F(AuthProviderTest, ARevocationQueuedDuringARunKeepsTheRetryTimer)
{
    auto auth = makeProvider();
    signIn(*auth);
    const auto key = auth->pendingRevocations().key();
    prefs->put(key, QStringLiteral(R"([{"id":1,"hash":"a"}])"));
    // 300ms before the answer's head keeps the run in flight while the sign-out happens.
    Reply slow = Reply::empty(204);
    slow.delayBeforeHead = 300ms;
    service.respond("POST /tokens/revoke", slow);
    // Not awaited yet, so the run sits on its first request.
    auto running = auth->revokePendingTokens();
    ASSERT_TRUE(test::waitUntil([&] { return calls("POST /tokens/revoke") == 1; }, 5s));
    // A sign-out the service fails queues the session's token meanwhile.
    service.respond("POST /logout", Reply::json(503, "{}"));
    test::await(auth->logout());
    // The failed sign-out queued token 5 and armed the timer while the run was still going.
    ASSERT_TRUE(auth->revokeRetryScheduled());

    // The run gets through the entries it loaded; the one queued since still waits.
    test::await(std::move(running));
    // Entry 1 is gone and the entry added mid-run is still stored, so finishing the run does not
    // overwrite the queue with the list it loaded.
    EXPECT_EQ(stored(key), QStringLiteral(R"([{"id":5,"hash":"%1"}])").arg(sha256Hex("s3cret")));
    // Finishing the run must not cancel the timer while an entry is still queued.
    EXPECT_TRUE(auth->revokeRetryScheduled());
}

TEST_F(AuthProviderTest, AFailingRevocationStepNeverStopsStartSignInOrACheck)
{
    auto auth = makeProvider();
    const auto key = auth->pendingRevocations().key();
    // Arm the retry timer with a queued entry that meets 503.
    prefs->put(key, QStringLiteral(R"([{"id":1,"hash":"a"}])"));
    // Every revoke call fails, so the timer stays armed.
    service.respond("POST /tokens/revoke", Reply::json(503, "{}"));
    test::await(auth->revokePendingTokens());
    ASSERT_TRUE(auth->revokeRetryScheduled());

    // Now the queue itself cannot be read.
    prefs->failingReads.insert(key);
    // Sign-in, retry and a fresh restore each still succeed while the queue key throws on read.
    signIn(*auth);
    test::await(auth->retry());
    EXPECT_EQ(auth->status(), AuthStatus::signedIn);
    EXPECT_FALSE(auth->offline());
    EXPECT_TRUE(auth->revokeRetryScheduled());

    // A second provider on the same failing preferences; its restore also starts a revocation run.
    auto restarted = makeProvider();
    test::await(restarted->restoreSession());
    EXPECT_EQ(restarted->status(), AuthStatus::signedIn);
}

TEST_F(AuthProviderTest, ATokenThatCannotBeStoredIsForgottenAndQueuedForRevocation)
{
    // The service issues the token, but the vault refuses it.
    vault->failWrite = true;
    auto auth = makeProvider();
    try {
        test::await(auth->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        ADD_FAILURE() << "sign-in succeeded without a stored token";
    } catch (const ApiException &e) {
        // The failure surfaces as an ApiException with the provider's own text.
        EXPECT_EQ(e.message(), AuthProvider::kTokenNotSavedMessage);
    }
    EXPECT_NE(auth->status(), AuthStatus::signedIn);
    EXPECT_FALSE(auth->api().token());
    EXPECT_FALSE(auth->user());
    // The token the service issued is queued for revocation, and the retry timer is armed.
    EXPECT_EQ(stored(auth->pendingRevocations().key()),
              QStringLiteral(R"([{"id":5,"hash":"%1"}])").arg(sha256Hex("s3cret")));
    EXPECT_TRUE(auth->revokeRetryScheduled());
}

TEST_F(AuthProviderTest, AnUnreadableSignInAnswerFailsWithTheUnexpectedResponseText)
{
    const std::string user = kUserJson;
    const std::string workspaces = workspacesJson;
    // Each body fails a different check: a list instead of an object, missing user and workspaces,
    // a numeric token, a user that is a list, workspaces that is an object, a workspace id given
    // as a string, and a null token.
    const std::string cases[] = {
        "[]",
        R"([{"token":"5|s3cret"}])",
        R"({"token":5,"user":)" + user + R"(,"workspaces":)" + workspaces + "}",
        R"({"token":"5|s3cret","user":[],"workspaces":)" + workspaces + "}",
        R"({"token":"5|s3cret","user":)" + user + R"(,"workspaces":{}})",
        R"({"token":"5|s3cret","user":)" + user + R"(,"workspaces":[{"id":"7"}]})",
        R"({"token":null,"user":)" + user + R"(,"workspaces":)" + workspaces + "}",
    };
    for (const std::string &body : cases) {
        SCOPED_TRACE(body);
        service.respond("POST /login", Reply::json(200, body));
        auto auth = makeProvider();
        try {
            test::await(auth->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
            ADD_FAILURE() << "signed in on an unreadable answer";
        } catch (const NetworkException &e) {
            EXPECT_EQ(e.message(), NetworkException::kUnexpectedResponseMessage);
        }
        EXPECT_NE(auth->status(), AuthStatus::signedIn);
        EXPECT_FALSE(auth->api().token());
        // Nothing reaches the vault or the cache, so a bad answer leaves no session behind.
        EXPECT_FALSE(vault->token);
        EXPECT_FALSE(stored(auth->sessionKey()));
    }
}

TEST_F(AuthProviderTest, ACheckInFlightAtSignOutDoesNotSignTheUserBackIn)
{
    // A slow check that ends in a failure (which would sign in on the cache)
    // or in success (which would sign in online).
    for (const int status : {503, 200}) {
        // Fresh routes for each pass, since the previous pass installed a slow GET /user.
        service.reset();
        serveSignedInAccount();
        auto auth = makeProvider();
        signIn(*auth);
        // For 200 the user record is served, and GET /workspaces keeps its default.
        Reply slow = status == 200 ? Reply::json(200, kUserJson) : Reply::json(status, "{}");
        slow.delayBeforeHead = 300ms;
        service.respond("GET /user", slow);
        // Started but not awaited, so it is still waiting on GET /user when logout runs.
        auto checking = auth->retry();
        ASSERT_TRUE(test::waitUntil([&] { return calls("GET /user") == 1; }, 5s));
        test::await(auth->logout());
        ASSERT_EQ(auth->status(), AuthStatus::signedOut);
        // The check now finishes and must find that the session it began with is gone.
        test::await(std::move(checking));
        EXPECT_EQ(auth->status(), AuthStatus::signedOut) << status;
        EXPECT_FALSE(auth->user()) << status;
        EXPECT_FALSE(auth->offline()) << status;
        EXPECT_FALSE(auth->recheckScheduled()) << status;
        EXPECT_FALSE(auth->api().token()) << status;
        EXPECT_FALSE(stored(auth->sessionKey())) << status;
    }
}

TEST_F(AuthProviderTest, ASignOutStillWaitingOnTheServiceLeavesALaterSessionAlone)
{
    // The session ends (sync refused) and the user signs in again while the
    // sign-out request of the old session is still under way.
    for (const int status : {500, 204}) {
        SCOPED_TRACE(status);
        service.reset();
        serveSignedInAccount();
        // New preferences and a new vault each pass, so a queue or token left by the previous pass
        // cannot leak into this one.
        prefs = std::make_shared<BrittlePreferences>();
        vault = std::make_shared<TokenVault>();
        auto auth = makeProvider();
        signIn(*auth);
        Reply slow = status == 204 ? Reply::empty(204) : Reply::json(status, "{}");
        slow.delayBeforeHead = 300ms;
        service.respond("POST /logout", slow);
        auto signingOut = auth->logout();
        ASSERT_TRUE(test::waitUntil([&] { return calls("POST /logout") == 1; }, 5s));
        // The session ends while the old logout is still waiting for its answer.
        test::await(auth->sessionEnded(0));
        ASSERT_EQ(auth->status(), AuthStatus::signedOut);
        // The new sign-in gets a different token, so any stale write from the old session would
        // show.
        service.respond("POST /login", Reply::json(200, std::string(R"({"token":"6|fresh","user":)") + kUserJson +
                                                            R"(,"workspaces":)" + workspacesJson + "}"));
        signIn(*auth);

        // When the old sign-out finally returns, it must not clear the new token, cache or user.
        test::await(std::move(signingOut));
        EXPECT_EQ(auth->status(), AuthStatus::signedIn);
        EXPECT_EQ(vault->token, QStringLiteral("6|fresh"));
        EXPECT_EQ(auth->api().token(), QStringLiteral("6|fresh"));
        EXPECT_TRUE(auth->user());
        EXPECT_TRUE(stored(auth->sessionKey()));
        // Only the old token is queued when its sign-out failed.
        const std::optional<QString> queued =
            status == 204 ? std::nullopt
                          : std::optional(QStringLiteral(R"([{"id":5,"hash":"%1"}])").arg(sha256Hex("s3cret")));
        EXPECT_EQ(stored(auth->pendingRevocations().key()), queued);
    }
}

TEST_F(AuthProviderTest, OnlyTheLatestOfOverlappingChecksCounts)
{
    auto auth = makeProvider();
    signIn(*auth);
    Reply slow = Reply::json(503, "{}");
    slow.delayBeforeHead = 300ms;
    // Only the first GET /user is slow and fails; the second retry gets the default 200.
    service.fault("GET /user", 1, slow);
    auto older = auth->retry();
    ASSERT_TRUE(test::waitUntil([&] { return calls("GET /user") == 1; }, 5s));
    // The newer check completes first and succeeds.
    test::await(auth->retry());
    EXPECT_FALSE(auth->offline());
    // The older check's late 503 is ignored: no offline state and no recheck.
    test::await(std::move(older));
    EXPECT_FALSE(auth->offline());
    EXPECT_FALSE(auth->recheckScheduled());
}

TEST_F(AuthProviderTest, SessionEndedSignsOutWithTheWaitingChangesText)
{
    struct Case {
        std::int64_t waiting;
        const char *text;
    };
    // Zero waiting changes gives a generic text; one and three check the singular and plural
    // wording.
    const Case cases[] = {
        {0, "Your session has ended. Sign in again to carry on."},
        {1, "Your session has ended. Sign in again to sync your 1 waiting change."},
        {3, "Your session has ended. Sign in again to sync your 3 waiting changes."},
    };
    auto auth = makeProvider();
    for (const auto &c : cases) {
        // Signs in again each pass, because sessionEnded signs out.
        signIn(*auth);
        test::await(auth->sessionEnded(c.waiting));
        EXPECT_EQ(auth->status(), AuthStatus::signedOut);
        EXPECT_EQ(auth->sessionEndedMessage(), QString::fromUtf8(c.text));
        EXPECT_FALSE(vault->token);
    }
    // While signed out it does nothing.
    test::await(auth->sessionEnded(2));
    EXPECT_EQ(auth->sessionEndedMessage(), QString::fromUtf8(cases[2].text));
    // A later sign-in clears the message.
    signIn(*auth);
    EXPECT_FALSE(auth->sessionEndedMessage());
}

TEST_F(AuthProviderTest, DisposeCancelsTheTimers)
{
    vault->token = token;
    service.respond("GET /user", Reply::json(503, "{}"));
    service.respond("POST /tokens/revoke", Reply::json(503, "{}"));
    auto auth = makeProvider();
    // Queued after construction because the key comes from the provider. Restore then runs both
    // the check and the revocation; both meet 503 and arm their timers.
    prefs->put(auth->pendingRevocations().key(), QStringLiteral(R"([{"id":1,"hash":"a"}])"));
    test::await(auth->restoreSession());
    ASSERT_TRUE(auth->recheckScheduled());
    ASSERT_TRUE(auth->revokeRetryScheduled());
    // dispose stops both timers at once.
    auth->dispose();
    EXPECT_FALSE(auth->recheckScheduled());
    EXPECT_FALSE(auth->revokeRetryScheduled());
}

} // namespace
