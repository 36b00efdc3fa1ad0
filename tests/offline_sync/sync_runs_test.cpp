/*
 * Checks how the engine schedules and ends its runs. It covers the retry delay formula, retries
 * driven by the engine's timer, periodic and debounced runs, and how each kind of failed answer
 * becomes a phase, a label and a retry. It also covers network changes, losing membership,
 * requests that arrive during a run, what start reads and waits for, and disposal or destruction
 * while calls are still waiting. Tests that need shorter timings change `timings` and call
 * makeEngine() to rebuild the engine before use. Many tests wait on the event loop with waitUntil
 * or processEvents, since runs, timers and some status updates happen through it.
 */
#include "sync_fixture.h"

#include "api/api_exception.h"
#include "utils/async.h"
#include "utils/qstring_print.h"

#include <QCoreApplication>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

TEST(SyncRetry, DelaysDoubleFromFiveSecondsToAQuarterHourAndHoldTheServiceWait)
{
    // failures: earlier failed attempts; retryAfter: the wait the service asked for; r: the random
    // draw, from 0 up to just under 1 in these cases; delay: the expected result.
    struct Case {
        int failures;
        std::optional<milliseconds> retryAfter;
        double r;
        milliseconds delay;
    };
    // Traced: the 5 s base doubles per failure (1 failure gives 10 s, 7 give 640 s) and is capped
    // at 900 s from 8 failures on, even at 40. Then r scales the delay by 0.8 + 0.4r: r of 0 gives
    // 4 s, 0.5 gives 5 s and nearly 1 gives 6 s, while a capped 900 s spans 720 to 1080 s. A
    // service wait replaces the back-off and ignores r: 2 s is raised to 5 s, 2 h is cut to 1 h,
    // and 42 s is kept.
    for (const Case c : {Case{0, std::nullopt, 0.0, 4000ms}, Case{0, std::nullopt, 0.5, 5000ms},
                         Case{0, std::nullopt, 0.9999999, 6000ms}, Case{1, std::nullopt, 0.5, 10'000ms},
                         Case{7, std::nullopt, 0.5, 640'000ms}, Case{8, std::nullopt, 0.5, 900'000ms},
                         Case{9, std::nullopt, 0.0, 720'000ms}, Case{9, std::nullopt, 0.9999999, 1'080'000ms},
                         Case{40, std::nullopt, 0.5, 900'000ms}, Case{3, 2000ms, 0.9, 5000ms},
                         Case{3, 7'200'000ms, 0.1, 3'600'000ms}, Case{0, 42'000ms, 0.0, 42'000ms}}) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(SyncEngine::retryDelay(c.failures, c.retryAfter, c.r), c.delay);
    }

    // Shortened timings scale the same schedule.
    const SyncEngine::Timings quick{.retryBase = 10ms,
                                    .retryMax = 60ms,
                                    .serviceWaitMin = 20ms,
                                    .serviceWaitMax = 50ms};
    // Same rules with a base of 10, a cap of 60 and service waits kept between 20 and 50. Two
    // failures give 40; three give 80, capped to 60, which becomes 48 with r of 0. Waits of 1, 30
    // and 7,200,000 become 20, 30 and 50.
    for (const Case c : {Case{0, std::nullopt, 0.5, 10ms}, Case{2, std::nullopt, 0.5, 40ms},
                         Case{3, std::nullopt, 0.5, 60ms}, Case{3, std::nullopt, 0.0, 48ms}, Case{0, 1ms, 0.5, 20ms},
                         Case{0, 30ms, 0.5, 30ms}, Case{0, 7'200'000ms, 0.5, 50ms}}) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(SyncEngine::retryDelay(c.failures, c.retryAfter, c.r, quick), c.delay);
    }
}

// The delays of the retries an engine schedules, in order.
std::shared_ptr<std::vector<milliseconds>> recordRetries(SyncEngine &engine)
{
    // Shared with the connected lambdas, which may run after this function returns.
    auto delays = std::make_shared<std::vector<milliseconds>>();
    QObject::connect(&engine, &SyncEngine::statusChanged, &engine, [&engine, delays] {
        // A failure schedules its retry right after publishing its phase.
        QMetaObject::invokeMethod(
            &engine,
            [&engine, delays] {
                const auto delay = engine.pendingRetry();
                // statusChanged fires more than once per run, so a delay is kept only when
                // attempts shows a failure that hasn't been recorded yet.
                if (delay && engine.attempts() > int(delays->size()))
                    delays->push_back(*delay);
            },
            Qt::QueuedConnection);
    });
    return delays;
}

TEST_F(SyncTest, FailedRunsAreRetriedByTheTimerWithADoublingDelay)
{
    timings.retryBase = 40ms;
    timings.retryMax = 160ms;
    // Rebuilds the engine so it uses the shortened timings.
    makeEngine();
    const auto delays = recordRetries(*engine);
    // The first four pulls fail with 500; the fifth goes through.
    for (int call = 1; call <= 4; ++call)
        service.fault(kChanges, call, dev::Reply::json(500, R"({"message":"Boom"})"));
    await(engine->start(false));
    sync();
    EXPECT_EQ(engine->attempts(), 1);
    // With no earlier failure, the delay is the 40 ms base.
    EXPECT_EQ(engine->pendingRetry(), std::optional<milliseconds>(40ms));

    // Three more failures, each retried by the timer alone, then a success.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kChanges) == 5 && !engine->isRunning(); }, 10s));
    // Each failure doubles the delay until the 160 ms cap, which then holds for the fourth.
    EXPECT_EQ(*delays, (std::vector<milliseconds>{40ms, 80ms, 160ms, 160ms}));
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
    // The successful run clears the count and the pending retry.
    EXPECT_EQ(engine->attempts(), 0);
    EXPECT_FALSE(engine->pendingRetry());
}

TEST_F(SyncTest, ThePeriodicRunGoesOnDuringFailures)
{
    timings.periodic = 50ms;
    makeEngine();
    // Only the first pull fails, and its retry uses the default, real-length back-off.
    service.fault(kChanges, 1, dev::Reply::json(500, R"({"message":"Boom"})"));
    await(engine->start(false));
    // The first periodic run fails and waits for its (real-length) retry; the next periodic run comes first.
    ASSERT_TRUE(waitUntil([&] { return engine->status().lastSynced.has_value(); }, 10s));
    EXPECT_GE(requestsTo(kChanges), 2);
    // That success resets attempts and drops the pending retry.
    EXPECT_EQ(engine->attempts(), 0);
    EXPECT_FALSE(engine->pendingRetry());
    // Stops the engine and waits, so no run outlives the test.
    engine->dispose();
    ASSERT_TRUE(waitUntil([&] { return !engine->isRunning(); }, 10s));
}

TEST_F(SyncTest, ABurstOfLocalChangesGivesOneRunAfterTheLast)
{
    timings.debounce = 30ms;
    makeEngine();
    download();
    // Pulls done before the burst, so the wait below sees the one new run.
    const int pulls = requestsTo(kChanges);
    for (const char *name : {"One", "Two", "Three"})
        await(store->createTag(ws, std::nullopt, QString::fromUtf8(name)));
    // Three calls inside the 30 ms window restart the wait each time, which gives one run.
    for (int i = 0; i < 3; ++i)
        engine->changed();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kChanges) > pulls && !engine->isRunning(); }, 10s));
    const auto pushes = requestsOf(kPush);
    ASSERT_EQ(pushes.size(), 1u);
    // The single push carries all three tags.
    EXPECT_EQ(Json::parse(pushes[0].body)["changes"].size(), 3u);
    EXPECT_EQ(engine->status().pending, 0);
    EXPECT_TRUE(outbox().empty());
}

