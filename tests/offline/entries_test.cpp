/*
 * Tests the local store's time-entry operations (create, start, stop, edit of a running timer,
 * edit of a finished entry, delete) against a workspace seeded by the fixture. Each test awaits
 * the store's asynchronous calls, then checks three views of the result: the returned entry, the
 * raw row through entryRow, and the queued changes through outbox. The sync helper hands a
 * function the LocalStore and Connection directly; the tests use it to apply server changes such
 * as putServerRecord or forget, and to read SQL. Advancing nowMs moves the clock that the store
 * writes into editedAt and into stopped timers' end times.
 */
#include "store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Seeding runs in the constructor, so every test starts from the same state. The project, task and
// tag ids used below (10, 11, 20, 21, 30, 31) rely on that state.
class EntriesTest : public StoreTest {
protected:
    EntriesTest() { seedStandard(); }

    // Times are milliseconds, turned into instants by at(). The project defaults to 10. The
    // description carries surrounding spaces so that every entry made here also checks trimming,
    // which turns it into "work".
    TimeEntry create(std::int64_t start, std::optional<std::int64_t> end, std::vector<std::int64_t> tags = {},
                     std::optional<std::int64_t> task = std::nullopt,
                     std::optional<OverlapCheck> overlap = std::nullopt, std::int64_t project = 10)
    {
        std::optional<Instant> endAt;
        if (end)
            endAt = at(*end);
        return await(store->createEntry(ws, TimeEntryFields{}
                                                .withDescription(QStringLiteral("  work "))
                                                .withStartedAt(at(start))
                                                .withEndedAt(endAt)
                                                .withProjectId(project)
                                                .withTaskId(task)
                                                .withTagIds(tags)
                                                .withOverlap(overlap)));
    }
};

} // namespace

TEST_F(EntriesTest, CreateWritesTheRowAndOneUpsert)
{
    // Tag 31 is passed twice and task 20 is set. The entry runs from one hour to half an hour
    // before t0: 3,600,000 − 1,800,000 = 1,800,000 ms, which the checks below expect as 1800
    // seconds.
    const auto entry = create(t0 - 3'600'000, t0 - 1'800'000, {31, 30, 31}, 20, OverlapCheck::allow);
    EXPECT_EQ(entry.id, -1);
    EXPECT_EQ(entry.projectId, 10);
    EXPECT_EQ(entry.description, QStringLiteral("work"));
    ASSERT_TRUE(entry.task);
    EXPECT_EQ(entry.task->id, 20);
    // Duplicates are dropped while the first-seen order is kept, so {31, 30, 31} becomes 31 then
    // 30.
    ASSERT_EQ(entry.tags.size(), 2u);
    EXPECT_EQ(entry.tags[0].id, 31);
    EXPECT_EQ(entry.tags[1].id, 30);
    EXPECT_EQ(entry.durationSeconds, 1800);

    // uuidNo(1001) is the uuid of the first record created in a test. Until the service answers,
    // the row has no serverId. Its tags are stored as a JSON array of uuids, in the same order as
    // the returned tags.
    const auto row = entryRow(uuidNo(1001));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userId, 9);
    EXPECT_EQ(row->serverId, std::nullopt);
    EXPECT_EQ(row->tagUuids, "[\"" + uuidNo(31) + "\",\"" + uuidNo(30) + "\"]");
    EXPECT_EQ(row->editedAt, t0);

    // Exactly one queued upsert is expected. Its payload refers to project, task and tags by uuid,
    // holds the trimmed description and the start and end as text, and carries the overlap choice.
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].type, "time_entry");
    EXPECT_EQ(ops[0].action, "upsert");
    EXPECT_EQ(ops[0].uuid, uuidNo(1001));
    EXPECT_EQ(ops[0].editedAt, t0);
    EXPECT_EQ(ops[0].payload, "{\"project_uuid\":\"" + uuidNo(10) + "\",\"task_uuid\":\"" + uuidNo(20) +
                                  "\",\"tag_uuids\":[\"" + uuidNo(31) + "\",\"" + uuidNo(30) +
                                  "\"],\"description\":\"work\",\"started_at\":\"2023-11-14T21:13:20.000Z\","
                                  "\"ended_at\":\"2023-11-14T21:43:20.000Z\",\"overlap\":\"allow\"}");
}

