/*
 * Tests the outbox, the queue of changes waiting for the service. Store writes add ops in rising
 * seq order. The outbox reports each op's dependencies, counts per workspace and overall,
 * attention items built from refused changes, and the seconds of queued entries in a period. It
 * also keeps a per-workspace log of notices cut to the newest twenty. OutboxTest seeds the
 * standard records in its constructor, which the tests' ids such as project 10, task 20 and tag 30
 * rely on.
 */
#include "store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class OutboxTest : public StoreTest {
protected:
    OutboxTest() { seedStandard(); }
};

// A row with only a payload, so dependenciesOf can be tried on hand-written JSON.
OutboxRow rowWith(const std::string &payload)
{
    OutboxRow row;
    row.payload = payload;
    return row;
}

} // namespace

TEST_F(OutboxTest, NoticesKeepTheTwentyNewestPerWorkspace)
{
    for (int i = 1; i <= 25; ++i) {
        // Each notice gets its own time, one millisecond apart, so newest-first order is fixed.
        nowMs = t0 + i;
        await(store->outbox().addNotice(ws, "n" + std::to_string(i)));
    }
    await(store->outbox().addNotice(2, "other"));
    const auto notices = await(store->outbox().notices(ws));
    // Of 25 notices the newest 20 remain, n25 down to n6; workspace 2's notice neither counts
    // toward nor is cut by that limit.
    ASSERT_EQ(notices.size(), 20u);
    EXPECT_EQ(notices.front(), (StoredNotice{at(t0 + 25), QStringLiteral("n25")}));
    EXPECT_EQ(notices.back().message, QStringLiteral("n6"));
    EXPECT_EQ(await(store->outbox().notices(2)).size(), 1u);
}

