/*
 * Exercises WorkspaceScope's edits against the dev service from ScopeTest. Each test queues
 * answers with serveLoad or service.respond, runs a scope coroutine through await or failureOf,
 * and then checks the routes sent and their order, the request bodies, the scope's lists and the
 * preferences. The resumed-from record is stored as "timer:entry"; it has to follow ids that
 * change when locally made records sync, and it has to survive races with reloads. feed stands in
 * for the sync engine: raiseRevision starts a reload, renamed answers lookups of negative local
 * ids, and holdLookups parks those lookups until resumeLookups. Further groups cover idle plans,
 * pushing legacy day rates, and edits of projects, tags, tasks and time entries.
 */
#include "scope_fixture.h"

#include "state/project_preferences.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Entry 21 runs from kStart1 to kEnd1; the running timer starts an hour after it ends.
const char *kStart1 = "2024-03-04T09:00:00.000Z";
const char *kEnd1 = "2024-03-04T10:00:00.000Z";
const char *kTimerStart = "2024-03-04T11:00:00.000Z";

std::vector<QString> namesOf(const std::vector<Tag> &tags)
{
    std::vector<QString> names;
    for (const auto &t : tags)
        names.push_back(t.name);
    return names;
}

// A missing request or an empty body gives a null json instead of a parse exception, so a missing
// call just compares unequal to the expected object.
json bodyOf(const std::optional<dev::LoggedRequest> &request)
{
    if (!request || request->body.empty())
        return json();
    return json::parse(request->body);
}

// The record as stored, for example "31:21" for timer 31 continued from entry 21; an empty string
// when the key is absent.
QString storedResumedFrom(const std::shared_ptr<MemoryPreferences> &prefs)
{
    const auto found = prefs->values().find(ProjectPreferences::resumedFromKey(kWorkspaceId));
    return found == prefs->values().end() ? QString() : std::get<QString>(found->second);
}

class EditsTest : public ScopeTest {
protected:
    // Entry 21 (tags 5 and 6, task 11) and a running timer 30, both of hourly project 3.
    WorkspaceScope &loadedWithTimer(bool withFeed = false, std::string billing = "hourly")
    {
        // serveLoad takes the projects, the running timer or nullopt, the finished entries and the
        // tags; loaded then builds the scope and loads it.
        serveLoad({projectJson(3, "Website", billing)},
                  entryJson(30, 3, kTimerStart, "", {tagJson(5, "billing")}, 11, "Running"),
                  {entryJson(21, 3, kStart1, kEnd1, {tagJson(5, "billing"), tagJson(6, "waiting")}, 11)},
                  {tagJson(5, "billing"), tagJson(6, "waiting")});
        return loaded(withFeed);
    }
};

// --- Timer, continue and the resumed-from record ---

TEST_F(EditsTest, ContinueEntryStopsTheTimerStartsALikeOneAndMarksTheEntry)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kStop, ok(entryJson(30, 3, kTimerStart, "2024-03-04T11:30:00.000Z")));
    service.respond(kStart, ok(entryJson(31, 3, "2024-03-04T12:00:00.000Z", "", {}, 11)));
    // front() is entry 21, the only finished entry loaded.
    const TimeEntry entry = s.timeEntries()->front();

    await(s.continueEntry(entry));

    // The stop has to go out before the start, so the old timer is ended before its copy begins.
    EXPECT_EQ(routes(), (std::vector<std::string>{kStop, kStart}));
    EXPECT_EQ(last(kStop)->path, "/api/workspaces/7/timer/30/stop");
    // Project, task, both tags and description come from entry 21; "Work" is the description
    // entryJson gave it.
    EXPECT_EQ(bodyOf(last(kStart)),
              json::parse(R"({"project_id":3,"task_id":11,"tag_ids":[5,6],"description":"Work"})"));
    ASSERT_TRUE(s.runningTimer());
    EXPECT_EQ(s.runningTimer()->id, 31);
    EXPECT_EQ(s.resumedFromEntryId(), 21);
    // The record names the new timer 31 and the continued entry 21.
    EXPECT_EQ(storedResumedFrom(prefs), QStringLiteral("31:21"));
    EXPECT_TRUE(s.isRunningNow(entry));
    TimeEntry other = entry;
    other.id = 22;
    EXPECT_FALSE(s.isRunningNow(other));

    // A plain start clears the mark.
    await(s.startTimer(QStringLiteral("New"), 3, {}, std::nullopt));
    EXPECT_FALSE(s.resumedFromEntryId());
    EXPECT_TRUE(storedResumedFrom(prefs).isEmpty());
}