TEST_F(EntriesTest, TwoIdsOfOneTagStoreItOnce)
{
    // A tag made here keeps its local id once the service gives it one; a screen
    // may still hold the old id next to the new one.
    const auto tag = await(store->createTag(ws, std::nullopt, QStringLiteral("mine")));
    // The service now reports the locally made tag under server id 42, with the same uuid. After
    // this, tag.id and 42 name one tag.
    sync([](LocalStore &s, Connection &c) {
        s.serverChanges().putServerRecord(c, ws, RecordKind::tag, serverTag(42, uuidNo(1001), "mine"), true);
    });
    // The three ids cover two tags only: tag.id and 42 are the same tag, and 30 is another.
    const auto entry = create(t0 - 5000, t0 - 1000, {tag.id, 30, 42});
    ASSERT_EQ(entry.tags.size(), 2u);
    // The merged tag is reported under its server id, 42, in the position of its first mention.
    EXPECT_EQ(entry.tags[0].id, 42);
    EXPECT_EQ(entry.tags[1].id, 30);
    const std::string list = "[\"" + uuidNo(1001) + "\",\"" + uuidNo(30) + "\"]";
    // The entry got uuid 1002 because the tag took 1001.
    EXPECT_EQ(entryRow(uuidNo(1002))->tagUuids, list);
    const auto ops = outbox();
    // One operation was queued for the tag and one for the entry; the entry's payload lists each
    // tag uuid once.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_NE(ops[1].payload.find("\"tag_uuids\":" + list), std::string::npos) << ops[1].payload;
}

TEST_F(EntriesTest, RulesFailWithTheServiceErrors)
{
    // s is two hours before t0 and e is one hour before. Cases that pass s as the end make an
    // entry of zero length.
    const std::int64_t s = t0 - 7'200'000, e = t0 - 3'600'000;
    auto createWith = [&](std::int64_t project, std::optional<std::int64_t> task, std::vector<std::int64_t> tags,
                          std::int64_t end) {
        return await(store->createEntry(ws, TimeEntryFields{}
                                                .withStartedAt(at(s))
                                                .withEndedAt(at(end))
                                                .withProjectId(project)
                                                .withTaskId(task)
                                                .withTagIds(tags)));
    };
    struct Case {
        const char *name;
        std::function<void()> run;
        int status;
        const char *code;
        const char *message;
    };
    // Most cases break several rules at once, so the expected message shows which check runs
    // first. The project is checked first, then whether it is completed, then the task, then the
    // end time, and the tags last. For example, "task and tags wrong" also ends at its start, yet
    // it reports the task.
    const std::vector<Case> cases = {
        {"unknown project, all wrong", [&] { createWith(99, 98, {97}, s); }, 404, "not_found",
         "That project no longer exists."},
        {"completed project", [&] { createWith(11, std::nullopt, {}, e); }, 422, "project_completed",
         "\"Done project\" is completed. Reopen it to track new time on it."},
        {"task and tags wrong", [&] { createWith(10, 21, {97}, s); }, 422, "validation",
         "Choose a task from this entry's project."},
        {"end and tags wrong", [&] { createWith(10, 20, {97}, s); }, 422, "validation",
         "The end time must be after the start time."},
        {"tags wrong",
         [&] {
             createWith(10, 20, {30, 97}, e);
         },
         422, "validation", "Choose tags from this workspace."},
        {"stop unknown", [&] { await(store->stopTimer(ws, 555)); }, 404, "not_found", "That timer no longer exists."},
        {"update running unknown",
         [&] { await(store->updateRunning(ws, 555, std::nullopt, std::nullopt, std::nullopt)); }, 404, "not_found",
         "That timer no longer exists."},
        {"update unknown",
         [&] {
             await(store->updateEntry(ws, 555,
                                      TimeEntryFields{}.withStartedAt(at(s)).withEndedAt(at(e)).withProjectId(10)));
         },
         404, "not_found", "That entry no longer exists."},
        {"delete unknown", [&] { await(store->deleteEntry(ws, 555)); }, 404, "not_found",
         "That entry no longer exists."},
    };
    // The dump is taken once. Every failing case must leave the whole database exactly as it was.
    const auto before = dump();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_API_ERROR(c.run(), c.status, c.code, c.message);
        EXPECT_EQ(dump(), before);
    }
    // The local id counter did not move.
    EXPECT_EQ(create(s, e).id, -1);
}

