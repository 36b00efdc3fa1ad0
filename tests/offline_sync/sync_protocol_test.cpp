/*
 * Protocol tests against the service model: the first download pages through every change and
 * stores the service time, later pulls ask only for changes since then, pushes go in batches of a
 * hundred, and a push answer shorter than its batch ends the push for that run. Each test drives
 * the engine through the fixture and checks the service's request log and the local store.
 */
#include "sync_fixture.h"

#include "api/api_exception.h"
#include "utils/qstring_print.h"
#include "utils/user_time.h"

#include <set>

namespace corvane::test {
namespace {

// ordered_json keeps insertion order, so the keys come back in the order the change was sent.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST_F(SyncTest, FirstDownloadPagesEverythingAndMarksTheWorkspaceReady)
{
    model.setPageSize(100);
    // 250 entries at page size 100 give three pages of 100, 100 and 50.
    model.seedEntries(ws, user, website, 250, kT0 - 300 * kHour);
    advance(1000);
    await(engine->start(false));
    EXPECT_EQ(engine->status(), SyncStatus::initial());
    std::vector<SyncStatus> seen;
    QObject::connect(engine.get(), &SyncEngine::statusChanged, [&] { seen.push_back(engine->status()); });
    sync();

    const auto pages = requestsOf(kChanges);
    ASSERT_EQ(pages.size(), 3u);
    // Only the first page has no query; each later one carries just the after cursor.
    EXPECT_FALSE(pages[0].hasQuery);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        ASSERT_EQ(pages[i].query.size(), 1u);
        EXPECT_EQ(pages[i].query[0].first, "after");
    }
    EXPECT_EQ(await(store->entries(ws)).size(), 250u);
    // since holds the service time of the run, kT0 + 1000 after the advance.
    EXPECT_EQ(await(store->meta("ws." + std::to_string(ws) + ".since")), dev::isoMs(kT0 + 1000));
    EXPECT_EQ(await(store->meta("ws." + std::to_string(ws) + ".ready")), "1");
    // One pull, one revision.
    EXPECT_EQ(engine->revision(), 1);
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
    EXPECT_EQ(engine->status().label(), QStringLiteral("All synced"));
    EXPECT_EQ(engine->status().lastSynced, Instant::fromMs(kT0 + 1000));
    // The run showed the download, then ended idle.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().downloading);
    EXPECT_EQ(seen.front().label(), QStringLiteral("Downloading your time\u2026"));
    EXPECT_FALSE(seen.back().downloading);

    // The next pull is incremental from the stored server time.
    advance(60'000);
    sync();
    const auto later = requestsOf(kChanges);
    ASSERT_EQ(later.size(), 4u);
    // The fourth pull carries only since, set to the stored service time.
    EXPECT_EQ(later.back().query, (dev::TextPairs{{"since", dev::isoMs(kT0 + 1000)}}));

    // A last sync more than 90 days back makes the pull full again.
    const std::string key = "ws." + std::to_string(ws) + ".lastSynced";
    // 91 days back is past 90, so the pull starts over without a query; 89 days keeps since.
    await(store->setMeta(key, dev::isoMs(nowMs - 91 * 24 * kHour)));
    std::size_t sent = requestsOf(kChanges).size();
    sync();
    ASSERT_GT(requestsOf(kChanges).size(), sent);
    EXPECT_FALSE(requestsOf(kChanges)[sent].hasQuery);
    await(store->setMeta(key, dev::isoMs(nowMs - 89 * 24 * kHour)));
    sent = requestsOf(kChanges).size();
    sync();
    ASSERT_GT(requestsOf(kChanges).size(), sent);
    EXPECT_EQ(requestsOf(kChanges)[sent].query[0].first, "since");
}

TEST_F(SyncTest, PushSendsBatchesOfAHundredAndStoresTheResults)
{
    download();
    const std::int64_t projectId = model.record(website)["id"];
    for (int i = 0; i < 250; ++i) {
        // Starts (i + 2) hours before kT0 and lasts 30 minutes, so no two entries overlap and
        // reject passes.
        const Instant start = Instant::fromMs(kT0 - (i + 2) * kHour);
        await(store->createEntry(ws, TimeEntryFields{}
                                         .withDescription(QStringLiteral("Offline %1").arg(i))
                                         .withStartedAt(start)
                                         .withEndedAt(start.addMs(30 * 60'000))
                                         .withProjectId(projectId)
                                         .withOverlap(OverlapCheck::reject)));
    }
    ASSERT_EQ(await(store->outbox().counts(ws)).pending, 250);
    int revisions = 0;
    QObject::connect(engine.get(), &SyncEngine::revisionChanged, [&] { ++revisions; });
    sync();

    const auto pushes = requestsOf(kPush);
    ASSERT_EQ(pushes.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto &p : pushes)
        sizes.push_back(Json::parse(p.body)["changes"].size());
    // 250 changes split into 100, 100 and 50.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    const Json first = Json::parse(pushes[0].body)["changes"][0];
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"op_id", "type", "action", "uuid", "edited_at", "data"}));
    EXPECT_TRUE(first["op_id"].is_string());
    EXPECT_EQ(first["type"], "time_entry");
    EXPECT_EQ(first["action"], "upsert");
    // edited_at is the store clock at creation, still kT0 since nothing advanced it.
    EXPECT_EQ(first["edited_at"], dev::isoMs(kT0));
    EXPECT_EQ(first["data"]["overlap"], "reject");
    // Three batches and one pull: four revision steps.
    EXPECT_EQ(revisions, 4);
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(model.entryCount(ws), 250);
    for (const TimeEntry &e : await(store->entries(ws)))
        EXPECT_GT(e.id, 0);
    EXPECT_EQ(engine->status().label(), QStringLiteral("All synced"));
    // Finished entries come back finished: no timer notices.
    EXPECT_TRUE(notices.empty());
}

TEST_F(SyncTest, AShortAnswerToAFullBatchEndsThePushInsteadOfResending)
{
    download();
    // 120 tags, so the first batch is full at 100.
    for (int i = 0; i < 120; ++i)
        await(store->createTag(ws, QStringLiteral("#03A9F4"), QStringLiteral("Tag %1").arg(i)));
    Json results = Json::array();
    for (int i = 0; i < 60; ++i)
        results.push_back(Json{{"status", "stale"}});
    // The first push of 100 changes gets only 60 results, each stale.
    service.fault(kPush, 1, dev::Reply::json(200, Json{{"server_time", dev::isoMs(kT0)}, {"results", results}}.dump()));
    sync();

    // One request only: the 40 unanswered and the 20 behind them wait for the next run.
    EXPECT_EQ(requestsTo(kPush), 1);
    // The 60 answered changes leave the queue; 60 stay.
    EXPECT_EQ(outbox().size(), 60u);
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
    EXPECT_EQ(engine->status().label(), QStringLiteral("60 changes waiting"));

    sync();
    // The next run sends the remaining 60 in one batch.
    EXPECT_EQ(requestsTo(kPush), 2);
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(await(store->tags(ws)).size(), 120u);
}

} // namespace
} // namespace corvane::test