TEST_F(EditsTest, TheResumedFromRecordFollowsTheRunningEntryWhenItsIdChanges)
{
    struct Case {
        const char *name;
        std::int64_t continuedId;      // id of the continued entry at first
        std::int64_t continuedIdLater; // its id after the sync
        const char *timerStartLater;   // start of the running entry after the sync
        std::optional<std::int64_t> resumedFrom;
        const char *stored;
    };
    // Each case continues the entry into a local timer -5, and the next load shows timer 105. When
    // that timer still starts at 12:00, the start of the continued timer, the record is rewritten
    // to 105 and the entry's current id. When a timer with another start (12:30) runs, the record
    // is dropped.
    const Case cases[] = {
        {"timer gets its server id", 21, 21, "2024-03-04T12:00:00.000Z", 21, "105:21"},
        {"timer and continued entry get server ids", -3, 103, "2024-03-04T12:00:00.000Z", 103, "105:103"},
        {"another timer runs", 21, 21, "2024-03-04T12:30:00.000Z", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh preferences for each case, so one case's record cannot leak into the next.
        prefs = std::make_shared<MemoryPreferences>();
        serveLoad({projectJson(3, "Website")}, std::nullopt, {entryJson(c.continuedId, 3, kStart1, kEnd1)}, {});
        WorkspaceScope &s = loaded(true);
        // Started locally: the entry has no server id yet.
        service.respond(kStart, ok(entryJson(-5, 3, "2024-03-04T12:00:00.000Z", "")));
        await(s.continueEntry(s.timeEntries()->front()));
        // Right after the continue the record still carries the local timer id -5.
        ASSERT_EQ(storedResumedFrom(prefs), QStringLiteral("-5:") + QString::number(c.continuedId));

        serveLoad({projectJson(3, "Website")}, entryJson(105, 3, c.timerStartLater, ""),
                  {entryJson(c.continuedIdLater, 3, kStart1, kEnd1)}, {});
        // A raised revision makes the scope reload from the answers queued just above.
        feed->raiseRevision();
        ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));

        ASSERT_TRUE(s.runningTimer());
        EXPECT_EQ(s.runningTimer()->id, 105);
        EXPECT_EQ(s.resumedFromEntryId(), c.resumedFrom);
        EXPECT_EQ(storedResumedFrom(prefs), QString::fromUtf8(c.stored));
        EXPECT_EQ(s.isRunningNow(s.timeEntries()->front()), c.resumedFrom.has_value());
    }
}

TEST_F(EditsTest, AtStartTheEngineTellsTheNewIdsOfAResumedFromRecord)
{
    // The timer and the continued entry were made offline; since then both synced.
    prefs->put(ProjectPreferences::resumedFromKey(kWorkspaceId), QStringLiteral("-5:-3"));
    serveLoad({projectJson(3, "Website")}, entryJson(105, 3, kTimerStart, ""), {entryJson(103, 3, kStart1, kEnd1)}, {});
    makeScope(true);
    // renamed answers the scope's lookups of -5 and -3, so loadAll can rewrite both halves of the
    // stored record.
    feed->renamed = {{-5, 105}, {-3, 103}};
    await(scope->loadAll());
    EXPECT_EQ(scope->resumedFromEntryId(), 103);
    EXPECT_EQ(storedResumedFrom(prefs), QStringLiteral("105:103"));

    // Ids the engine does not know leave the record unmatched.
    prefs->put(ProjectPreferences::resumedFromKey(kWorkspaceId), QStringLiteral("-6:-3"));
    await(scope->loadAll());
    EXPECT_FALSE(scope->resumedFromEntryId());
    EXPECT_TRUE(storedResumedFrom(prefs).isEmpty());
}

TEST_F(EditsTest, AContinueOrStopWhileAReloadAsksTheEngineKeepsItsOwnResumedFromRecord)
{
    // After a sync the reload finds timer 105 running and asks the engine
    // about the stored record: about its timer (started offline as -5), or
    // about its continued entry 19, which is not among the loaded entries.
    // Meanwhile the user continues entry 22, or stops the timer.
    struct Case {
        const char *name;
        const char *storedBefore;
        bool continueAnother;
        std::optional<std::int64_t> resumedFrom;
        const char *stored;
    };
    const Case cases[] = {
        {"timer renamed, continue", "-5:21", true, 22, "106:22"},
        {"timer renamed, stop", "-5:21", false, std::nullopt, ""},
        {"entry not loaded, continue", "105:19", true, 22, "106:22"},
        {"entry not loaded, stop", "105:19", false, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs = std::make_shared<MemoryPreferences>();
        serveLoad({projectJson(3, "Website")}, std::nullopt,
                  {entryJson(21, 3, kStart1, kEnd1),
                   entryJson(22, 3, "2024-03-04T10:00:00.000Z", "2024-03-04T10:30:00.000Z")},
                  {});
        WorkspaceScope &s = loaded(true);
        prefs->put(ProjectPreferences::resumedFromKey(kWorkspaceId), QString::fromUtf8(c.storedBefore));
        feed->renamed = {{-5, 105}};
        // Lookups are parked, and the test waits until one is waiting, so the continue or the stop
        // lands while the reload is still inside its lookup.
        feed->holdLookups = true;
        service.respond(kTimer, ok(entryJson(105, 3, kTimerStart, "")));
        feed->raiseRevision();
        ASSERT_TRUE(waitUntil([&] { return !feed->heldLookups.empty(); }));

        service.respond(kStop, ok(entryJson(105, 3, kTimerStart, "2024-03-04T11:30:00.000Z")));
        service.respond(kStart, ok(entryJson(106, 3, "2024-03-04T11:31:00.000Z", "")));
        if (c.continueAnother)
            await(s.continueEntry(s.timeEntries()->at(1)));
        else
            await(s.stopTimer());
        // Releasing the parked lookup lets the reload finish with what it learned before the
        // user's action; the record written by that action must be the one that stays.
        feed->resumeLookups();
        ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));

        EXPECT_EQ(s.resumedFromEntryId(), c.resumedFrom);
        EXPECT_EQ(storedResumedFrom(prefs), QString::fromUtf8(c.stored));
    }
}