struct FailureCase {
    // Used both as the trace and, with non-alphanumeric characters replaced, as the test name.
    const char *name;
    dev::Reply reply;
    SyncPhase phase;
    const char *label;
    // The expected pending retry; it is empty for phases that stop syncing.
    std::optional<milliseconds> retry;
};

class SyncFailures : public SyncTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SyncFailures, BecomeAPhaseAndARetry)
{
    const FailureCase &c = GetParam();
    // Only the first pull is faulted, so the follow-up run below succeeds.
    service.fault(kChanges, 1, c.reply);
    await(engine->start(false));
    sync();
    EXPECT_EQ(engine->status().phase, c.phase);
    EXPECT_EQ(engine->status().label(), QString::fromUtf8(c.label));
    EXPECT_EQ(engine->pendingRetry(), c.retry);
    // An attempt is counted only when the failure schedules a retry.
    EXPECT_EQ(engine->attempts(), c.retry ? 1 : 0);
    EXPECT_FALSE(engine->isRunning());
    // Only a sign-in failure ends the session.
    EXPECT_EQ(sessionEnds, c.phase == SyncPhase::signInRequired ? 1 : 0);

    // Phases that end syncing ignore later requests and network changes.
    if (c.phase == SyncPhase::signInRequired || c.phase == SyncPhase::unsupported) {
        sync();
        engine->networkChanged();
        QCoreApplication::processEvents();
        // Still the first request: neither sync() nor the network change started another run.
        EXPECT_EQ(requestsTo(kChanges), 1);
        EXPECT_EQ(engine->status().phase, c.phase);
    } else {
        // The next run succeeds and clears the failure.
        sync();
        EXPECT_EQ(engine->status().phase, SyncPhase::idle);
        EXPECT_EQ(engine->attempts(), 0);
        // A success also leaves no maintenance flag behind.
        EXPECT_FALSE(engine->status().maintenance);
    }
}