TEST_F(EntriesTest, EditRulesOnExistingEntries)
{
    const auto finished = create(t0 - 7'200'000, t0 - 3'600'000);
    const auto running = await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    // Only one timer may run at a time.
    EXPECT_API_ERROR(await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt)), 422, "timer_running",
                     "You already have a running timer. Stop it before starting a new one.");
    // updateRunning accepts only an entry that is still running.
    EXPECT_API_ERROR(await(store->updateRunning(ws, finished.id, QStringLiteral("x"), std::nullopt, std::nullopt)), 422,
                     "validation", "This timer is not currently running.");
    EXPECT_API_ERROR(await(store->updateEntry(ws, finished.id,
                                              TimeEntryFields{}
                                                  .withStartedAt(at(t0 - 7'200'000))
                                                  .withEndedAt(at(t0 - 7'200'000))
                                                  .withProjectId(10))),
                     422, "validation", "The end time must be after the start time.");

    // An entry may stay on a project completed meanwhile, not move to another completed one.
    sync([](LocalStore &s, Connection &c) {
        // The service now marks project 10 as completed while the finished entry still points to
        // it.
        s.serverChanges().putServerRecord(c, ws, RecordKind::project,
                                          serverProject(10, uuidNo(10), "Alpha", "completed"), true);
    });
    // An entry that keeps its completed project can still be edited.
    EXPECT_NO_THROW(await(store->updateEntry(ws, finished.id,
                                             TimeEntryFields{}
                                                 .withDescription(QStringLiteral("kept"))
                                                 .withStartedAt(at(t0 - 7'200'000))
                                                 .withEndedAt(at(t0 - 3'000'000))
                                                 .withProjectId(10))));
    // Project 11 is the completed "Done project", so moving the entry onto it is refused.
    EXPECT_API_ERROR(await(store->updateEntry(ws, finished.id,
                                              TimeEntryFields{}
                                                  .withStartedAt(at(t0 - 7'200'000))
                                                  .withEndedAt(at(t0 - 3'000'000))
                                                  .withProjectId(11))),
                     422, "project_completed", "\"Done project\" is completed. Reopen it to track new time on it.");
    (void)running;
}