TEST_F(OutboxTest, CountsAttentionAndPushQueries)
{
    const auto a = await(store->createEntry(ws, TimeEntryFields{}
                                                    .withStartedAt(at(t0 - 10'000))
                                                    .withEndedAt(at(t0 - 5000))
                                                    .withProjectId(10)
                                                    .withTaskId(20)
                                                    .withTagIds({30})));
    const auto b = await(store->createTag(ws, std::nullopt, QStringLiteral("new")));
    await(store->createProject(2, std::nullopt, std::nullopt, QStringLiteral("p"), ProjectRate{}));
    // Only ws's two ops come back, the entry's and the tag's; workspace 2's project op is left
    // out.
    auto ops = await(store->outbox().pendingOps(ws));
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_LT(ops[0].seq, ops[1].seq);
    // The entry op depends on the uuids of its project, task and tag; the tag op depends on
    // nothing.
    EXPECT_EQ(LocalOutbox::dependenciesOf(ops[0]), (std::set<std::string>{uuidNo(10), uuidNo(20), uuidNo(30)}));
    EXPECT_TRUE(LocalOutbox::dependenciesOf(ops[1]).empty());
    EXPECT_EQ(LocalOutbox::dependenciesOf(rowWith("{\"project_uuid\":\"p\"}")), (std::set<std::string>{"p"}));
    // Dependencies come from project_uuid, task_uuid and tag_uuids; a null task_uuid adds none.
    EXPECT_EQ(LocalOutbox::dependenciesOf(rowWith("{\"task_uuid\":null,\"tag_uuids\":[\"x\",\"y\"]}")),
              (std::set<std::string>{"x", "y"}));

    await(store->outbox().markAttention(ops[0].seq, "overlap", "Overlaps.",
                                        Json{{"overlapping_entries", Json::array()}}));
    EXPECT_EQ(await(store->outbox().counts(ws)), (OutboxCounts{1, 1}));
    // waitingEverywhere counts all three ops: the one needing attention and workspace 2's
    // included.
    EXPECT_EQ(await(store->outbox().waitingEverywhere()), 3);
    EXPECT_EQ(await(store->outbox().attentionUuids(ws)), (std::set<std::string>{uuidNo(1001)}));
    // pendingOps leaves out the op now marked for attention.
    EXPECT_EQ(await(store->outbox().pendingOps(ws)).size(), 1u);

    // Each attempt adds one to attempts and replaces the message, and the op stays pending.
    await(store->outbox().countAttempt(ops[1].seq, "Try later."));
    await(store->outbox().countAttempt(ops[1].seq, "Try later again."));
    auto tagOp = *await(store->outbox().op(ops[1].seq));
    EXPECT_EQ(tagOp.attempts, 2);
    EXPECT_EQ(tagOp.status, "pending");
    EXPECT_EQ(tagOp.message, "Try later again.");

    EXPECT_FALSE(await(store->outbox().hasLaterOp(uuidNo(1001), ops[0].seq)));
    // Updating the entry drops its op marked for attention and queues a later op for the same
    // uuid.
    await(store->updateEntry(
        ws, a.id, TimeEntryFields{}.withStartedAt(at(t0 - 10'000)).withEndedAt(at(t0 - 4000)).withProjectId(10)));
    EXPECT_EQ(await(store->outbox().op(ops[0].seq)), std::nullopt);
    EXPECT_TRUE(await(store->outbox().hasLaterOp(uuidNo(1001), ops[0].seq)));

    // Missing rows change nothing.
    const auto before = dump();
    await(store->outbox().markAttention(999, "x", "y"));
    await(store->outbox().countAttempt(999, "m"));
    await(store->outbox().removeOp(999));
    EXPECT_EQ(dump(), before);
    await(store->outbox().removeOp(ops[1].seq));
    EXPECT_EQ(await(store->outbox().op(ops[1].seq)), std::nullopt);
    (void)b;
}

TEST_F(OutboxTest, AttentionItemsShowTheRefusedChange)
{
    const auto entry = await(store->createEntry(ws, TimeEntryFields{}
                                                        .withDescription(QStringLiteral("mine"))
                                                        .withStartedAt(at(t0 - 10'000))
                                                        .withEndedAt(at(t0 - 5000))
                                                        .withProjectId(10)));
    await(store->createTag(ws, std::nullopt, QStringLiteral("fresh")));
    // The third op comes from the project status change.
    await(store->setProjectStatus(ws, 10, true));
    const auto ops = await(store->outbox().pendingOps(ws));
    ASSERT_EQ(ops.size(), 3u);
    const auto overlapping =
        serverEntry(5, uuidNo(5), uuidNo(10), "2023-11-14T22:00:00.000Z", "2023-11-14T22:10:00.000Z");
    // The overlapping entry gets workspace, project and running fields, so it can be read back as
    // a full entry.
    Json listed = overlapping;
    listed["workspace_id"] = 1;
    listed["project_id"] = 10;
    listed["project"] = serverProject(10, uuidNo(10), "Alpha");
    listed["is_running"] = false;
    await(store->outbox().markAttention(ops[0].seq, "overlap", "It overlaps.",
                                        Json{{"overlapping_entries", Json::array({listed})}}));
    sync([&](LocalStore &, Connection &c) {
        // Two ops are marked directly with no code or message; their items fall back to "error"
        // and a general message.
        c.execute("UPDATE outbox SET status = 'attention', code = NULL, message = NULL, detail = 'oops' WHERE seq IN "
                  "(?, ?)",
                  ops[1].seq, ops[2].seq);
    });
    auto items = await(store->outbox().attentionItems(ws));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].code, QStringLiteral("overlap"));
    EXPECT_EQ(items[0].message, QStringLiteral("It overlaps."));
    ASSERT_TRUE(items[0].entry);
    EXPECT_EQ(items[0].entry->id, entry.id);
    ASSERT_EQ(items[0].overlapping.size(), 1u);
    EXPECT_EQ(items[0].overlapping[0].id, 5);
    EXPECT_EQ(items[0].name, std::nullopt);
    EXPECT_EQ(items[1].code, QStringLiteral("error"));
    EXPECT_EQ(items[1].message, QStringLiteral("This change couldn't be saved."));
    // The tag's op names the tag it would create, and it has no entry or overlapping list.
    EXPECT_EQ(items[1].name, QStringLiteral("fresh"));
    EXPECT_FALSE(items[1].entry);
    EXPECT_TRUE(items[1].overlapping.empty());
    EXPECT_EQ(items[2].name, QStringLiteral("Alpha")); // a "complete" has no name: the stored project's

    // An entry whose project is gone shows as it stands here, not as the
    // service's older copy, on a project of id 0 that no read lists.
    sync([&](LocalStore &, Connection &c) {
        // Every entry row gets an unknown project uuid and the listed entry as its service copy.
        c.execute("UPDATE local_entries SET project_uuid = ?, server_json = ?", uuidNo(88), listed.dump());
    });
    items = await(store->outbox().attentionItems(ws));
    ASSERT_TRUE(items[0].entry);
    EXPECT_EQ(items[0].entry->id, entry.id);
    // The item keeps the local end time, not the one in the service copy.
    EXPECT_EQ(items[0].entry->endedAt, entry.endedAt);
    EXPECT_EQ(items[0].entry->projectId, 0);
}

TEST_F(OutboxTest, UnsyncedSecondsCountsQueuedEntriesOnly)
{
    // Nothing is queued yet, so the count is zero.
    EXPECT_EQ(await(store->outbox().unsyncedSeconds(ws, at(0), at(t0 * 2))), 0);
    // Synced entry (no queued change): left out.
    seed(Json{{"time_entries", Json::array({serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T20:00:00.000Z",
                                                        "2023-11-14T21:00:00.000Z")})}});
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withStartedAt(at(t0 - 100'500))
                                     .withEndedAt(at(t0 - 10'000))
                                     .withProjectId(10))); // 90.5 s
    const auto deleted = await(store->createEntry(
        ws, TimeEntryFields{}.withStartedAt(at(t0 - 50'000)).withEndedAt(at(t0 - 40'000)).withProjectId(10)));
    await(store->deleteEntry(ws, deleted.id));
    // The timer starts at nowMs; 30.999 s later it counts 30 s, and the 90.5 s entry counts 90.
    await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    nowMs += 30'999;
    // The deleted entry and the synced service entry add nothing.
    EXPECT_EQ(await(store->outbox().unsyncedSeconds(ws, at(0), at(t0 * 2))), 90 + 30);
    // From t0 on, only the running timer counts; the 90.5 s entry ends before t0.
    EXPECT_EQ(await(store->outbox().unsyncedSeconds(ws, at(t0), at(t0 * 2))), 30);
    EXPECT_EQ(await(store->outbox().unsyncedSeconds(ws, at(0), at(t0))), 90);
}
