/*
 * Tests retrying and discarding queued outbox changes on top of the standard seed. A retry clears
 * a refusal and can switch an entry to allow overlap. A discard rolls an entry back to the
 * service's last version, or removes it when it was never synced or the service has since deleted
 * it. Discarding a project, task or tag creation flags or rewrites the changes that depend on it.
 * Discarding a status change restores the status. The tests use onlySeq() when exactly one change
 * is queued, and they check a discard for atomicity and for failure on a payload that can't be
 * decoded.
 */
#include "store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class RetryDiscardTest : public StoreTest {
protected:
    RetryDiscardTest() { seedStandard(); }

    // Sequence number of the single queued change. It records a failure if the outbox doesn't hold
    // exactly one, and returns 0 when the outbox is empty.
    std::int64_t onlySeq()
    {
        const auto ops = outbox();
        EXPECT_EQ(ops.size(), 1u);
        return ops.empty() ? 0 : ops[0].seq;
    }
};

} // namespace

TEST_F(RetryDiscardTest, RetryClearsTheRefusalAndMayAllowOverlap)
{
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withStartedAt(at(t0 - 9000))
                                     .withEndedAt(at(t0 - 8000))
                                     .withProjectId(10)
                                     .withOverlap(OverlapCheck::reject)));
    const auto seq = onlySeq();
    // Puts the change into the refused state with a code, message and detail, and bumps its
    // attempt count, so the retry has all of them to clear.
    await(store->outbox().markAttention(seq, "overlap", "Overlaps.", Json{{"overlapping_entries", Json::array()}}));
    await(store->outbox().countAttempt(seq, "x"));
    // The true flag makes the retry also rewrite the payload to allow overlap, as the payload
    // check below confirms.
    await(store->retry(seq, true));
    const auto row = *await(store->outbox().op(seq));
    EXPECT_EQ(row.status, "pending");
    EXPECT_EQ(row.code, std::nullopt);
    EXPECT_EQ(row.message, std::nullopt);
    EXPECT_EQ(row.detail, std::nullopt);
    EXPECT_EQ(row.attempts, 0);
    EXPECT_NE(row.payload.find("\"overlap\":\"allow\""), std::string::npos);
    // Retrying a sequence number that doesn't exist returns without error.
    await(store->retry(seq + 100));
}

TEST_F(RetryDiscardTest, DiscardingEntryChangesRollsBackToTheService)
{
    // Never synced: the row goes.
    await(
        store
            ->createEntry(ws,
                          TimeEntryFields{}.withStartedAt(at(t0 - 9000)).withEndedAt(at(t0 - 8000)).withProjectId(10)));
    // The entry was created offline, so discarding its only change deletes the row.
    await(store->discard(ws, onlySeq()));
    EXPECT_FALSE(entryRow(uuidNo(1001)));

    // Known to the service: its last version comes back, also after a local delete.
    auto server = serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T10:00:00.000Z", "2023-11-14T11:00:00.000Z");
    server["task"] = Json{{"uuid", uuidNo(20)}};
    server["tags"] = Json::array({Json{{"uuid", uuidNo(30)}}});
    seed(Json{{"time_entries", Json::array({server})}});
    // Row as the service delivered it, kept to compare against after the discard.
    const auto before = *entryRow(uuidNo(100));
    await(store->updateEntry(ws, 100,
                             TimeEntryFields{}
                                 .withDescription(QStringLiteral("mine"))
                                 .withStartedAt(at(t0 - 2000))
                                 .withEndedAt(at(t0 - 1000))
                                 .withProjectId(10)
                                 .withTagIds({31})));
    // The update and the delete leave a single queued change, which onlySeq() reads below.
    await(store->deleteEntry(ws, 100));
    EXPECT_TRUE(await(store->entries(ws)).empty());
    await(store->discard(ws, onlySeq()));
    auto restored = *entryRow(uuidNo(100));
    // Only edited_at may differ after the rollback; every other column must equal the service's
    // version.
    restored.editedAt = before.editedAt;
    EXPECT_EQ(restored, before);
    EXPECT_EQ(await(store->entries(ws)).size(), 1u);

    // Another queued change of the entry remains: nothing is rolled back.
    await(store->updateEntry(ws, 100,
                             TimeEntryFields{}
                                 .withDescription(QStringLiteral("again"))
                                 .withStartedAt(at(t0 - 2000))
                                 .withEndedAt(at(t0 - 1000))
                                 .withProjectId(10)));
    const auto edited = *entryRow(uuidNo(100));
    sync([&](LocalStore &s, Connection &c) {
        // Queues a second change of the same entry directly. With that change still pending,
        // discarding the first must leave the row as edited.
        s.outbox().enqueue(c, ws, "upsert", 1, Json::object(), RecordKind::timeEntry, uuidNo(100));
    });
    await(store->discard(ws, outbox()[0].seq));
    EXPECT_EQ(*entryRow(uuidNo(100)), edited);
}

