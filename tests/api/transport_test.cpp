// The transport over real HTTP: both time-out limits, the size limit,
// transport failures, redirects, cookies and the bearer token.

#include "api_fixture.h"

#include <QElapsedTimer>

namespace corvane::test {
namespace {

// Exact user-facing time-out text; expectNetworkError compares it character for character, so any
// change to the client's wording must be copied here.
const QString kTimeout = QStringLiteral("Corvane didn't respond in time. Check your connection and try again.");
// Expected text for every case below in which the server cannot be reached or the exchange cannot
// finish: refused connection, cut body, untrusted certificate, off-origin redirect and closed
// client.
const QString kUnreachable = QStringLiteral("Can't reach Corvane. Check your connection and try again.");

// The failure must be exactly a NetworkException with `message`.
void expectNetworkError(const Failure &failure, const QString &message)
{
    // An ASSERT inside a void helper returns from the helper only; the calling test goes on, but
    // it is already marked failed.
    ASSERT_TRUE(failure.error) << "no failure";
    const NetworkException *e = failure.as<NetworkException>();
    ASSERT_TRUE(e) << "not a NetworkException";
    EXPECT_EQ(e->message().toStdString(), message.toStdString());
    // A transport failure has no HTTP status, so 0 here separates it from errors the server
    // answered with; it must also carry no retry hint and not be marked temporary.
    EXPECT_EQ(e->statusCode(), 0);
    EXPECT_EQ(e->code(), QStringLiteral("network"));
    EXPECT_FALSE(e->retryAfter());
    EXPECT_FALSE(e->isTemporary());
}

using Transport = ServiceTest;

TEST_F(Transport, NoResponseHeadWithinTheLimitIsATimeout)
{
    dev::Reply stalled = dev::Reply::json(200, kUserJson);
    // The head is held back for 30 s, far past the fixture's short limit, so the call can only end
    // within 10 s through the client's wait for the head.
    stalled.delayBeforeHead = 30s;
    service.fault("GET /user", 1, stalled);

    QElapsedTimer elapsed;
    elapsed.start();
    expectNetworkError(failureOf(api->getUser()), kTimeout);
    // The lower bound allows 20 ms of timer slack. A failure that comes well before kShortLimit
    // would mean something other than the limit ended the call.
    EXPECT_GE(elapsed.elapsed(), kShortLimit.count() - 20);
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

TEST_F(Transport, ABodyThatStallsAfterItsFirstBytesIsATimeout)
{
    dev::Reply stalled = dev::Reply::json(200, kUserJson);
    // Five bytes arrive, then the body pauses for 30 s. The head has already come, so this can
    // only fail through a separate limit on the wait for body data.
    stalled.chunkBytes = 5;
    stalled.pauseBetweenChunks = 30s;
    service.fault("GET /user", 1, stalled);

    QElapsedTimer elapsed;
    elapsed.start();
    expectNetworkError(failureOf(api->getUser()), kTimeout);
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

TEST_F(Transport, EachLimitCoversOneWaitNotTheWholeExchange)
{
    // A late head and a slow but steady body: every single wait stays within
    // its limit although the whole answer takes several limits.
    api = makeClient(800ms, 800ms);
    dev::Reply slow = dev::Reply::json(200, kUserJson);
    slow.delayBeforeHead = 400ms;
    // The +1 keeps the body to at most five chunks. For a 100-byte body the chunks are 21 bytes,
    // which gives 5 chunks and 4 pauses of 350 ms, each under the 800 ms limit.
    slow.chunkBytes = kUserJson.size() / 5 + 1;
    slow.pauseBetweenChunks = 350ms;
    service.fault("GET /user", 1, slow);

    QElapsedTimer elapsed;
    elapsed.start();
    const User user = await(api->getUser());
    EXPECT_EQ(user.email, QStringLiteral("ann@example.com"));
    // More than 1200 ms passed, which is longer than one 800 ms limit, yet the call succeeded. A
    // single timer over the whole exchange would have failed it.
    EXPECT_GT(elapsed.elapsed(), 800 + 400);
}

TEST_F(Transport, ARefusedConnectionIsTheConnectionError)
{
    // Starting and then stopping a service gives a base URL whose port no longer listens, so
    // connecting to it is refused.
    dev::DevService gone;
    ASSERT_TRUE(gone.start());
    const std::string baseUrl = gone.baseUrl();
    gone.stop();

    api = makeClient(5s, 5s, baseUrl);
    expectNetworkError(failureOf(api->getWorkspaces()), kUnreachable);
}

TEST_F(Transport, AConnectionClosedMidBodyIsTheConnectionError)
{
    // Every call is cut: the HTTP stack may try a closed request again.
    dev::Reply cut = dev::Reply::json(200, kUserJson);
    cut.chunkBytes = 10;
    cut.closeAfterChunks = 1;
    // Announcing a length and then closing after the first 10 bytes makes the body visibly short,
    // rather than a complete answer that merely ended.
    cut.declareLength = true;
    service.respond("GET /user", cut);

    // Ten calls in a row must each fail the same way, so a retry by the HTTP stack never turns
    // into a success or a different error.
    for (int attempt = 0; attempt < 10; ++attempt)
        expectNetworkError(failureOf(api->getUser()), kUnreachable);
}

TEST_F(Transport, AnUntrustedCertificateIsTheConnectionError)
{
    dev::DevService https(dev::DevService::Options{.https = true});
    ASSERT_TRUE(https.start());
    https.respond("GET /user", dev::Reply::json(200, kUserJson));

    api = makeClient(5s, 5s, https.baseUrl());
    expectNetworkError(failureOf(api->getUser()), kUnreachable);
    // No request reached the HTTPS service's handler, so nothing, not even the bearer token, was
    // sent over the rejected connection.
    EXPECT_TRUE(https.requests().empty());
    api.reset();
    // Pending deferred deletions are processed here, while the local HTTPS service still exists;
    // it is destroyed only at the end of the scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Transport, RedirectsAreFollowedWithinTheSameOriginOnly)
{
    dev::Reply moved = dev::Reply::empty(307);
    moved.headers = {{"Location", service.baseUrl() + "/user"}};
    // The first GET /user gets the 307 back to the same URL, and the plain respond answers the
    // call that follows the redirect.
    service.fault("GET /user", 1, moved);
    service.respond("GET /user", dev::Reply::json(200, kUserJson));

    EXPECT_EQ(await(api->getUser()).id, 1);
    const auto followed = service.requests();
    ASSERT_GE(followed.size(), 2u);
    // The original request and the followed one both carry the fixture's token, so a same-origin
    // redirect keeps Authorization.
    for (const auto &request : followed)
        EXPECT_EQ(request.header("Authorization"), "Bearer 7|secret");

    // Another origin (here: another port) never sees the request or the token.
    dev::DevService other;
    ASSERT_TRUE(other.start());
    other.respond("GET /workspaces", dev::Reply::json(200, "[]"));
    moved.headers = {{"Location", other.baseUrl() + "/workspaces"}};
    service.respond("GET /workspaces", moved);

    // An off-origin redirect is not followed; the call fails as unreachable.
    expectNetworkError(failureOf(api->getWorkspaces()), kUnreachable);
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(Transport, AnAnswerPastTheSizeLimitIsCutOffAsAnUnexpectedResponse)
{
    // The real sign-in shape is built from the fixture JSON; padding later grows each body to its
    // case size.
    const std::string login = R"({"token":"8|abc","user":)" + kUserJson + R"(,"workspaces":[)" + kWorkspaceJson + "]}";
    const std::string page = R"({"server_time":"2024-03-04T09:00:00.000Z","next_after":null,"time_entries":[]})";
    constexpr std::size_t kLimit = NetworkClient::kMaxBodyBytes;
    constexpr std::size_t kHuge = 100u * 1000 * 1000;
    struct Case {
        const char *name;
        bool signIn;
        int status;
        std::string body;
        std::size_t size;
        // Chunked, so that no length is announced.
        bool chunked;
        // When read is true, the answer must be accepted; every other case must be cut off.
        bool read;
    };
    const Case cases[] = {
        {"a sign-in answer whose length says so", true, 200, login, kHuge, false, false},
        {"a changes page that never says its length", false, 200, page, kHuge, true, false},
        {"an error object", false, 422, R"({"message":"Invalid."})", kHuge, true, false},
        {"one byte over", true, 200, login, kLimit + 1, true, false},
        {"a sign-in answer of the limit exactly", true, 200, login, kLimit, false, true},
    };
    api = makeClient(10s, 10s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dev::Reply huge = dev::Reply::json(c.status, c.body);
        // Padding tops the body up to c.size. In the "limit exactly" case the whole answer is
        // exactly kMaxBodyBytes and is accepted, while kLimit + 1 in the case above is refused.
        huge.padding = c.size - c.body.size();
        // A nonzero chunk size makes the reply chunked, so the client cannot reject it from a
        // length and must count bytes as they arrive.
        huge.chunkBytes = c.chunked ? 256 * 1024 : 0;
        // Each case replaces the route's handler, so one client serves all the cases in turn.
        service.respond(c.signIn ? "POST /login" : "GET /workspaces/{w}/sync/changes", huge);

        const Failure failure = c.signIn
                                    ? failureOf(api->login(QStringLiteral("ann@example.com"), QStringLiteral("pw")))
                                    : failureOf(api->syncChanges(7));
        if (c.read)
            EXPECT_FALSE(failure.error);
        else
            expectNetworkError(failure, NetworkException::kUnexpectedResponseMessage);
    }
}

TEST_F(Transport, CookiesAreNeitherKeptNorSent)
{
    dev::Reply withCookie = dev::Reply::json(200, kUserJson);
    withCookie.headers = {{"Set-Cookie", "session=abc123; Path=/"}, {"Set-Cookie", "XSRF-TOKEN=x; Path=/api"}};
    service.respond("GET /user", withCookie);

    await(api->getUser());
    await(api->getUser());
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 2u);
    // The second call would carry a Cookie header if the first answer's Set-Cookie values had been
    // stored.
    EXPECT_EQ(log[1].header("Cookie"), std::nullopt);
}

TEST_F(Transport, EachRequestCarriesTheTokenHeldWhenItLeaves)
{
    service.respond("GET /user", dev::Reply::json(200, kUserJson));
    // The token changes between calls, and each logged request must show the token that was set
    // when that call was made.
    api->setToken(std::nullopt);
    await(api->getUser());
    api->setToken(QStringLiteral("12|abc"));
    await(api->getUser());
    api->setToken(std::nullopt);
    await(api->getUser());

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[1].header("Authorization"), "Bearer 12|abc");
    EXPECT_EQ(log[2].header("Authorization"), std::nullopt);
    for (const auto &request : log) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        // Both headers go on every request, including bodiless GETs.
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(Transport, ClosingTheClientEndsRequestsInFlight)
{
    dev::Reply stalled = dev::Reply::json(200, kUserJson);
    stalled.delayBeforeHead = 30s;
    service.fault("GET /user", 1, stalled);
    api = makeClient(10s, 10s);

    // The call is started without awaiting it, so it is still pending when the client closes.
    auto pending = api->getUser();
    // Waiting until the server logs the request ensures that close() hits a request actually in
    // flight, not one that has not yet been sent.
    ASSERT_TRUE(waitUntil([&] { return !service.requests().empty(); }));
    api->httpClient().close();
    expectNetworkError(failureOf(std::move(pending)), kUnreachable);
    // After close, new calls fail as well, not only the one that was pending.
    expectNetworkError(failureOf(api->getUser()), kUnreachable);
}

} // namespace
} // namespace corvane::test