dev::Reply withRetryAfter(dev::Reply reply, const char *seconds)
{
    // The header value is in seconds, as HTTP's Retry-After gives it.
    reply.headers.emplace_back("Retry-After", seconds);
    return reply;
}

// A proxy's or server's own error page; `cutShort`: the connection closes
// after its first piece, short of the length it announced.
dev::Reply errorPage(int status, bool cutShort = false)
{
    dev::Reply reply;
    reply.status = status;
    reply.contentType = "text/html";
    // Not JSON, so whatever the status, the engine can't read it as an answer.
    reply.body = "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
                 "Error</h1></body></html>";
    // Sends 16-byte chunks and closes after the first one, while the declared length promises the
    // whole body, so the transfer breaks.
    if (cutShort) {
        reply.chunkBytes = 16;
        reply.closeAfterChunks = 1;
        reply.declareLength = true;
    }
    return reply;
}

// Traced: 503 with a 2 s wait is raised to the 5 s floor and reads as maintenance, while 429 and
// 502 read as busy, with 502's 7200 s wait cut to one hour. A 500, a 200 whose body is an array,
// and an HTML page all read as errors, and a broken transfer reads as offline. A first 404 reads
// as unsupported ("Online only") and 401 needs sign-in; neither is retried.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncFailures,
    ::testing::Values(FailureCase{"maintenance", withRetryAfter(dev::Reply::json(503, "{}"), "2"),
                                  SyncPhase::unavailable, "Down for maintenance", 5000ms},
                      FailureCase{"busy", dev::Reply::json(429, "{}"), SyncPhase::unavailable, "Server busy", 5000ms},
                      FailureCase{"long wait", withRetryAfter(dev::Reply::json(502, "{}"), "7200"),
                                  SyncPhase::unavailable, "Server busy", 3'600'000ms},
                      FailureCase{"server error", dev::Reply::json(500, R"({"message":"Boom"})"), SyncPhase::error,
                                  "Couldn't sync", 5000ms},
                      FailureCase{"not JSON", dev::Reply::json(200, "[1,2]"), SyncPhase::error, "Couldn't sync",
                                  5000ms},
                      FailureCase{"error page", errorPage(500), SyncPhase::error, "Couldn't sync", 5000ms},
                      FailureCase{"error page cut short", errorPage(500, true), SyncPhase::offline, "Offline", 5000ms},
                      FailureCase{"unsupported", dev::Reply::json(404, R"({"message":"Not found"})"),
                                  SyncPhase::unsupported, "Online only", std::nullopt},
                      FailureCase{"signed out", dev::Reply::json(401, R"({"message":"Unauthenticated."})"),
                                  SyncPhase::signInRequired, "Sign in to sync", std::nullopt}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
        // Test parameter names may hold only letters, digits and underscores, so "error page cut
        // short" becomes "error_page_cut_short".
        std::string name = info.param.name;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(SyncTest, UnreachableAndLater404sAreRetriedWithBackOff)
{
    download();
    // The second pull is the one faulted, after the download has succeeded.
    service.fault(kChanges, 2, dev::Reply::json(404, "{}"));
    sync();
    EXPECT_EQ(engine->status().phase, SyncPhase::error);
    // A 404 after a successful run is an ordinary error with back-off, not a lack of support.
    EXPECT_FALSE(engine->unsupported());
    EXPECT_EQ(engine->pendingRetry(), std::optional<milliseconds>(5000ms));

    await(store->createTag(ws, std::nullopt, QStringLiteral("Waiting")));
    // With the service stopped the request can't connect, which reads as offline.
    service.stop();
    sync();
    EXPECT_EQ(engine->status().phase, SyncPhase::offline);
    EXPECT_EQ(engine->status().label(), QStringLiteral("Offline \u00B7 1 change waiting"));
    EXPECT_EQ(engine->attempts(), 2);
    // The second failure in a row doubles the delay to 10 s.
    EXPECT_EQ(engine->pendingRetry(), std::optional<milliseconds>(10'000ms));

    // The network coming back resets the back-off.
    engine->networkChanged();
    // The network change resets the count at once and starts a run, which fails again against the
    // stopped service and makes the count one.
    EXPECT_EQ(engine->attempts(), 0);
    ASSERT_TRUE(waitUntil([&] { return !engine->isRunning(); }, 5s));
    EXPECT_EQ(engine->attempts(), 1);
}

TEST_F(SyncTest, LosingMembershipRemovesTheWorkspaceAndCountsWhatWasDiscarded)
{
    download();
    await(store->createTag(ws, std::nullopt, QStringLiteral("One")));
    await(store->createTag(ws, std::nullopt, QStringLiteral("Two")));
    // The two tags are still queued when the membership goes.
    model.removeMember(ws, user);
    const std::int64_t before = engine->revision();
    sync();
    // One removal is reported, counting the two discarded tags.
    EXPECT_EQ(removals, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(engine->status(), SyncStatus::removedStatus());
    EXPECT_EQ(engine->status().label(), QStringLiteral("Removed from this computer"));
    EXPECT_EQ(engine->revision(), before + 1);
    EXPECT_FALSE(engine->ready());
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(await(store->projects(ws)).empty());
    EXPECT_FALSE(engine->pendingRetry().has_value());
    sync();
    // Only the push from the run that found the removal; the later sync sends nothing.
    EXPECT_EQ(requestsTo(kPush), 1);
}

TEST_F(SyncTest, RequestsDuringARunGiveExactlyOneMoreRun)
{
    await(engine->start(false));
    dev::Reply slow = dev::Reply::json(200, Json{{"server_time", dev::isoMs(kT0)}, {"next_after", nullptr}}.dump());
    // Keeps the first pull in flight for 300 ms, so the later requests arrive during the run.
    slow.delayBeforeHead = 300ms;
    service.fault(kChanges, 1, slow);
    auto first = engine->syncNow();
    ASSERT_TRUE(engine->isRunning());
    // These calls return without a run of their own; together they ask for one follow-up run.
    for (int i = 0; i < 3; ++i)
        await(engine->syncNow());
    await(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kChanges) == 2 && !engine->isRunning(); }, 5s));
    QCoreApplication::processEvents();
    // Even after queued events are processed, there are only two pulls: the first run and one
    // follow-up.
    EXPECT_EQ(requestsTo(kChanges), 2);
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
}

TEST_F(SyncTest, StartRunsOnceAndPullNowWaitsForTheFirstDownload)
{
    auto a = engine->start(false);
    auto b = engine->start(true);
    await(std::move(a));
    await(std::move(b));
    await(engine->pullNow());
    QCoreApplication::processEvents();
    // Neither start nor pullNow sends a request here, and the status stays initial.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(engine->status(), SyncStatus::initial());

    // A stored offset and last sync time are read at start.
    await(store->setMeta("clockOffsetMs", std::string("-4200")));
    await(store->setMeta("ws." + std::to_string(ws) + ".lastSynced", dev::isoMs(kT0 - kHour)));
    await(store->createTag(ws, std::nullopt, QStringLiteral("Queued")));
    makeEngine();
    await(engine->start(false));
    EXPECT_EQ(engine->clockOffsetMs(), -4200);
    EXPECT_EQ(engine->status().lastSynced, Instant::fromMs(kT0 - kHour));
    // The queued tag is counted at start, before any run.
    EXPECT_EQ(engine->status().label(), QStringLiteral("1 change waiting"));
}

std::vector<QString> &startLogLines()
{
    // A message handler is a plain function pointer that can't capture, so log lines go to this
    // static list.
    static std::vector<QString> lines;
    return lines;
}

void keepStartLogLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    startLogLines().push_back(text);
}