TEST_F(EntriesTest, EveryEditIsAtomic)
{
    const auto finished = create(t0 - 7'200'000, t0 - 3'600'000);
    const auto running = create(t0 - 60'000, std::nullopt);
    // Each operation uses the overload that takes a Connection, so expectAtomic can run it on a
    // connection of its choosing. The lambdas capture the two entries above by reference.
    const std::vector<std::pair<const char *, std::function<void(LocalStore &, Connection &)>>> ops = {
        {"createEntry",
         [](LocalStore &s, Connection &c) {
             s.createEntry(c, ws,
                           TimeEntryFields{}
                               .withDescription(QStringLiteral("new"))
                               .withStartedAt(at(t0 - 9'000'000))
                               .withEndedAt(at(t0 - 8'000'000))
                               .withProjectId(10)
                               .withTaskId(20)
                               .withTagIds({30}));
         }},
        {"updateRunning",
         [&](LocalStore &s, Connection &c) {
             s.updateRunning(c, ws, running.id, QStringLiteral("d"), std::vector<std::int64_t>{31}, 20, true, true);
         }},
        {"updateEntry",
         [&](LocalStore &s, Connection &c) {
             s.updateEntry(c, ws, finished.id,
                           TimeEntryFields{}
                               .withDescription(QStringLiteral("e"))
                               .withStartedAt(at(t0 - 5000))
                               .withEndedAt(at(t0 - 1000))
                               .withProjectId(10)
                               .withTagIds({30})
                               .withOverlap(OverlapCheck::allow));
         }},
        {"stopTimer", [&](LocalStore &s, Connection &c) { s.stopTimer(c, ws, running.id); }},
        {"deleteEntry", [&](LocalStore &s, Connection &c) { s.deleteEntry(c, ws, finished.id); }},
        {"startTimer", [](LocalStore &s, Connection &c) { s.startTimer(c, ws, std::nullopt, 10, {}, std::nullopt); }},
    };
    for (const auto &[name, op] : ops) {
        SCOPED_TRACE(name);
        expectAtomic(op);
    }
}

TEST_F(EntriesTest, TimerStopsAtLeastOneSecondAfterItsStart)
{
    // A description that is only spaces is stored as no description.
    const auto running = await(store->startTimer(ws, QStringLiteral("   "), 10, {}, std::nullopt));
    EXPECT_TRUE(running.isRunning);
    EXPECT_EQ(running.description, std::nullopt);
    // Only 200 ms pass, yet the stop below writes an end one second after the start (t0 + 1000),
    // not t0 + 200.
    nowMs += 200;
    const auto stopped = await(store->stopTimer(ws, running.id));
    EXPECT_EQ(stopped.endedAt, at(t0 + 1000));
    // Stopping again changes nothing and queues nothing new.
    const auto opsBefore = outbox();
    nowMs += 5000;
    // A second stop, even 5 s later, returns the same entry and keeps the first end time.
    EXPECT_EQ(await(store->stopTimer(ws, running.id)), stopped);
    EXPECT_EQ(outbox(), opsBefore);
    // The start and the stop leave a single queued change whose payload carries the end time, so
    // the stop replaced the start's upsert.
    ASSERT_EQ(opsBefore.size(), 1u);
    EXPECT_NE(opsBefore[0].payload.find("\"ended_at\":\"2023-11-14T22:13:21.000Z\""), std::string::npos);
}

TEST_F(EntriesTest, TwoStartsWithoutAwaitingLeaveOneRunningEntry)
{
    // Both calls are issued before either is awaited. The second call's check must still see the
    // timer inserted by the first.
    auto first = store->startTimer(ws, std::nullopt, 10, {}, std::nullopt);
    auto second = store->startTimer(ws, std::nullopt, 10, {}, std::nullopt);
    EXPECT_NO_THROW(await(std::move(first)));
    EXPECT_API_ERROR(await(std::move(second)), 422, "timer_running",
                     "You already have a running timer. Stop it before starting a new one.");
    // Counting the running rows directly confirms that the refused start left no second one.
    EXPECT_EQ(sync([](LocalStore &, Connection &c) {
                  return *c.scalar("SELECT count(*) FROM local_entries WHERE ended_at IS NULL");
              }),
              1);
}

// The running entry is found wherever its start falls among the entries:
// among the newest, or behind many entries typed in after it started.
TEST_F(EntriesTest, TheRunningEntryIsFoundBehindNewerEntries)
{
    const auto running = await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    // Each of the 40 entries starts i minutes after t0, later than the timer's start at t0. Sorted
    // by start, the running entry therefore falls further behind with each insert.
    for (int i = 1; i <= 40; ++i) {
        const std::int64_t start = t0 + i * 60'000;
        await(store->createEntry(ws, TimeEntryFields{}.withProjectId(10).withStartedAt(at(start)).withEndedAt(
                                         at(start + 30'000))));
        // The lookup is checked once with one newer entry and once with 40.
        if (i == 1 || i == 40) {
            SCOPED_TRACE(i);
            const auto found = await(store->runningEntry(ws));
            ASSERT_TRUE(found);
            EXPECT_EQ(found->id, running.id);
            EXPECT_API_ERROR(await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt)), 422, "timer_running",
                             "You already have a running timer. Stop it before starting a new one.");
        }
    }
    await(store->stopTimer(ws, running.id));
    EXPECT_EQ(await(store->runningEntry(ws)), std::nullopt);
}

TEST_F(EntriesTest, StartingIgnoresDeletedRunningEntriesButNotOrphanedOnes)
{
    const auto running = await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    // Once deleted, a running entry no longer counts as the running timer, so the second start
    // succeeds.
    await(store->deleteEntry(ws, running.id));
    EXPECT_EQ(await(store->runningEntry(ws)), std::nullopt);
    const auto second = await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    // The service drops project 10 while the second timer is still running on it.
    sync([](LocalStore &s, Connection &c) { s.serverChanges().forget(c, RecordKind::project, uuidNo(10)); });
    // Its project gone, the timer still runs, on a project no read lists.
    const auto orphan = await(store->runningEntry(ws));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->id, second.id);
    // With its project gone, the entry reports project id 0 but is still found.
    EXPECT_EQ(orphan->projectId, 0);
    // Project 12 exists, so the next start can fail only because of the orphaned timer.
    seed(Json{{"projects", Json::array({serverProject(12, uuidNo(12), "Beta")})}});
    EXPECT_API_ERROR(await(store->startTimer(ws, std::nullopt, 12, {}, std::nullopt)), 422, "timer_running",
                     "You already have a running timer. Stop it before starting a new one.");
    // Stopping the orphan is what frees the next start.
    await(store->stopTimer(ws, second.id));
    EXPECT_NO_THROW(await(store->startTimer(ws, std::nullopt, 12, {}, std::nullopt)));
}

TEST_F(EntriesTest, DeletedEntriesCannotBeStoppedEditedOrDeletedAgain)
{
    const auto running = await(store->startTimer(ws, std::nullopt, 10, {}, std::nullopt));
    await(store->deleteEntry(ws, running.id));
    // Each call below must fail with not found and leave this dump unchanged.
    const auto before = dump();
    EXPECT_API_ERROR(await(store->stopTimer(ws, running.id)), 404, "not_found", "That timer no longer exists.");
    EXPECT_API_ERROR(await(store->updateRunning(ws, running.id, QStringLiteral("x"), std::nullopt, std::nullopt)), 404,
                     "not_found", "That timer no longer exists.");
    EXPECT_API_ERROR(
        await(store->updateEntry(ws, running.id,
                                 TimeEntryFields{}.withStartedAt(at(t0)).withEndedAt(at(t0 + 5000)).withProjectId(10))),
        404, "not_found", "That entry no longer exists.");
    EXPECT_API_ERROR(await(store->deleteEntry(ws, running.id)), 404, "not_found", "That entry no longer exists.");
    EXPECT_EQ(dump(), before);
    const auto ops = outbox();
    // The delete replaced the start's queued upsert, so a single delete is left.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].action, "delete");
}

TEST_F(EntriesTest, UpdateRunningChangesOnlyWhatItIsAsked)
{
    const auto running = await(store->startTimer(ws, QStringLiteral("keep"), 10, {30}, 20));
    auto changed = await(
        store->updateRunning(ws, running.id, QStringLiteral("ignored"), std::nullopt, std::nullopt, false, false));
    EXPECT_EQ(changed.description, QStringLiteral("keep"));
    ASSERT_TRUE(changed.task);
    EXPECT_EQ(changed.tags.size(), 1u);
    changed =
        await(store->updateRunning(ws, running.id, QString(), std::vector<std::int64_t>{}, std::nullopt, true, true));
    EXPECT_EQ(changed.description, std::nullopt);
    EXPECT_FALSE(changed.task);
    EXPECT_TRUE(changed.tags.empty());
    // Task 21 is applied and checked because the second flag is true, and it belongs to another
    // project.
    EXPECT_API_ERROR(await(store->updateRunning(ws, running.id, std::nullopt, std::nullopt, 21, false, true)), 422,
                     "validation", "Choose a task from this entry's project.");
}

TEST_F(EntriesTest, QueuedChangesSupersedeAndKeepAnAllowance)
{
    const auto entry = create(t0 - 7'200'000, t0 - 3'600'000, {}, std::nullopt, OverlapCheck::allow);
    auto edit = [&](std::optional<OverlapCheck> overlap) {
        await(store->updateEntry(ws, entry.id,
                                 TimeEntryFields{}
                                     .withStartedAt(at(t0 - 7'200'000))
                                     .withEndedAt(at(t0 - 3'000'000))
                                     .withProjectId(10)
                                     .withOverlap(overlap)));
    };
    // The two edits without an overlap choice collapse into one queued change, which keeps the
    // allow given at creation.
    edit(std::nullopt);
    edit(std::nullopt);
    auto ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NE(ops[0].payload.find("\"overlap\":\"allow\""), std::string::npos);
    // An explicit choice overrides the kept allowance.
    edit(OverlapCheck::reject);
    ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NE(ops[0].payload.find("\"overlap\":\"reject\""), std::string::npos);
    // A refused change is replaced by the next edit too.
    sync([&](LocalStore &s, Connection &c) { s.outbox().markAttention(c, ops[0].seq, "overlap", "Overlaps."); });
    edit(std::nullopt);
    ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    // The edit replaced the refused change with a fresh pending one.
    EXPECT_EQ(ops[0].status, "pending");

    // The clock moves so the check below can show that the delete writes its own edit time.
    nowMs += 10;
    await(store->deleteEntry(ws, entry.id));
    ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].action, "delete");
    // A delete sends an empty payload and replaces the queued upsert.
    EXPECT_EQ(ops[0].payload, "{}");
    EXPECT_EQ(ops[0].editedAt, nowMs);
    // The row stays in the table, flagged as deleted, while the list read no longer returns it.
    EXPECT_TRUE(entryRow(uuidNo(1001))->deleted);
    EXPECT_TRUE(await(store->entries(ws)).empty());
}