TEST_F(RetryDiscardTest, DiscardingAnEditOfAnEntryTheServiceDeletedMeanwhileRemovesIt)
{
    // The deletion arrives while the refused edit waits: the row stays for the
    // edit, but the service's last version is gone, so discarding the edit
    // must not bring the entry back. The service says so by a deletion in a
    // page, or by a full download that no longer lists the entry.
    const std::vector<std::pair<const char *, std::function<void()>>> deletions = {
        {"a deletion in a page",
         [&] {
             seed(Json{{"deletions", Json::array({Json{{"type", "time_entry"}, {"uuid", uuidNo(100)}}})}});
         }},
        {"a full download without it",
         [&] {
             sync([](LocalStore &s, Connection &c) {
                 // Runs inside a transaction, as a full download would. The empty set means no
                 // entry remains listed by the service.
                 c.transaction([&] { s.serverChanges().dropEntriesNotIn(c, ws, {}); });
             });
         }},
    };
    // Each round re-seeds the service entry, refuses a local edit, deletes the entry on the
    // service, then discards the edit.
    for (const auto &[how, deleteOnTheService] : deletions) {
        SCOPED_TRACE(how);
        seed(Json{{"time_entries", Json::array({serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T10:00:00.000Z",
                                                            "2023-11-14T11:00:00.000Z")})}});
        await(store->updateEntry(ws, 100,
                                 TimeEntryFields{}
                                     .withDescription(QStringLiteral("mine"))
                                     .withStartedAt(at(t0 - 2000))
                                     .withEndedAt(at(t0 - 1000))
                                     .withProjectId(10)));
        await(store->outbox().markAttention(onlySeq(), "validation", "Refused."));
        deleteOnTheService();
        // The row survives the deletion because the refused edit still refers to it.
        ASSERT_TRUE(entryRow(uuidNo(100)));
        await(store->discard(ws, onlySeq()));
        EXPECT_FALSE(entryRow(uuidNo(100)));
        EXPECT_TRUE(await(store->entries(ws)).empty());
    }
}