TEST_F(EditsTest, AStopListsTheEndedEntryAtOnceAndReadsTheEntriesOnlyForAnAnswerWithoutAnEnd)
{
    struct Case {
        const char *name;
        const char *answeredEnd;
        std::optional<dev::Reply> entries;
        std::vector<std::string> requests;
        std::vector<std::int64_t> listed;
        QString failure;
    };
    // An answer with an end puts the ended timer in front of entry 21 without another request. An
    // answer without one makes the scope read the entries again. When that read fails, its message
    // reaches the caller, the list keeps only 21, and the timer and the record are still cleared.
    const Case cases[] = {
        {"ended: listed before the older entry, nothing read again",
         "2024-03-04T11:30:00.000Z",
         std::nullopt,
         {kStop},
         {30, 21},
         {}},
        {"no end: the entries are read again",
         "",
         ok(json{entryJson(30, 3, kTimerStart, "2024-03-04T11:30:00.000Z"), entryJson(21, 3, kStart1, kEnd1)}),
         {kStop, kEntries},
         {30, 21},
         {}},
        {"no end, and the read fails", "", failing(500, "Entries down"), {kStop, kEntries}, {21}, "Entries down"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceScope &s = loadedWithTimer();
        // The record points at timer 30, so stopping it must clear the stored record.
        prefs->put(ProjectPreferences::resumedFromKey(kWorkspaceId), QStringLiteral("30:21"));
        service.respond(kStop, ok(entryJson(30, 3, kTimerStart, c.answeredEnd)));
        if (c.entries)
            service.respond(kEntries, *c.entries);
        // Only requests from the stop itself count in routes() below.
        service.clearRequests();
        notifications = 0;

        EXPECT_EQ(apiMessage(failureOf(s.stopTimer())), c.failure);

        EXPECT_EQ(routes(), c.requests);
        EXPECT_FALSE(s.runningTimer());
        EXPECT_GE(notifications, 1);
        EXPECT_EQ(idsOf(s.timeEntries()), c.listed);
        EXPECT_TRUE(storedResumedFrom(prefs).isEmpty());
    }

    // With no timer running nothing is sent.
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kStop, ok(entryJson(30, 3, kTimerStart, "2024-03-04T11:30:00.000Z")));
    await(s.stopTimer());
    service.clearRequests();
    await(s.stopTimer());
    await(s.updateRunningTimerDescription(QStringLiteral("x")));
    EXPECT_TRUE(routes().empty());
}

TEST_F(EditsTest, AFailedStopLeavesTheTimerRunning)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kStop, failing(409, "Already stopped"));
    EXPECT_EQ(apiMessage(failureOf(s.stopTimer())), QStringLiteral("Already stopped"));
    ASSERT_TRUE(s.runningTimer());
    // No notification is sent, since nothing in the scope changed.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(routes(), std::vector<std::string>{kStop});
}

TEST_F(EditsTest, RunningTimerUpdatesSendOnlyTheirOwnFields)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kUpdateTimer, ok(entryJson(30, 3, kTimerStart, "", {}, 12, "Renamed")));
    await(s.updateRunningTimerDescription(QStringLiteral("Renamed")));
    EXPECT_EQ(bodyOf(last(kUpdateTimer)), json::parse(R"({"description":"Renamed"})"));
    EXPECT_EQ(s.runningTimer()->description, QStringLiteral("Renamed"));

    // The body carries task_id and tag_ids, and nothing else.
    await(s.updateRunningTimerTaskAndTags(std::vector<std::int64_t>{6}, 12, true));
    EXPECT_EQ(bodyOf(last(kUpdateTimer)), json::parse(R"({"task_id":12,"tag_ids":[6]})"));
    // With tags only, just tag_ids is sent; the task set by the previous call stays 12.
    await(s.updateRunningTimerTaskAndTags(std::vector<std::int64_t>{}));
    EXPECT_EQ(bodyOf(last(kUpdateTimer)), json::parse(R"({"tag_ids":[]})"));
    EXPECT_EQ(s.runningTimer()->task->id, 12);
    // One notification for each of the three updates.
    EXPECT_EQ(notifications, 3);
}

// --- Idle plan ---

