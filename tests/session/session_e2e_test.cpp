#include "session_fixture.h"

#include "offline/local_first_api.h"

namespace corvane::test {
namespace {

class SessionEndToEnd : public SessionTest {};

TEST_F(SessionEndToEnd, ATimerStartedOfflineIsPushedAndPulledWhenTheConnectionReturns)
{
    timings.debounce = 20ms;
    timings.retryBase = 50ms;
    openSession();
    LocalFirstApi &lf = session->api();
    const std::int64_t project = serverIdOf(website);

    // The first read goes online and starts the engine, whose run is the first download.
    EXPECT_EQ(await(lf.getProjects(ws)).size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return engine().ready() && !engine().isRunning(); }));
    EXPECT_EQ(engine().status().phase, SyncPhase::idle);

    stopService();
    const TimeEntry started = await(lf.startTimer(ws, QStringLiteral("Offline work"), project, {}, std::nullopt));
    EXPECT_LT(started.id, 0);
    EXPECT_TRUE(started.isRunning);
    const auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, "time_entry");
    EXPECT_EQ(queued[0].action, "upsert");
    const std::string uuid = queued[0].uuid;

    // The debounced run fails offline and waits on the back-off; the retry fails too and doubles it.
    ASSERT_TRUE(waitUntil([&] { return engine().status().phase == SyncPhase::offline; }, 10s));
    EXPECT_EQ(engine().status().pending, 1);
    EXPECT_EQ(engine().attempts(), 1);
    EXPECT_EQ(engine().pendingRetry(), std::optional<std::chrono::milliseconds>(50ms));
    ASSERT_TRUE(waitUntil([&] { return engine().attempts() == 2; }, 10s));
    EXPECT_EQ(engine().pendingRetry(), std::optional<std::chrono::milliseconds>(100ms));
    EXPECT_EQ(engine().status().phase, SyncPhase::offline);
    const std::int64_t revision = engine().revision();

    // The connection returns.
    startService();
    emitKinds({ConnectionKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return engine().status().phase == SyncPhase::idle && !engine().isRunning(); }));
    EXPECT_EQ(engine().status().pending, 0);
    EXPECT_EQ(engine().attempts(), 0);
    EXPECT_FALSE(engine().pendingRetry());
    EXPECT_TRUE(outbox().empty());

    // Pushed, then pulled.
    const auto log = service->requests();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].route, kPush);
    const Json changes = Json::parse(log[0].body)["changes"];
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["uuid"], uuid);
    EXPECT_EQ(log[1].route, kChanges);
    EXPECT_GE(engine().revision(), revision + 2);

    // The entry now has its server id, locally and on the service.
    const Json record = model.record(uuid);
    ASSERT_TRUE(record.is_object());
    EXPECT_TRUE(record["ended_at"].is_null());
    const auto current = await(lf.getCurrentTimer(ws));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, record["id"].get<std::int64_t>());
    EXPECT_GT(current->id, 0);
    EXPECT_EQ(current->description, QStringLiteral("Offline work"));
    // Still served locally: no timer request reached the service.
    EXPECT_TRUE(requestsOf("GET /workspaces/{w}/timer/current").empty());

    // The user's file keeps the state for the next session.
    reopenSession();
    await(engine().start(false));
    EXPECT_TRUE(engine().ready());
    const auto again = await(session->api().getCurrentTimer(ws));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, current->id);
}

} // namespace
} // namespace corvane::test