TEST_F(EntriesTest, ATimerWhoseProjectIsGoneCanStillBeEditedAndStopped)
{
    const auto running = await(store->startTimer(ws, QStringLiteral("orphan"), 10, {}, std::nullopt));
    // The service removed the project while the timer's change still waits.
    sync([](LocalStore &s, Connection &c) { s.serverChanges().forget(c, RecordKind::project, uuidNo(10)); });
    const auto renamed =
        await(store->updateRunning(ws, running.id, QStringLiteral("renamed"), std::nullopt, std::nullopt));
    EXPECT_EQ(renamed.description, QStringLiteral("renamed"));
    // Edits on the orphaned timer still work and report project id 0.
    EXPECT_EQ(renamed.projectId, 0);
    nowMs += 5000;
    const auto stopped = await(store->stopTimer(ws, running.id));
    EXPECT_EQ(stopped.endedAt, std::optional(at(t0 + 5000)));
    // The timer started at t0 and stops 5000 ms later, so its duration is 5 seconds.
    EXPECT_EQ(stopped.durationSeconds, std::optional<std::int64_t>(5));
    const auto listed = await(store->entries(ws));
    ASSERT_EQ(listed.size(), 1u);
    // The list read returns the orphaned entry just as the stop returned it.
    EXPECT_EQ(listed[0], stopped);
    const auto row = entryRow(uuidNo(1001));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->description, std::optional<std::string>("renamed"));
    EXPECT_EQ(row->endedAt, std::optional<std::int64_t>(t0 + 5000));
    const auto ops = outbox();
    // The start, the rename and the stop collapse into one queued change, whose ended_at is five
    // seconds after t0.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NE(ops[0].payload.find("\"ended_at\":\"2023-11-14T22:13:25.000Z\""), std::string::npos);
}