TEST_F(EditsTest, ApplyIdlePlanStopsThenEndsOrDeletesThenRestarts)
{
    const Instant idleStart = *parseIsoInstant(std::string("2024-03-04T11:20:00.000Z"));
    struct Case {
        const char *name;
        IdlePlan plan;
        bool timerRuns;
        std::vector<std::string> requests;
    };
    // With no timer nothing is sent. Otherwise the timer is stopped first, then either deleted or
    // updated to end at idleStart, and in the restart cases a like timer is started last.
    const Case cases[] = {
        {"no change", IdlePlan::noChange, true, {}},
        {"no timer", IdlePlan{true, idleStart, false, true}, false, {}},
        {"delete", IdlePlan{true, std::nullopt, true, false}, true, {kStop, kDeleteEntry}},
        {"end", IdlePlan{true, idleStart, false, false}, true, {kStop, kUpdateEntry}},
        {"end and restart", IdlePlan{true, idleStart, false, true}, true, {kStop, kUpdateEntry, kStart}},
        {"delete and restart", IdlePlan{true, std::nullopt, true, true}, true, {kStop, kDeleteEntry, kStart}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const json timer =
            entryJson(30, 3, kTimerStart, "", {tagJson(5, "billing"), tagJson(6, "waiting")}, 11, "Running");
        serveLoad({projectJson(3, "Website")}, c.timerRuns ? std::optional<json>(timer) : std::nullopt, {}, {});
        WorkspaceScope &s = loaded();
        // Every answer is queued in every case; routes() shows which of them the plan actually
        // used.
        service.respond(kStop, ok(entryJson(30, 3, kTimerStart, "2024-03-04T11:40:00.000Z")));
        service.respond(kUpdateEntry, ok(entryJson(30, 3, kTimerStart, "2024-03-04T11:20:00.000Z")));
        service.respond(kDeleteEntry, dev::Reply::empty(204));
        service.respond(kStart, ok(entryJson(31, 3, "2024-03-04T11:41:00.000Z", "", {}, 11, "Running")));

        await(s.applyIdlePlan(c.plan));

        EXPECT_EQ(routes(), c.requests);
        if (count(kUpdateEntry)) {
            EXPECT_EQ(last(kUpdateEntry)->path, "/api/workspaces/7/time-entries/30");
            // The update keeps the timer's project, task, tags, description and start, and ends it
            // at idleStart, 11:20, not at the 11:40 the stop answered.
            EXPECT_EQ(bodyOf(last(kUpdateEntry)),
                      json::parse(R"({"project_id":3,"task_id":11,"tag_ids":[5,6],"description":"Running",)"
                                  R"("started_at":"2024-03-04T11:00:00.000Z","ended_at":"2024-03-04T11:20:00.000Z"})"));
        }
        if (count(kDeleteEntry)) {
            EXPECT_EQ(last(kDeleteEntry)->path, "/api/workspaces/7/time-entries/30");
        }
        if (count(kStart)) {
            // The restarted timer copies the stopped one's project, task, tags and description.
            EXPECT_EQ(bodyOf(last(kStart)),
                      json::parse(R"({"project_id":3,"task_id":11,"tag_ids":[5,6],"description":"Running"})"));
            EXPECT_EQ(s.runningTimer()->id, 31);
        }
    }
}

TEST_F(EditsTest, ApplyIdlePlanStopsAtTheFirstFailure)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kStop, ok(entryJson(30, 3, kTimerStart, "2024-03-04T11:40:00.000Z")));
    service.respond(kUpdateEntry, failing(422, "Bad end"));
    const IdlePlan plan{true, *parseIsoInstant(std::string("2024-03-04T11:20:00.000Z")), false, true};
    // The stop succeeded and the update failed with 422; the restart is never sent and the timer
    // stays stopped.
    EXPECT_EQ(apiMessage(failureOf(s.applyIdlePlan(plan))), QStringLiteral("Bad end"));
    EXPECT_EQ(routes(), (std::vector<std::string>{kStop, kUpdateEntry}));
    EXPECT_FALSE(s.runningTimer());
}

// --- Legacy day rates ---

