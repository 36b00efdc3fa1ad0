/*
 * Checks what a sync run leaves behind on both sides once the service answers. It covers notices
 * about timers stopped on either side, a local project merged into a same-named service project,
 * and refusals held for attention along with the changes queued behind them. It also covers
 * answers whose results cannot be read, a running timer whose project the service lost, edits to
 * entries the web deleted or edited again, an expired since cursor, and the clock offset. Each
 * test follows the fixture's order: download() for the first copy, store calls that queue outbox
 * rows, advance() to move the clock, and sync() for one run. It then checks notices, outbox rows,
 * attention items, engine status and the service model's records.
 */
#include "sync_fixture.h"

#include "api/api_exception.h"
#include "utils/formats.h"
#include "utils/qstring_print.h"

#include <algorithm>
#include <atomic>

namespace corvane::test {
namespace {

class SyncResults : public SyncTest {
protected:
    // Reads the service's numeric id of the fixture's website project from the model, so that
    // local entries and timers point at a project the service already holds.
    std::int64_t projectId() { return model.record(website)["id"]; }
};

TEST_F(SyncResults, ATimerStoppedOnTheServiceGivesOneNoticeEitherWay)
{
    download();
    // A web timer that started earlier is stopped when this computer's arrives.
    const std::string web = model.addEntry(ws, user, website, kT0 - 600'000, std::nullopt, "Web work");
    const TimeEntry mine = await(store->startTimer(ws, QStringLiteral("Planning"), projectId(), {}, std::nullopt));
    advance(1000);
    sync();
    // Only the web timer is stopped; the notice names it and gives kT0, the local timer's start,
    // as its stop time.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("The timer for 'Web work' running on the web was stopped at ") +
                              formatTimeOfDay(Instant::fromMs(kT0)) +
                              QStringLiteral(", when the timer on this computer started."));
    // The service ended the web entry exactly when the local timer began, so the two don't
    // overlap.
    EXPECT_EQ(model.record(web)["ended_at"], dev::isoMs(kT0));
    const auto running = await(store->runningEntry(ws));
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->description, QStringLiteral("Planning"));

    // A web timer started later than this computer's running one stops it.
    notices.clear();
    // Starts at kT0 + 60 s, after the local timer that has run since kT0, so this time the local
    // timer is the one stopped.
    model.addEntry(ws, user, website, kT0 + 60'000, std::nullopt, "Later on the web");
    advance(120'000);
    // Editing the running timer queues a change, so the next push carries it and meets the later
    // web timer.
    await(store->updateRunning(ws, running->id, QStringLiteral("Planning more"), std::nullopt, std::nullopt));
    sync();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("Your timer for 'Planning more' was stopped at ") +
                              formatTimeOfDay(Instant::fromMs(kT0 + 60'000)) +
                              QStringLiteral(", when a timer started later on the web."));
    // The web timer is now the running one here too.
    EXPECT_EQ(await(store->runningEntry(ws))->description, QStringLiteral("Later on the web"));
    // Both notices are also kept in the outbox's notice list, not only emitted.
    EXPECT_EQ(await(store->outbox().notices(ws)).size(), 2u);
    (void)mine;
}

TEST_F(SyncResults, AProjectMergedByNameTakesItsTasksAndEntriesAlong)
{
    download();
    // Named "website" in lower case while the service's project is "Website"; the run merges the
    // two by name instead of pushing a second project.
    const Project local = await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("website"),
                                                     ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt}));
    const Task task = await(store->createTask(ws, local.id, QStringLiteral("Copy")));
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withDescription(QStringLiteral("Draft"))
                                     .withStartedAt(Instant::fromMs(kT0 - 2 * kHour))
                                     .withEndedAt(Instant::fromMs(kT0 - kHour))
                                     .withProjectId(local.id)
                                     .withTaskId(task.id)
                                     .withOverlap(OverlapCheck::allow)));
    sync();

    // Nothing is left queued: the project's creation is absorbed by the merge, and the task and
    // entry follow it.
    EXPECT_TRUE(outbox().empty());
    const auto projects = await(store->projects(ws));
    ASSERT_EQ(projects.size(), 1u);
    // The merged project keeps the service's spelling of the name.
    EXPECT_EQ(projects[0].name, QStringLiteral("Website"));
    const auto entries = await(store->entries(ws));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].projectId, projects[0].id);
    ASSERT_TRUE(entries[0].task.has_value());
    EXPECT_EQ(entries[0].task->name, QStringLiteral("Copy"));
    EXPECT_GT(entries[0].id, 0);
    // The service holds one entry, so the merge sent no duplicate.
    EXPECT_EQ(model.entryCount(ws), 1);
}

