/*
 * Tests that a WorkspaceScope reads sync state through an EngineFeed wrapped around a SyncEngine,
 * where the engine works over a LocalStore in a temporary database. The first test drives the
 * store with a controllable clock and checks that status, pending counts, unsynced seconds, entry
 * ids and revision pass through the feed unchanged. The second test routes the scope through
 * LocalFirstApi over an unreachable server and checks that loading data and continuing an entry
 * are answered from the store.
 */
#include "scope_fixture.h"

#include "offline/local_database.h"
#include "offline/local_first_api.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"
#include "state/project_preferences.h"
#include "support/temp_dir.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const char *kStart = "2024-03-04T09:00:00.000Z";

// A scope following a real engine over a local store (the engine is not started).
TEST_F(ScopeTest, EngineFeedPassesOnTheEnginesStatusStoreCountsAndEntryIds)
{
    TempDir dir;
    // The store's clock captures this by reference, so advancing nowMs later moves the store's
    // notion of the current time.
    std::int64_t nowMs = 1'700'000'000'000;
    LocalDatabase database(dir.file(QStringLiteral("store.db")).toStdString());
    LocalStore store(database, 1, [&nowMs] { return nowMs; });
    {
        // Both callbacks are no-ops, and the engine is never started, so counts change only when
        // refreshCounts is awaited.
        SyncEngine engine([](std::int64_t) {}, [] {}, *api, store, kWorkspaceId);
        EngineFeed engineFeed(engine);
        Workspace workspace{kWorkspaceId, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 3};
        WorkspaceScope s(api.get(), &engineFeed, workspace, prefs);
        int notified = 0;
        QObject::connect(&s, &WorkspaceScope::changed, [&] { ++notified; });

        const Project project = await(
            store.createProject(kWorkspaceId, std::nullopt, std::nullopt, QStringLiteral("Local"), ProjectRate{}));
        const TimeEntry timer = await(store.startTimer(kWorkspaceId, std::nullopt, project.id, {}, std::nullopt));
        // The timer was created locally with no server involved, and the test asserts it received
        // a negative id.
        ASSERT_LT(timer.id, 0);
        // Ninety seconds pass on the store clock while the timer runs.
        nowMs += 90'000;

        // Refreshing counts must notify the scope through the feed, which bumps notified.
        await(engine.refreshCounts());
        EXPECT_GE(notified, 1);
        EXPECT_EQ(s.syncStatus(), engine.status());
        // Creating one project and starting one timer leave two pending items.
        EXPECT_EQ(s.syncStatus()->pending, 2);
        // The window runs from an hour before now to now, and the timer started 90 000 ms ago, so
        // 90 seconds are unsynced.
        EXPECT_EQ(await(s.unsyncedSeconds(Instant{nowMs - 3'600'000}, Instant{nowMs})), 90);
        EXPECT_EQ(await(engineFeed.currentEntryId(kWorkspaceId, timer.id)), timer.id);
        // An id the store does not hold yields an empty result.
        EXPECT_FALSE(await(engineFeed.currentEntryId(kWorkspaceId, 999)));
        EXPECT_EQ(engineFeed.revision(), engine.revision());
        // The engine is disposed inside the block, while the scope and feed that reference it
        // still exist.
        engine.dispose();
    }
}

// Offline, over the local-first api: the load and a continue are answered by the store.
TEST_F(ScopeTest, OverTheLocalFirstApiAScopeLoadsAndContinuesWithoutAConnection)
{
    TempDir dir;
    LocalDatabase database(dir.file(QStringLiteral("store.db")).toStdString());
    LocalStore store(database, 1);
    // Sets the per-workspace ready flag, for example the key "ws.<id>.ready".
    await(store.setMeta("ws." + std::to_string(kWorkspaceId) + ".ready", std::string("1")));
    const Project project =
        await(store.createProject(kWorkspaceId, std::nullopt, std::nullopt, QStringLiteral("Local"), ProjectRate{}));
    const Instant start = *parseIsoInstant(std::string(kStart));
    // A finished 30-minute entry (1800 seconds) becomes the one entry the scope should load.
    const TimeEntry done = await(store.createEntry(kWorkspaceId, TimeEntryFields{}
                                                                     .withDescription(QStringLiteral("Offline work"))
                                                                     .withStartedAt(start)
                                                                     .withEndedAt(start.addSecs(1800))
                                                                     .withProjectId(project.id)));
    // Nothing listens on port 1.
    ApiClient online(QStringLiteral("http://127.0.0.1:1/api"), 2s, 2s);
    {
        SyncEngine engine([](std::int64_t) {}, [] {}, online, store, kWorkspaceId);
        // Every workspace id resolves to this single engine.
        LocalFirstApi local(online, store, [&engine](std::int64_t) -> SyncEngine & { return engine; });
        EngineFeed engineFeed(engine);
        Workspace workspace{kWorkspaceId, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 3};
        WorkspaceScope s(&local, &engineFeed, workspace, prefs);

        await(s.loadAll());
        EXPECT_FALSE(s.error());
        ASSERT_EQ(s.projects()->size(), 1u);
        ASSERT_EQ(s.timeEntries()->size(), 1u);
        EXPECT_EQ(s.timeEntries()->front().id, done.id);

        // Continuing starts a new local timer that copies the finished entry's description.
        await(s.continueEntry(s.timeEntries()->front()));
        ASSERT_TRUE(s.runningTimer());
        EXPECT_LT(s.runningTimer()->id, 0);
        EXPECT_EQ(s.runningTimer()->description, QStringLiteral("Offline work"));
        EXPECT_TRUE(s.isRunningNow(s.timeEntries()->front()));
        // The preferences record which entry was resumed and the id of the timer that resumed it.
        EXPECT_EQ(await(ProjectPreferences::getResumedFrom(prefs, kWorkspaceId)),
                  (ResumedFrom{done.id, s.runningTimer()->id}));
        s.dispose();
        engine.dispose();
    }
    EXPECT_TRUE(routes().empty());
}

} // namespace