TEST_F(EditsTest, LegacyDayRatesArePushedInStoredOrderAndOnlyUnsentOnesStay)
{
    // With 8 hours, 500 comes to 62.5 an hour and 400 to 50, matching the hourly rates noted
    // below.
    const LegacyDayRate fiveHundred{500, 8}, fourHundred{400, 8};
    await(LegacyDayRates::keepOnly(prefs, kWorkspaceId,
                                   {{3, fiveHundred},     // hourly 62.5: pushed
                                    {4, fiveHundred},     // hourly 60: rates differ, dropped
                                    {5, fourHundred},     // hourly 50: 422, dropped
                                    {6, fourHundred},     // hourly 50: 500, kept
                                    {8, fiveHundred},     // daily: dropped
                                    {9, fiveHundred},     // not loaded: dropped
                                    {10, fourHundred}})); // hourly 50: answer not JSON, kept
    serveLoad({projectJson(3, "Website", "hourly", 62.5), projectJson(4, "Shop", "hourly", 60),
               projectJson(5, "Five", "hourly", 50), projectJson(6, "Six", "hourly", 50),
               projectJson(8, "Eight", "daily", 62.5), projectJson(10, "Ten", "hourly", 50)},
              std::nullopt, {}, {});
    // params.at(1) is the project id taken from the request path. Project 3 is accepted as daily,
    // 5 gets a 422, 6 gets a 500, and any other id gets a 200 whose body is not a JSON object.
    service.setHandler(kUpdateProject, [](const dev::LoggedRequest &, const std::vector<std::string> &params) {
        const std::string &id = params.at(1);
        if (id == "3") {
            json answer = projectJson(3, "Website", "daily", 62.5);
            answer["day_rate"] = 500;
            answer["hours_per_day"] = 8;
            return ok(answer);
        }
        if (id == "5")
            return failing(422, "Invalid");
        if (id == "6")
            return failing(500, "Broken");
        return dev::Reply::json(200, "oops");
    });

    WorkspaceScope &s = makeScope();
    await(s.loadAll());

    std::vector<std::string> paths;
    std::vector<std::string> bodies;
    for (const auto &request : service.requests()) {
        if (request.route == kUpdateProject) {
            paths.push_back(request.path);
            bodies.push_back(request.body);
        }
    }
    // Requests go out in stored order and only for hourly projects whose rate matches; projects 4,
    // 8 and 9 get none.
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/workspaces/7/projects/3", "/api/workspaces/7/projects/5",
                                               "/api/workspaces/7/projects/6", "/api/workspaces/7/projects/10"}));
    ASSERT_FALSE(bodies.empty());
    // The pushed body is the whole project switched to daily billing, with the stored day rate and
    // hours.
    EXPECT_EQ(json::parse(bodies.front()),
              json::parse(R"({"name":"Website","client":"Acme","billing_type":"daily","hourly_rate":62.5,)"
                          R"("day_rate":500.0,"hours_per_day":8.0,"color":"#ff0000"})"));
    EXPECT_EQ(s.projectById(3)->billingType, BillingType::daily);
    // Only the rates whose push failed with 500 or had an unreadable answer stay stored.
    EXPECT_EQ(await(LegacyDayRates::load(prefs, kWorkspaceId)),
              (LegacyDayRateMap{{6, fourHundred}, {10, fourHundred}}));
}

TEST_F(EditsTest, LegacyDayRatesWaitWhileTheServiceReportsNoBillingTypes)
{
    await(LegacyDayRates::keepOnly(prefs, kWorkspaceId, {{3, LegacyDayRate{500, 8}}}));
    const QString key = LegacyDayRates::key(kWorkspaceId);
    // The stored text before the load, so the check below can show it was left untouched.
    const QString stored = std::get<QString>(prefs->values().at(key));

    // The first project carries no billing type.
    serveLoad({projectJson(3, "Website", "", 62.5), projectJson(4, "Workshop", "hourly", 62.5)}, std::nullopt, {}, {});
    WorkspaceScope &s = makeScope();
    await(s.loadAll());
    EXPECT_EQ(count(kUpdateProject), 0);
    EXPECT_EQ(std::get<QString>(prefs->values().at(key)), stored);

    // A load that failed does not push either.
    serveLoad({projectJson(3, "Website", "hourly", 62.5)}, std::nullopt, {}, {});
    service.respond(kEntries, failing(500, "Down"));
    await(s.loadAll());
    EXPECT_EQ(s.error(), QStringLiteral("Down"));
    EXPECT_EQ(count(kUpdateProject), 0);

    // With no projects at all every entry is dropped.
    serveLoad({}, std::nullopt, {}, {});
    await(s.loadAll());
    EXPECT_EQ(prefs->values().count(key), 0u);
}

// --- Projects ---

TEST_F(EditsTest, ProjectEditsReplaceTheListAndFailuresLeaveItAlone)
{
    WorkspaceScope &s = loaded();
    service.respond(kTasks, ok(json{taskJson(11, 3, "Design")}));
    await(s.ensureTasks(3));
    // before holds the old shared list; edits install a new list instead of changing this one, as
    // its size of 1 later shows.
    const auto before = s.projects();

    service.respond(kCreateProject, ok(projectJson(4, "Shop")));
    const Project created = await(s.createProject(QStringLiteral("Acme"), std::nullopt, QStringLiteral("  Shop "),
                                                  ProjectRate{BillingType::hourly, 45, 7.5, std::nullopt}));
    EXPECT_EQ(created.id, 4);
    // The name is trimmed before it is sent.
    EXPECT_EQ(bodyOf(last(kCreateProject))["name"], "Shop");
    ASSERT_EQ(s.projects()->size(), 2u);
    // The new project sorts by name ahead of Website.
    EXPECT_EQ(s.projects()->front().id, 4);
    EXPECT_EQ(before->size(), 1u);

    service.respond(kCompleteProject, ok(projectJson(4, "Shop", "hourly", 45, true)));
    await(s.completeProject(4));
    EXPECT_TRUE(s.projectById(4)->isCompleted);
    EXPECT_EQ(s.activeProjects().size(), 1u);
    service.respond(kReopenProject, ok(projectJson(4, "Shop")));
    await(s.reopenProject(4));
    EXPECT_FALSE(s.projectById(4)->isCompleted);

    service.respond(kUpdateProject, ok(projectJson(3, "Web")));
    await(s.updateProject(3, std::nullopt, std::nullopt, QStringLiteral("Web"), ProjectRate{}));
    EXPECT_EQ(s.projectById(3)->name, QStringLiteral("Web"));
    // An answer for a project that is not loaded adds nothing.
    service.respond(kUpdateProject, ok(projectJson(99, "Stray")));
    await(s.updateProject(99, std::nullopt, std::nullopt, QStringLiteral("Stray"), ProjectRate{}));
    EXPECT_EQ(s.projects()->size(), 2u);

    service.respond(kDeleteProject, dev::Reply::empty(204));
    await(s.deleteProject(3));
    ASSERT_EQ(s.projects()->size(), 1u);
    EXPECT_EQ(s.projects()->front().id, 4);
    // Deleting a project also forgets its loaded tasks.
    EXPECT_FALSE(s.hasLoadedTasks(3));

    const auto held = s.projects();
    const int notified = notifications;
    service.respond(kCreateProject, failing(422, "Name taken"));
    EXPECT_EQ(apiMessage(failureOf(s.createProject(std::nullopt, std::nullopt, QStringLiteral("Shop"), ProjectRate{}))),
              QStringLiteral("Name taken"));
    // A failed create keeps the very same list object and sends no notification.
    EXPECT_EQ(s.projects(), held);
    EXPECT_EQ(notifications, notified);
}

TEST_F(EditsTest, ProjectChoicesAreSetThenStoredThenNotified)
{
    WorkspaceScope &s = loaded();
    await(s.setDefaultProject(3));
    await(s.setLastSelectedProject(3));
    EXPECT_EQ(s.defaultProjectId(), 3);
    EXPECT_EQ(std::get<std::int64_t>(prefs->values().at(ProjectPreferences::defaultProjectKey(kWorkspaceId))), 3);
    EXPECT_EQ(std::get<std::int64_t>(prefs->values().at(ProjectPreferences::lastSelectedProjectKey(kWorkspaceId))), 3);
    await(s.setDefaultProject(std::nullopt));
    EXPECT_FALSE(s.defaultProjectId());
    EXPECT_EQ(prefs->values().count(ProjectPreferences::defaultProjectKey(kWorkspaceId)), 0u);
    // Three notifications for the three calls that change a choice; none of them sends a request.
    EXPECT_EQ(notifications, 3);
    EXPECT_TRUE(routes().empty());
}

TEST_F(EditsTest, ListsKeepOneOrderWhateverOrderTheApiAnswersIn)
{
    const auto namesIn = [](const auto &list) {
        std::vector<QString> names;
        for (const auto &record : *list)
            names.push_back(record.name);
        return names;
    };
    // The api's own order is arbitrary (the dev service answers by uuid).
    serveLoad({projectJson(3, "Website"), projectJson(5, "apps"), projectJson(4, "Apps")}, std::nullopt, {},
              {tagJson(6, "waiting"), tagJson(5, "billing")});
    WorkspaceScope &s = loaded(true);
    // Names sort without regard to case, with "Apps" ahead of "apps".
    EXPECT_EQ(namesIn(s.projects()), (std::vector<QString>{"Apps", "apps", "Website"}));
    EXPECT_EQ(s.projects()->front().id, 4);
    service.respond(kTasks, ok(json{taskJson(12, 3, "Testing"), taskJson(11, 3, "design")}));
    await(s.ensureTasks(3));
    EXPECT_EQ(namesIn(s.tasksFor(3)), (std::vector<QString>{"design", "Testing"}));

    // Each saved record takes its place at once.
    service.respond(kCreateProject, ok(projectJson(9, "Mobile")));
    await(s.createProject(std::nullopt, std::nullopt, QStringLiteral("Mobile"), ProjectRate{}));
    EXPECT_EQ(namesIn(s.projects()), (std::vector<QString>{"Apps", "apps", "Mobile", "Website"}));
    service.respond(kUpdateProject, ok(projectJson(4, "Zoo")));
    await(s.updateProject(4, std::nullopt, std::nullopt, QStringLiteral("Zoo"), ProjectRate{}));
    // The renamed project moves to its new place at once, here the end.
    EXPECT_EQ(namesIn(s.projects()), (std::vector<QString>{"apps", "Mobile", "Website", "Zoo"}));
    service.respond(kCompleteProject, ok(projectJson(5, "apps", "hourly", 45, true)));
    await(s.completeProject(5));
    // Completing a project leaves the order of projects as it was.
    EXPECT_EQ(namesIn(s.projects()), (std::vector<QString>{"apps", "Mobile", "Website", "Zoo"}));
    service.respond(kCreateTask, ok(taskJson(13, 3, "Planning")));
    await(s.createTask(3, QStringLiteral("Planning")));
    service.respond(kUpdateTask, ok(taskJson(11, 3, "design", true)));
    await(s.setTaskDone(s.tasksFor(3)->front(), true));
    // The done task moves after the open ones, which keep their name order.
    EXPECT_EQ(namesIn(s.tasksFor(3)), (std::vector<QString>{"Planning", "Testing", "design"}));
    service.respond(kUpdateTag, ok(tagJson(5, "zeta")));
    await(s.updateTag(s.tagById(5).value(), QStringLiteral("#00ff00"), QStringLiteral("zeta")));
    EXPECT_EQ(namesIn(s.tags()), (std::vector<QString>{"waiting", "zeta"}));

    // A reload after a sync that answers the same records in another order
    // moves no row.
    const auto projects = s.projects();
    const auto tasks = s.tasksFor(3);
    const auto tags = s.tags();
    serveLoad({projectJson(3, "Website"), projectJson(4, "Zoo"), projectJson(5, "apps", "hourly", 45, true),
               projectJson(9, "Mobile")},
              std::nullopt, {}, {tagJson(5, "zeta"), tagJson(6, "waiting")});
    service.respond(kTasks,
                    ok(json{taskJson(11, 3, "design", true), taskJson(13, 3, "Planning"), taskJson(12, 3, "Testing")}));
    feed->raiseRevision();
    ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));
    // Contents are compared, not list objects, since a reload may build new lists.
    EXPECT_EQ(*s.projects(), *projects);
    EXPECT_EQ(*s.tasksFor(3), *tasks);
    EXPECT_EQ(*s.tags(), *tags);
}