TEST_F(SyncTest, AnUnreadableStoredClockOffsetIsLoggedAndLeftAtZero)
{
    struct Case {
        const char *stored;
        const char *logged;
    };
    // "soon" is no number at all; "-4200ms" starts with one but has more after it, and the log
    // line says so.
    for (const Case c : {Case{"soon", "Reading the stored clock offset failed (ignored): "},
                         Case{"-4200ms", "Reading the stored clock offset failed (ignored): the stored clock offset "
                                         "has more than a number: "
                                         "-4200ms"}}) {
        SCOPED_TRACE(c.stored);
        await(store->setMeta("clockOffsetMs", std::string(c.stored)));
        makeEngine();
        startLogLines().clear();
        // Catches only start's log lines; the previous handler is put back right after.
        const auto previous = qInstallMessageHandler(keepStartLogLine);
        await(engine->start(false));
        qInstallMessageHandler(previous);
        // An unreadable stored offset leaves the offset at zero instead of failing start.
        EXPECT_EQ(engine->clockOffsetMs(), 0);
        ASSERT_EQ(startLogLines().size(), 1u);
        EXPECT_TRUE(startLogLines().front().startsWith(QString::fromUtf8(c.logged)))
            << startLogLines().front().toStdString();
    }
}

TEST_F(SyncTest, ANetworkChangeDuringTheStartRunsOnceTheStartHasFinished)
{
    download();
    await(store->setMeta("clockOffsetMs", std::string("-4200")));
    makeEngine();
    // The run's pull is slow, so a second run asked for meanwhile would follow it.
    dev::Reply slow = dev::Reply::json(200, Json{{"server_time", dev::isoMs(kT0)}, {"next_after", nullptr}}.dump());
    slow.delayBeforeHead = 200ms;
    // Call 1 was the download, so the run after the start gets the slow answer.
    service.fault(kChanges, 2, slow);
    // So that only pulls made after the download are counted.
    service.clearRequests();
    struct Begun {
        bool started;
        std::int64_t offset;
        bool downloading;
    };
    // Records the state seen by the first run when it publishes its syncing phase.
    std::vector<Begun> runs;
    QObject::connect(engine.get(), &SyncEngine::statusChanged, [&] {
        if (engine->status().phase == SyncPhase::syncing && engine->isRunning() && runs.empty())
            runs.push_back({engine->startDone(), engine->clockOffsetMs(), engine->status().downloading});
    });

    auto starting = engine->start(false);
    // The start hasn't finished yet when the network changes arrive.
    ASSERT_FALSE(engine->startDone());
    engine->networkChanged();
    engine->networkChanged();
    // Network changes during the start don't begin a run; they wait for the start to finish.
    EXPECT_FALSE(engine->isRunning());
    await(std::move(starting));
    EXPECT_TRUE(engine->startDone());
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kChanges) >= 1 && !engine->isRunning(); }, 10s));
    QCoreApplication::processEvents();
    // Two network changes still give only one run.
    EXPECT_EQ(requestsTo(kChanges), 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].started);
    // The run began after the stored offset had been read.
    EXPECT_EQ(runs[0].offset, -4200);
    EXPECT_FALSE(runs[0].downloading);
    const auto pulls = requestsOf(kChanges);
    ASSERT_EQ(pulls[0].query.size(), 1u);
    // A since pull, so this is an ordinary run, not a new download.
    EXPECT_EQ(pulls[0].query[0].first, "since");
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
}

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Whether the task completes within the limit.
bool completes(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    spawn(markDone(std::move(task), done));
    // Gives the task up to 10 s to finish.
    return waitUntil([&] { return *done; }, 10s);
}