TEST_F(RetryDiscardTest, DiscardingACreationMarksItsDependants)
{
    const auto unused =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Unused"), ProjectRate{}));
    // Discarding the creation of a project nothing uses removes it, leaving the two seeded
    // projects.
    await(store->discard(ws, onlySeq()));
    EXPECT_EQ(await(store->projects(ws)).size(), 2u);

    const auto used =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Used"), ProjectRate{}));
    const auto task = await(store->createTask(ws, used.id, QStringLiteral("Job")));
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withStartedAt(at(t0 - 9000))
                                     .withEndedAt(at(t0 - 8000))
                                     .withProjectId(used.id)
                                     .withTaskId(task.id)));
    await(store->createEntry(
        ws, TimeEntryFields{}.withStartedAt(at(t0 - 7000)).withEndedAt(at(t0 - 6000)).withProjectId(used.id)));
    await(
        store
            ->createEntry(ws,
                          TimeEntryFields{}.withStartedAt(at(t0 - 5000)).withEndedAt(at(t0 - 4000)).withProjectId(10)));
    // Six changes queued in this order: project, task, entry with task, entry on the project,
    // entry on project 10, status change.
    await(store->setProjectStatus(ws, used.id, true));
    auto ops = outbox();
    ASSERT_EQ(ops.size(), 6u);
    // Nothing else refers to the project by a discarded change, so it stays, renamed and still
    // completed, for its dependants.
    await(store->discard(ws, ops[0].seq));
    const auto project = await(store->projects(ws));
    ASSERT_EQ(project.size(), 3u);
    EXPECT_EQ(project[2].name, QStringLiteral("Used (not created)"));
    EXPECT_TRUE(project[2].isCompleted);
    ops = outbox();
    ASSERT_EQ(ops.size(), 5u);
    const std::string message = "The project \"Used\" wasn't created. Choose another project for this entry.";
    // After the discard the indices shift by one. The task, both entries on the project and the
    // status change are flagged with the same dependency message, while the entry on project 10
    // (index 3) stays pending.
    for (int i : {0, 1, 2, 4}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].status, "attention");
        EXPECT_EQ(ops[i].code, "dependency");
        EXPECT_EQ(ops[i].message, message);
    }
    EXPECT_EQ(ops[3].status, "pending");

    // Discarding the task's creation removes it and marks its entry.
    await(store->retry(ops[1].seq));
    await(store->discard(ws, ops[0].seq));
    EXPECT_TRUE(await(store->tasks(ws, used.id)).empty());
    EXPECT_EQ(outbox()[0].message, "The task \"Job\" wasn't created. Choose another task for this entry.");
    (void)unused;
}

TEST_F(RetryDiscardTest, DiscardingATagCreationRemovesItEverywhere)
{
    // The tag takes uuidNo(1001), so the entry created next is uuidNo(1002).
    const auto tag = await(store->createTag(ws, std::nullopt, QStringLiteral("fresh")));
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withStartedAt(at(t0 - 9000))
                                     .withEndedAt(at(t0 - 8000))
                                     .withProjectId(10)
                                     .withTagIds({tag.id, 30})));
    auto ops = outbox();
    // Discarding the tag's creation removes the tag and takes it out of the entry's tag list. The
    // entry's change stays pending and now depends only on project 10 and tag 30.
    await(store->discard(ws, ops[0].seq));
    EXPECT_EQ(await(store->tags(ws)).size(), 2u);
    EXPECT_EQ(entryRow(uuidNo(1002))->tagUuids, "[\"" + uuidNo(30) + "\"]");
    ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].status, "pending");
    EXPECT_EQ(LocalOutbox::dependenciesOf(ops[0]), (std::set<std::string>{uuidNo(10), uuidNo(30)}));
}

TEST_F(RetryDiscardTest, DiscardingAStatusChangeRestoresTheStatus)
{
    // Completing and then discarding clears completed_at again.
    await(store->setProjectStatus(ws, 10, true));
    await(store->discard(ws, onlySeq()));
    EXPECT_FALSE(await(store->projects(ws))[0].isCompleted);
    EXPECT_EQ(sync([](LocalStore &, Connection &c) {
                  return parseJson(Projects::selectOne(c, "uuid = ?", uuidNo(10))->json)["completed_at"];
              }),
              Json(nullptr));
    // Project 11 starts out completed; discarding its reopen leaves it completed.
    await(store->setProjectStatus(ws, 11, false));
    await(store->discard(ws, onlySeq()));
    EXPECT_TRUE(await(store->projects(ws))[1].isCompleted);
}

TEST_F(RetryDiscardTest, DiscardIsAtomic)
{
    const auto used =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Used"), ProjectRate{}));
    await(store->createEntry(
        ws, TimeEntryFields{}.withStartedAt(at(t0 - 7000)).withEndedAt(at(t0 - 6000)).withProjectId(used.id)));
    const auto seq = outbox()[0].seq;
    expectAtomic([seq](LocalStore &s, Connection &c) { s.discard(c, ws, seq); });
    // A discard that cannot decode its payload fails and keeps the change.
    sync([](LocalStore &, Connection &c) { c.execute("UPDATE outbox SET payload = 'not json'"); });
    const auto before = dump();
    EXPECT_ANY_THROW(await(store->discard(ws, outbox()[0].seq)));
    EXPECT_EQ(dump(), before);
}