// --- Tags ---

TEST_F(EditsTest, TagEditsKeepNameOrderAndRewriteEntriesAndTheTimer)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kCreateTag, ok(tagJson(7, "Urgent")));
    const auto before = s.tags();
    // The name is trimmed before it is sent, as the body below shows.
    const Tag urgent = await(s.createTag(QStringLiteral("  Urgent "), QStringLiteral("#123456")));
    EXPECT_EQ(bodyOf(last(kCreateTag)), json::parse(R"({"name":"Urgent","color":"#123456"})"));
    EXPECT_EQ(urgent.id, 7);
    EXPECT_EQ(namesOf(*s.tags()), (std::vector<QString>{"billing", "Urgent", "waiting"}));
    // The list held before keeps its old content.
    EXPECT_EQ(namesOf(*before), (std::vector<QString>{"billing", "waiting"}));

    service.respond(kUpdateTag, ok(tagJson(5, "invoiced")));
    await(s.updateTag(s.tagById(5).value(), QStringLiteral("#00ff00"), QStringLiteral(" invoiced ")));
    EXPECT_EQ(bodyOf(last(kUpdateTag))["name"], "invoiced");
    EXPECT_EQ(namesOf(*s.tags()), (std::vector<QString>{"invoiced", "Urgent", "waiting"}));
    // Renaming a tag rewrites it on loaded entries and on the running timer.
    EXPECT_EQ(namesOf(s.timeEntries()->front().tags), (std::vector<QString>{"invoiced", "waiting"}));
    EXPECT_EQ(namesOf(s.runningTimer()->tags), std::vector<QString>{"invoiced"});

    service.respond(kDeleteTag, dev::Reply::empty(204));
    const int notified = notifications;
    await(s.deleteTag(s.tagById(5).value()));
    // The delete sends exactly one notification.
    EXPECT_EQ(notifications, notified + 1);
    EXPECT_EQ(namesOf(*s.tags()), (std::vector<QString>{"Urgent", "waiting"}));
    EXPECT_EQ(namesOf(s.timeEntries()->front().tags), std::vector<QString>{"waiting"});
    EXPECT_TRUE(s.runningTimer()->tags.empty());
}

// --- Tasks ---

TEST_F(EditsTest, TaskEditsUpdateTheProjectsListAndReloadWhatDependsOnThem)
{
    WorkspaceScope &s = loaded();
    service.respond(kTasks, ok(json{taskJson(11, 3, "design"), taskJson(12, 3, "Testing")}));
    await(s.ensureTasks(3));
    const auto before = s.tasksFor(3);

    service.respond(kCreateTask, ok(taskJson(13, 3, "Planning")));
    await(s.createTask(3, QStringLiteral(" Planning ")));
    EXPECT_EQ(bodyOf(last(kCreateTask))["name"], "Planning");
    std::vector<QString> names;
    for (const Task &t : *s.tasksFor(3))
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<QString>{"design", "Planning", "Testing"}));
    EXPECT_EQ(before->size(), 2u);

    service.clearRequests();
    service.respond(kUpdateTask, ok(taskJson(11, 3, "Design")));
    await(s.renameTask(s.tasksFor(3)->front(), QStringLiteral(" Design ")));
    // A rename is followed by a read of the entries; marking done, below, sends only the update.
    EXPECT_EQ(routes(), (std::vector<std::string>{kUpdateTask, kEntries}));
    EXPECT_EQ(bodyOf(last(kUpdateTask)), json::parse(R"({"name":"Design"})"));
    EXPECT_EQ(s.tasksFor(3)->front().name, QStringLiteral("Design"));

    service.clearRequests();
    service.respond(kUpdateTask, ok(taskJson(11, 3, "Design", true)));
    await(s.setTaskDone(s.tasksFor(3)->front(), true));
    EXPECT_EQ(bodyOf(last(kUpdateTask)), json::parse(R"({"status":"done"})"));
    // Two of the three tasks are still open.
    EXPECT_EQ(s.activeTasksFor(3).size(), 2u);
    EXPECT_EQ(routes(), std::vector<std::string>{kUpdateTask});

    // Done, the task goes after the others.
    const Task design = s.tasksFor(3)->back();
    const Task testing = s.tasksFor(3)->at(1);
    EXPECT_EQ(design.id, 11);
    EXPECT_EQ(testing.id, 12);
    service.respond(kDeleteTask, dev::Reply::empty(204));
    // The same answers serve both rounds. A delete reloads the tasks, and only a delete that moves
    // entries also reads the entries.
    service.respond(kTasks, ok(json{taskJson(12, 3, "Testing")}));
    for (const bool move : {true, false}) {
        service.clearRequests();
        await(s.deleteTask(design, move, move ? std::optional<Task>(testing) : std::nullopt));
        if (move) {
            EXPECT_EQ(routes(), (std::vector<std::string>{kDeleteTask, kTasks, kEntries}));
            EXPECT_EQ(bodyOf(last(kDeleteTask)), json::parse(R"({"move_entries_to_task_id":12})"));
        } else {
            EXPECT_EQ(routes(), (std::vector<std::string>{kDeleteTask, kTasks}));
            EXPECT_TRUE(last(kDeleteTask)->body.empty());
        }
        EXPECT_EQ(s.tasksFor(3)->size(), 1u);
    }

    service.clearRequests();
    service.respond(kFromTicketKeys, ok(json{{"tasks_created", 2}, {"entries_linked", 5}}));
    const TicketTaskResult result = await(s.createTasksFromTicketKeys(3));
    // Compared with entries_linked 5 before tasks_created 2.
    EXPECT_EQ(result, (TicketTaskResult{5, 2}));
    auto order = routes();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), kFromTicketKeys);
    // The two reloads after the request may arrive in either order, so they are sorted before the
    // comparison.
    std::sort(order.begin() + 1, order.end());
    EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.end()), (std::vector<std::string>{kTasks, kEntries}));
}