TEST_F(SyncTest, CallsWaitingForTheStartResumeWhenTheEngineIsDisposedOrDestroyed)
{
    {
        SCOPED_TRACE("disposed");
        int finished = 0;
        QObject::connect(engine.get(), &SyncEngine::startFinished, [&] { ++finished; });
        auto first = engine->start(false);
        auto later = engine->start(true);
        // Asks for a run that the disposal below must cancel before it starts.
        engine->networkChanged();
        engine->dispose();
        // Disposing ends the start at once and signals startFinished once.
        EXPECT_TRUE(engine->startDone());
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(completes(std::move(later)));
        EXPECT_TRUE(completes(std::move(first)));
        // A start after disposal finishes at once without signaling again.
        EXPECT_TRUE(completes(engine->start()));
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(engine->isRunning());
        EXPECT_TRUE(service.requests().empty());
    }
    {
        SCOPED_TRACE("destroyed");
        makeEngine();
        auto first = engine->start(false);
        auto later = engine->start(false);
        // Destroys the engine while both starts are still waiting.
        engine.reset();
        EXPECT_TRUE(completes(std::move(later)));
        EXPECT_TRUE(completes(std::move(first)));
    }
    {
        SCOPED_TRACE("destroyed while its reads fail");
        const std::string path = dir.file("other-version.db").toStdString();
        // A database marked with a different user_version, so the store's reads from it fail.
        Connection(path).execute("PRAGMA user_version = 7");
        LocalDatabase unreadable(path);
        LocalStore unreadableStore(unreadable, user, [this] { return nowMs; });
        auto doomed = std::make_unique<SyncEngine>(
            nullptr, nullptr, *api, unreadableStore, ws, [this] { return nowMs; }, [] { return 0.5; }, timings);
        auto first = doomed->start(false);
        doomed.reset();
        // The failed read has been answered; its resumption finds the engine gone.
        unreadable.close();
        EXPECT_TRUE(completes(std::move(first)));
    }
    {
        // A closed session hands out engines disposed before their first use.
        SCOPED_TRACE("disposed before its start");
        makeEngine();
        // Disposed before any start, the way a closed session hands engines out.
        engine->dispose();
        EXPECT_TRUE(completes(engine->start()));
        EXPECT_TRUE(completes(engine->start()));
        // A disposed engine never becomes ready and sends nothing.
        EXPECT_FALSE(engine->ready());
        EXPECT_TRUE(service.requests().empty());
    }
}

TEST_F(SyncTest, ADisposedEngineFinishesItsRunSilently)
{
    await(engine->start(false));
    int published = 0;
    auto run = engine->syncNow();
    // Connected after the run began, so only later status changes are counted.
    QObject::connect(engine.get(), &SyncEngine::statusChanged, [&] { ++published; });
    // The follow-up run it asks for must not happen after disposal.
    engine->syncNow();
    engine->dispose();
    await(std::move(run));
    QCoreApplication::processEvents();
    // Nothing is published after disposal, not even the run's end.
    EXPECT_EQ(published, 0);
    // It stopped at its next step: nothing was sent, stored or scheduled.
    EXPECT_FALSE(engine->ready());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->pendingRetry().has_value());
    EXPECT_FALSE(await(store->meta("ws." + std::to_string(ws) + ".lastSynced")).has_value());
}

} // namespace
} // namespace corvane::test