TEST_F(SyncResults, RefusalsAreHeldForAttentionAndHoldBackWhatDependsOnThem)
{
    download();
    const Project local = await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Brand new"),
                                                     ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt}));
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withDescription(QStringLiteral("On it"))
                                     .withStartedAt(Instant::fromMs(kT0 - 2 * kHour))
                                     .withEndedAt(Instant::fromMs(kT0 - kHour))
                                     .withProjectId(local.id)
                                     .withOverlap(OverlapCheck::allow)));
    // Has no tie to the project, so its result is settled on its own.
    await(store->createTag(ws, std::nullopt, QStringLiteral("Unrelated")));
    // The project is refused without a code or message; the entry's refusal
    // waits behind it; the tag goes through.
    service.fault(kPush, 1,
                  dev::Reply::json(200, Json{{"server_time", dev::isoMs(kT0)},
                                             {"results", Json::array({Json{{"status", "error"}},
                                                                      Json{{"status", "error"}, {"code", "validation"}},
                                                                      Json{{"status", "stale"}}})}}
                                            .dump()));
    // The first push gets the canned answer: the project is refused with neither code nor message,
    // the entry is refused for validation, and the tag is stale.
    sync();
    const auto items = await(store->outbox().attentionItems(ws));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, QStringLiteral("project"));
    // With no code in the result, "error" is stored as the code and a stock message stands in for
    // the missing one.
    EXPECT_EQ(items[0].code, QStringLiteral("error"));
    EXPECT_EQ(items[0].message, QStringLiteral("This change couldn't be saved."));
    const auto rows = outbox();
    // Only the project and entry rows remain; the stale tag's row is gone.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].type, "time_entry");
    EXPECT_EQ(rows[1].status, "pending");
    // The entry's own refusal is not recorded: it stays pending with no code because it depends on
    // the refused project.
    EXPECT_FALSE(rows[1].code.has_value());
    // The label names only the held project, not the entry waiting behind it.
    EXPECT_EQ(engine->status().label(), QStringLiteral("1 needs attention"));

    // The next run sends nothing: the entry still waits behind the project.
    sync();
    // Still the one push from the first run: the held project blocks the entry, and nothing else
    // is queued.
    EXPECT_EQ(requestsTo(kPush), 1);

    // An overlap refused by the service keeps the overlapping entries.
    model.addEntry(ws, user, website, kT0 - 10 * kHour, kT0 - 9 * kHour, "Busy");
    advance(1000);
    sync();
    // Lies inside "Busy", ten minutes in from each end.
    await(store->createEntry(ws, TimeEntryFields{}
                                     .withDescription(QStringLiteral("Clash"))
                                     .withStartedAt(Instant::fromMs(kT0 - 10 * kHour + 600'000))
                                     .withEndedAt(Instant::fromMs(kT0 - 9 * kHour - 600'000))
                                     .withProjectId(projectId())
                                     .withOverlap(OverlapCheck::reject)));
    sync();
    const auto after = await(store->outbox().attentionItems(ws));
    ASSERT_EQ(after.size(), 2u);
    // The overlap refusal is held as the second item, after the project, and lists the entry it
    // clashes with.
    EXPECT_EQ(after[1].code, QStringLiteral("overlap"));
    ASSERT_EQ(after[1].overlapping.size(), 1u);
    EXPECT_EQ(after[1].overlapping[0].description, QStringLiteral("Busy"));
}

// The service applies each change, but its answer's results cannot be read:
// the push is a failed request, tried again later like a 500, and holds
// nothing for attention. Once the answers can be read, the re-sent change
// (same op_id) settles and both sides agree.
TEST_F(SyncResults, AnAnswerWhoseResultsCannotBeReadIsTriedAgainNotHeld)
{
    // One way of damaging a single result in an otherwise correct answer; its name serves both as
    // the trace and as the entry's description.
    struct Spoiled {
        const char *name;
        void (*spoil)(Json &result);
    };
    static const Spoiled cases[] = {
        {"a status that is a number", [](Json &r) { r["status"] = 5; }},
        {"no status", [](Json &r) { r.erase("status"); }},
        {"a result that is not an object", [](Json &r) { r = "ok"; }},
        {"a record that is not an object", [](Json &r) { r["record"] = Json::array(); }},
        {"a code that is a number",
         [](Json &r) {
             r["status"] = "error";
             r["code"] = 5;
         }},
    };
    // Shared with the service's thread, which may outlive this body.
    const auto spoiling = std::make_shared<std::atomic<const Spoiled *>>(nullptr);
    // Each push is first applied by the model, so the service really stores the change; only the
    // answer's body is altered afterwards.
    service.setHandler(kPush, [this, spoiling](const dev::LoggedRequest &logged, const std::vector<std::string> &) {
        dev::Reply reply = modelAnswer(logged);
        // Null lets answers through unchanged; the test switches between the two modes by storing
        // into the shared atomic.
        if (const Spoiled *spoiled = spoiling->load()) {
            Json answer = Json::parse(reply.body);
            // Every result in the answer is damaged, not just the first.
            for (Json &result : answer["results"])
                spoiled->spoil(result);
            reply.body = answer.dump();
        }
        return reply;
    });
    download();
    // Counts the entries created so far; it is compared with the service's count to show that a
    // re-sent change adds no second entry.
    int entries = 0;
    for (const Spoiled &each : cases) {
        SCOPED_TRACE(each.name);
        const QString description = QString::fromUtf8(each.name);
        await(store->createEntry(ws, TimeEntryFields{}
                                         .withDescription(description)
                                         .withStartedAt(Instant::fromMs(nowMs - 2 * kHour))
                                         .withEndedAt(Instant::fromMs(nowMs - kHour))
                                         .withProjectId(projectId())
                                         .withOverlap(OverlapCheck::allow)));
        ++entries;
        const std::string uuid = outbox().back().uuid;
        // The outbox row's seq serves as the op_id by which the model counts pushes.
        const std::string opId = std::to_string(outbox().back().seq);
        *spoiling = &each;
        // Moves the clock so that each run's timestamps differ from the last run's.
        advance(1000);
        sync();
        // The service took it; this computer could not tell, so it waits.
        EXPECT_EQ(model.record(uuid)["description"], each.name);
        // An unreadable answer counts as a failed run: error phase, a retry scheduled and the row
        // still pending, with nothing held.
        EXPECT_EQ(engine->status().phase, SyncPhase::error);
        EXPECT_EQ(engine->status().label(), QStringLiteral("Couldn't sync \u00B7 1 change waiting"));
        EXPECT_TRUE(engine->pendingRetry().has_value());
        EXPECT_TRUE(await(store->outbox().attentionItems(ws)).empty());
        ASSERT_EQ(outbox().size(), 1u);
        EXPECT_EQ(outbox()[0].status, "pending");

        *spoiling = nullptr;
        advance(1000);
        sync();
        EXPECT_EQ(engine->status().phase, SyncPhase::idle);
        EXPECT_EQ(engine->status().label(), QStringLiteral("All synced"));
        EXPECT_TRUE(outbox().empty());
        // The change was pushed once with the spoiled answer and once clean, yet the service's
        // entry count doesn't grow, so the repeat was settled by its op_id.
        EXPECT_EQ(model.timesPushed(opId), 2);
        EXPECT_EQ(model.entryCount(ws), entries);
        const auto row = entryRow(uuid);
        ASSERT_TRUE(row);
        // The local row now carries the id the service gave the entry.
        EXPECT_EQ(row->serverId, std::optional<std::int64_t>(model.record(uuid)["id"].get<std::int64_t>()));
    }
}

// The service lost the project of the timer it held running: the working copy
// still runs the timer, so it stops as shown and its stop is held for a new project.
TEST_F(SyncResults, ARunningTimerWhoseProjectTheServiceLostStillStops)
{
    download();
    const TimeEntry timer = await(store->startTimer(ws, QStringLiteral("Planning"), projectId(), {}, std::nullopt));
    advance(1000);
    // The timer's start is pushed and settled before the project is taken away.
    sync();
    ASSERT_TRUE(outbox().empty());
    // The model drops website; the next sync brings down Internal and leaves a single project
    // here.
    ASSERT_TRUE(model.loseProject(website));
    const std::string other = model.addProject(ws, "Internal");
    advance(1000);
    sync();
    ASSERT_TRUE(await(store->projects(ws)).size() == 1u);

    // The card shows the timer under the service's id, which the working copy still holds.
    const auto running = await(store->runningEntry(ws));
    ASSERT_TRUE(running.has_value());
    EXPECT_GT(running->id, 0);
    EXPECT_EQ(running->startedAt, timer.startedAt);
    EXPECT_EQ(running->description, QStringLiteral("Planning"));
    advance(60'000);
    // Stopping works on the local copy even though its project is gone.
    const TimeEntry stopped = await(store->stopTimer(ws, running->id));
    EXPECT_EQ(stopped.endedAt, std::optional(Instant::fromMs(nowMs)));
    EXPECT_FALSE(await(store->runningEntry(ws)).has_value());
    // A new timer can start on a project that exists.
    const std::int64_t otherId = model.record(other)["id"];
    // Starting a new timer is not blocked by the stopped one.
    EXPECT_NO_THROW(await(store->startTimer(ws, std::nullopt, otherId, {}, std::nullopt)));

    // The stop is pushed and refused with not_found, and it is held together with the entry as it
    // was stopped here.
    sync();
    const auto items = await(store->outbox().attentionItems(ws));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].code, QStringLiteral("not_found"));
    ASSERT_TRUE(items[0].entry.has_value());
    EXPECT_EQ(items[0].entry->id, running->id);
    EXPECT_EQ(items[0].entry->endedAt, stopped.endedAt);
}

TEST_F(SyncResults, AChangeToAnEntryDeletedOnTheWebIsDroppedWithANotice)
{
    // Two entries on the web, starting five hours before kT0.
    const auto seeded = model.seedEntries(ws, user, website, 2, kT0 - 5 * kHour);
    advance(1000);
    download();
    auto local = await(store->entries(ws));
    ASSERT_EQ(local.size(), 2u);
    // Sorting puts the edits into the outbox in start order, so their notices come in a fixed
    // order.
    std::sort(local.begin(), local.end(),
              [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt < b.startedAt; });
    for (const TimeEntry &e : local) {
        await(store->updateEntry(ws, e.id,
                                 TimeEntryFields{}
                                     .withDescription(QStringLiteral("Edited here"))
                                     .withStartedAt(e.startedAt)
                                     .withEndedAt(*e.endedAt)
                                     .withProjectId(e.projectId)));
    }
    // One is deleted on the web, the other edited there after the local edit.
    ASSERT_TRUE(model.deleteRecord(seeded[0]));
    // Puts the web edit after the local edit, so the service's version is newer.
    advance(1000);
    ASSERT_TRUE(model.editRecord(seeded[1], Json{{"description", "Edited on the web"}}));
    // Both local edits are replaced: one because the entry is gone, the other because a newer web
    // edit exists.
    sync();

    // Each notice quotes the description as it was edited here, not as the web has it.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0],
              QStringLiteral("Your change to 'Edited here' on Fri 3 May was replaced: the entry was deleted "
                             "on the web."));
    EXPECT_EQ(notices[1], QStringLiteral("Your change to 'Edited here' on Fri 3 May was replaced by a newer edit made "
                                         "on the web."));
    const auto now = await(store->entries(ws));
    // The deleted entry is dropped here too, and the other one takes the web's version.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].description, QStringLiteral("Edited on the web"));
    EXPECT_TRUE(outbox().empty());
}

TEST_F(SyncResults, AnExpiredSinceRestartsAsAFullDownloadThatDropsUnlistedEntries)
{
    // Three entries, starting ten hours before kT0.
    const auto seeded = model.seedEntries(ws, user, website, 3, kT0 - 10 * kHour);
    advance(1000);
    download();
    ASSERT_EQ(await(store->entries(ws)).size(), 3u);
    ASSERT_TRUE(model.deleteRecord(seeded[1]));
    advance(1000);
    // The model forgets its change log before now, so the since value stored at download is too
    // old to answer.
    model.forgetChangesBefore(nowMs);
    // One record per page forces several pages for the full download.
    model.setPageSize(1);
    // Clears earlier requests so the page list below holds only this run's requests.
    service.clearRequests();
    sync();

    const auto pages = requestsOf(kChanges);
    // At least three requests: the rejected since request, the restart and a following page.
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0].query[0].first, "since");
    // The restart asks for everything, with no query at all.
    EXPECT_FALSE(pages[1].hasQuery);
    for (std::size_t i = 2; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].query, (dev::TextPairs{{"after", pages[i].query[0].second}}));
    const auto left = await(store->entries(ws));
    // The entry deleted on the web isn't in the full listing, so it is removed here.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(engine->status().phase, SyncPhase::idle);
    // After the full download, the stored since value moves to the current time.
    EXPECT_EQ(await(store->meta("ws." + std::to_string(ws) + ".since")), dev::isoMs(nowMs));
}