// --- Time entries ---

TEST_F(EditsTest, EntryEditsPutAnswersInPlaceAndFollowFixedPriceProgress)
{
    // Each round builds a new scope, with the projects loaded either as hourly or as fixed.
    for (const std::string billing : {"hourly", "fixed"}) {
        SCOPED_TRACE(billing);
        WorkspaceScope &s = loadedWithTimer(false, billing);
        const bool fixed = billing == "fixed";

        service.respond(kCreateEntry, ok(entryJson(40, 3, "2024-03-05T09:00:00.000Z", "2024-03-05T10:00:00.000Z")));
        await(s.createTimeEntry(TimeEntryFields{}
                                    .withDescription(QStringLiteral("New"))
                                    .withStartedAt(*parseIsoInstant(std::string("2024-03-05T09:00:00.000Z")))
                                    .withEndedAt(*parseIsoInstant(std::string("2024-03-05T10:00:00.000Z")))
                                    .withProjectId(3)
                                    .withTagIds({5})
                                    .withOverlap(OverlapCheck::allow)));
        // The overlap choice goes into the body as "allow".
        EXPECT_EQ(bodyOf(last(kCreateEntry))["overlap"], "allow");
        // Entry 40 starts later than 21 and is listed first.
        EXPECT_EQ(idsOf(s.timeEntries()), (std::vector<std::int64_t>{40, 21}));

        // An id that is not loaded changes no entry.
        service.respond(kUpdateEntry, ok(entryJson(77, 3, kStart1, kEnd1)));
        await(s.updateTimeEntry(77,
                                TimeEntryFields{}.withStartedAt(Instant{0}).withEndedAt(Instant{0}).withProjectId(3)));
        EXPECT_EQ(idsOf(s.timeEntries()), (std::vector<std::int64_t>{40, 21}));

        service.respond(kUpdateEntry, ok(entryJson(21, 3, kStart1, kEnd1, {}, std::nullopt, "Changed")));
        await(s.updateTimeEntry(21, TimeEntryFields{}
                                        .withDescription(QStringLiteral("Changed"))
                                        .withStartedAt(Instant{0})
                                        .withEndedAt(Instant{0})
                                        .withProjectId(3)));
        // Entry 21 is now at the back, behind entry 40, and shows the description from the answer.
        EXPECT_EQ(s.timeEntries()->back().description, QStringLiteral("Changed"));

        service.respond(kDeleteEntry, dev::Reply::empty(204));
        await(s.deleteTimeEntry(40));
        EXPECT_EQ(idsOf(s.timeEntries()), std::vector<std::int64_t>{21});

        // Each of the four edits refreshes the projects of a fixed-price workspace, without waiting.
        if (fixed) {
            EXPECT_TRUE(waitForRequest(kProjects, 4));
        }
        await(api->getTags(kWorkspaceId));
        // For hourly billing the count must still be 0 after this further request has completed.
        EXPECT_EQ(count(kProjects), fixed ? 4 : 0);
    }
}

