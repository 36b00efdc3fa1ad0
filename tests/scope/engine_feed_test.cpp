#include "scope_fixture.h"

#include "offline/local_database.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"
#include "support/temp_dir.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// A scope following a real engine over a local store (the engine is not started).
TEST_F(ScopeTest, EngineFeedPassesOnTheEnginesStatusStoreCountsAndEntryIds)
{
    TempDir dir;
    std::int64_t nowMs = 1'700'000'000'000;
    LocalDatabase database(dir.file(QStringLiteral("store.db")).toStdString());
    LocalStore store(database, 1, [&nowMs] { return nowMs; });
    {
        SyncEngine engine([](std::int64_t) {}, [] {}, *api, store, kWorkspaceId);
        EngineFeed engineFeed(engine);
        Workspace workspace{kWorkspaceId, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 3};
        WorkspaceScope s(api.get(), &engineFeed, workspace, prefs);
        int notified = 0;
        QObject::connect(&s, &WorkspaceScope::changed, [&] { ++notified; });

        const Project project = await(store.createProject(kWorkspaceId, std::nullopt, std::nullopt,
                                                          QStringLiteral("Local"), ProjectRate{}));
        const TimeEntry timer = await(store.startTimer(kWorkspaceId, std::nullopt, project.id, {}, std::nullopt));
        ASSERT_LT(timer.id, 0);
        nowMs += 90'000;

        await(engine.refreshCounts());
        EXPECT_GE(notified, 1);
        EXPECT_EQ(s.syncStatus(), engine.status());
        EXPECT_EQ(s.syncStatus()->pending, 2);
        EXPECT_EQ(await(s.unsyncedSeconds(Instant{nowMs - 3'600'000}, Instant{nowMs})), 90);
        EXPECT_EQ(await(engineFeed.currentEntryId(kWorkspaceId, timer.id)), timer.id);
        EXPECT_FALSE(await(engineFeed.currentEntryId(kWorkspaceId, 999)));
        EXPECT_EQ(engineFeed.revision(), engine.revision());
        engine.dispose();
    }
}

} // namespace