TEST_F(SyncResults, TheClockOffsetCountsFromTwoSecondsAndCorrectsPushedEditTimes)
{
    download();
    struct Case {
        // ahead: how far the model's clock is set ahead of the computer's, in ms; offset: the
        // offset the engine should then report.
        std::int64_t ahead;
        std::int64_t offset;
    };
    // Traced: 1999 ms ahead still gives 0; 2000 ms gives the whole 2000; 2500 ms behind gives
    // -2500; back in step gives 0.
    for (const Case c : {Case{1999, 0}, Case{2000, 2000}, Case{-2500, -2500}, Case{0, 0}}) {
        SCOPED_TRACE(c.ahead);
        model.setNow(nowMs + c.ahead);
        sync();
        EXPECT_EQ(engine->clockOffsetMs(), c.offset);
    }
    model.setNow(nowMs + 3000);
    sync();
    // The offset is written to meta separately from the run, so the test waits for the stored
    // value.
    ASSERT_TRUE(waitUntil([&] { return await(store->meta("clockOffsetMs")) == std::optional<std::string>("3000"); }));
    await(store->createTag(ws, std::nullopt, QStringLiteral("Later")));
    sync();
    const auto pushes = requestsOf(kPush);
    ASSERT_EQ(pushes.size(), 1u);
    // The tag's edit time is the computer's time plus the 3000 ms offset, which puts it in the
    // service's time.
    EXPECT_EQ(Json::parse(pushes[0].body)["changes"][0]["edited_at"], dev::isoMs(nowMs + 3000));
}

} // namespace
} // namespace corvane::test