// A form opened on an entry made here saves or deletes it by its local id
// after it has synced: the list, which names it by the service's id by then,
// shows the answer.
TEST_F(EditsTest, AnEntrySavedOrDeletedByTheLocalIdItHadBeforeItSyncedChangesItsRow)
{
    WorkspaceScope &s = loadedWithTimer();
    service.respond(kUpdateEntry, ok(entryJson(21, 3, kStart1, kEnd1, {}, std::nullopt, "Changed")));
    // The answer carries id 21, so the row with id 21 takes the change.
    await(s.updateTimeEntry(-4, TimeEntryFields{}
                                    .withDescription(QStringLiteral("Changed"))
                                    .withStartedAt(Instant{0})
                                    .withEndedAt(Instant{0})
                                    .withProjectId(3)));
    ASSERT_EQ(idsOf(s.timeEntries()), std::vector<std::int64_t>{21});
    EXPECT_EQ(s.timeEntries()->front().description, QStringLiteral("Changed"));

    service.respond(kDeleteEntry, dev::Reply::empty(204));
    // The load queued here serves no finished entries, so after the delete the row of 21 is gone.
    serveLoad({projectJson(3, "Website")}, entryJson(30, 3, kTimerStart, ""), {}, {});
    await(s.deleteTimeEntry(-4));
    EXPECT_TRUE(s.timeEntries()->empty());
}

TEST_F(EditsTest, AnOverlapReachesTheCallerAndChangesNothing)
{
    WorkspaceScope &s = loadedWithTimer();
    const auto before = s.timeEntries();
    service.respond(kCreateEntry,
                    dev::Reply::json(409, json{{"message", "Overlaps"},
                                               {"overlapping_entries", json{entryJson(21, 3, kStart1, kEnd1)}}}
                                              .dump()));
    // failureOf gives the exception that the coroutine ended with.
    const auto error = failureOf(
        s.createTimeEntry(TimeEntryFields{}.withStartedAt(Instant{0}).withEndedAt(Instant{0}).withProjectId(3)));
    ASSERT_TRUE(error);
    bool overlap = false;
    // Rethrown to check its type; an exception of any other type leaves overlap false.
    try {
        std::rethrow_exception(error);
    } catch (const OverlapException &e) {
        overlap = e.overlappingEntries().size() == 1;
    } catch (...) {
    }
    EXPECT_TRUE(overlap);
    // The same list object as before, so nothing was replaced.
    EXPECT_EQ(s.timeEntries(), before);
    EXPECT_EQ(notifications, 0);
}

} // namespace
