/*
 * Exercises WorkspaceScope's first load, its reload after sync revisions, its range loads and its
 * derived reads against the dev service, using the ScopeTest fixture's canned replies, gates and
 * request log. Each test first sets the service's answers, then builds a scope with makeScope or
 * loaded and drives it with await or waitUntil. It then checks the published lists, the
 * notification count and the routes that were requested. Gates hold a route's answer on the
 * service's thread, so a test can dispose or delete the scope, or raise more revisions, while a
 * request is in flight. A temporary Qt message handler lets one test read the reload's log line.
 */
#include "scope_fixture.h"

#include "state/project_preferences.h"
#include "utils/user_time.h"

#include <QtGlobal>

using namespace corvane;
using namespace corvane::test;

namespace {

// A function-local static gives the capture-less keepLine somewhere to store text. It lives for
// the whole test binary, so a test must clear it before capturing.
std::vector<QString> &loggedLines()
{
    static std::vector<QString> lines;
    return lines;
}

// Matches the QtMessageHandler signature so that qInstallMessageHandler accepts it. The message
// type and context are ignored and only the text is kept.
void keepLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    loggedLines().push_back(text);
}

// The status test expects pending 2 to be labelled as "Offline · 2 changes waiting".
SyncStatus offlineWith(int pending)
{
    SyncStatus status;
    status.phase = SyncPhase::offline;
    status.pending = pending;
    return status;
}

// --- First load ---

TEST_F(ScopeTest, LoadAllFetchesTheFourListsTogetherAndPublishesThem)
{
    // Every list answers only once all four requests have arrived, so a load
    // that sent them one after another would fail.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable all;
        int arrived = 0;
    };
    // The four handlers share this and run on the service's thread. The shared_ptr keeps it alive
    // for as long as any handler holds it.
    auto meeting = std::make_shared<Meeting>();
    // Each handler counts its arrival, wakes the others and waits up to 3s for all four. A handler
    // that times out answers 500 instead of the given reply, so requests sent one at a time would
    // each fail.
    auto together = [meeting](dev::Reply reply) {
        return [meeting, reply](const dev::LoggedRequest &, const std::vector<std::string> &) {
            std::unique_lock lock(meeting->mutex);
            ++meeting->arrived;
            meeting->all.notify_all();
            // The predicate is checked before blocking, so the fourth arrival passes at once. The
            // first three wake when the fourth's notify_all raises arrived to 4.
            const bool met = meeting->all.wait_for(lock, 3s, [&] { return meeting->arrived >= 4; });
            return met ? reply : failing(500, "not together");
        };
    };
    service.setHandler(kProjects,
                       together(ok(json{projectJson(3, "Website"), projectJson(4, "Old", "hourly", 45, true)})));
    service.setHandler(kTimer, together(ok(entryJson(30, 3, "2024-03-04T11:00:00.000Z", ""))));
    service.setHandler(kEntries,
                       together(ok(json{entryJson(21, 3, "2024-03-04T09:00:00.000Z", "2024-03-04T10:00:00.000Z")})));
    service.setHandler(kTags, together(ok(json{tagJson(5, "urgent")})));
    // The default is project 4, which is served as completed (fifth argument true), while the last
    // selected is the open project 3. This sets up the fallback checked below.
    prefs->put(ProjectPreferences::defaultProjectKey(kWorkspaceId), std::int64_t(4));
    prefs->put(ProjectPreferences::lastSelectedProjectKey(kWorkspaceId), std::int64_t(3));

    WorkspaceScope &s = makeScope();
    // A freshly built scope reports loading until loadAll has finished.
    EXPECT_TRUE(s.loading());
    EXPECT_TRUE(s.isOwner());
    await(s.loadAll());

    EXPECT_FALSE(s.loading());
    EXPECT_FALSE(s.error());
    ASSERT_EQ(s.projects()->size(), 2u);
    // "Old" (id 4) is expected first although the service listed "Website" first, so the published
    // order is not the service's order.
    EXPECT_EQ(s.projects()->front().name, QStringLiteral("Old"));
    ASSERT_TRUE(s.runningTimer());
    EXPECT_EQ(s.runningTimer()->id, 30);
    EXPECT_EQ(idsOf(s.timeEntries()), std::vector<std::int64_t>{21});
    ASSERT_EQ(s.tags()->size(), 1u);
    EXPECT_EQ(s.defaultProjectId(), 4);
    EXPECT_EQ(s.lastSelectedProjectId(), 3);
    // The default project is completed, so the last selected one is used.
    ASSERT_TRUE(s.defaultProject());
    EXPECT_EQ(s.defaultProject()->id, 3);
    // The first load fetches entries once and with no query, unlike loadRange, which sends from
    // and to.
    EXPECT_EQ(count(kEntries), 1);
    EXPECT_FALSE(last(kEntries)->hasQuery);
}

TEST_F(ScopeTest, OnlyTheOwnerRoleIsOwner)
{
    // Covers a different case, another role and the empty string. Only the exact "owner" passes.
    for (const char *role : {"owner", "member", "Owner", "admin", ""}) {
        makeScope(false, QString::fromUtf8(role));
        // Streaming the role names the failing one in the output.
        EXPECT_EQ(scope->isOwner(), std::string(role) == "owner") << role;
    }
}

TEST_F(ScopeTest, LoadReportsTheFirstFailureAfterAllHaveEnded)
{
    // Timer fails at once with 422 and tags with 503, while projects fail with 500 only after
    // 400ms. The kept error is still the timer's message, and the load ends only after the late
    // projects answer.
    service.respond(kTimer, failing(422, "Timer broke"));
    dev::Reply late = failing(500, "Projects broke");
    late.delayBeforeHead = 400ms;
    service.respond(kProjects, late);
    service.respond(kTags, failing(503, "Tags are down"));
    service.respond(kEntries, ok(json{entryJson(21, 3, "2024-03-04T09:00:00.000Z", "2024-03-04T10:00:00.000Z")}));

    WorkspaceScope &s = makeScope();
    await(s.loadAll());

    EXPECT_EQ(s.error(), QStringLiteral("Timer broke"));
    EXPECT_FALSE(s.loading());
    // The parts that answered are published; tags that failed give an empty list.
    EXPECT_EQ(idsOf(s.timeEntries()), std::vector<std::int64_t>{21});
    EXPECT_TRUE(s.tags()->empty());
    // There is a single projects request, so the load does not retry a failed list by itself.
    EXPECT_EQ(count(kProjects), 1);

    // A retry clears the error.
    serveLoad({projectJson(3, "Website")}, std::nullopt, {}, {});
    await(s.loadAll());
    EXPECT_FALSE(s.error());
    EXPECT_EQ(s.projects()->size(), 1u);
}

TEST_F(ScopeTest, AnErrorThatIsNoApiExceptionEndsLoadingAndReachesTheCaller)
{
    // The id is a string where a number is expected, so reading the projects fails outside the
    // API's error path.
    service.respond(kProjects, ok(json{json{{"id", "three"}}}));
    WorkspaceScope &s = makeScope();
    std::vector<bool> loadingSeen;
    // Records loading at each change signal, so the last value shows whether listeners were told
    // that loading ended.
    QObject::connect(&s, &WorkspaceScope::changed, [&] { loadingSeen.push_back(s.loading()); });

    // failureOf catches what loadAll threw. apiMessage is empty because the parse failure is not
    // an ApiException, and a failure of this kind sets no error().
    const auto error = failureOf(s.loadAll());
    ASSERT_TRUE(error);
    EXPECT_TRUE(apiMessage(error).isEmpty());
    EXPECT_FALSE(s.loading());
    EXPECT_FALSE(s.error());
    ASSERT_FALSE(loadingSeen.empty());
    EXPECT_FALSE(loadingSeen.back());
}

TEST_F(ScopeTest, DisposingDuringTheLoadDropsTheLateAnswers)
{
    // Projects are held, so the load stays in flight until the gate opens.
    auto gate = hold(kProjects, ok(json{projectJson(3, "Website")}));
    WorkspaceScope &s = makeScope();
    bool done = false;
    // An immediately invoked coroutine lambda. The scope and flag are passed as parameters rather
    // than captured, because the lambda object is a temporary that dies while the task is still
    // suspended.
    auto loading = [](WorkspaceScope *scope, bool *done) -> QCoro::Task<> {
        co_await scope->loadAll();
        *done = true;
    }(&s, &done);
    // Waits until both the held projects request and the tags request have reached the service, so
    // dispose lands mid-load.
    ASSERT_TRUE(waitForRequest(kProjects));
    ASSERT_TRUE(waitForRequest(kTags));
    s.dispose();
    // Snapshots the count so that any signal raised by the late answer would show.
    const int before = notifications;
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(s.projects()->empty());
    // The late answers are dropped entirely: nothing is published and loading is never cleared.
    EXPECT_TRUE(s.loading());
}

TEST_F(ScopeTest, DeletingTheScopeDuringTheLoadIsSafe)
{
    auto gate = hold(kProjects, ok(json{projectJson(3, "Website")}));
    makeScope();
    bool done = false;
    auto loading = [](WorkspaceScope *scope, bool *done) -> QCoro::Task<> {
        co_await scope->loadAll();
        *done = true;
    }(scope.get(), &done);
    ASSERT_TRUE(waitForRequest(kProjects));
    // Destroys the scope while loadAll is suspended on the held projects request. The test then
    // requires that the coroutine still runs to its end.
    scope.reset();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(ScopeTest, LoadRestoresTheResumedFromRecordOnlyForTheRunningTimer)
{
    const json timer = entryJson(30, 3, "2024-03-04T11:00:00.000Z", "");
    struct Case {
        const char *stored;
        bool timerRuns;
        std::optional<std::int64_t> resumedFrom;
        bool kept;
    };
    // Each row gives the stored value, whether timer 30 runs, the expected resumedFromEntryId and
    // whether the key remains. Only "30:21" with timer 30 running restores 21. A different timer
    // id, no timer or an unreadable id removes the key.
    const Case cases[] = {
        {"30:21", true, 21, true},
        {"29:21", true, std::nullopt, false},
        {"30:21", false, std::nullopt, false},
        {"30:x", true, std::nullopt, false},
        {nullptr, true, std::nullopt, false},
    };
    const QString key = ProjectPreferences::resumedFromKey(kWorkspaceId);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        // Each case gets a fresh preferences store. makeScope hands the current prefs to the new
        // scope, so this must come first.
        prefs = std::make_shared<MemoryPreferences>();
        if (c.stored)
            prefs->put(key, QString::fromUtf8(c.stored));
        serveLoad({projectJson(3, "Website")}, c.timerRuns ? std::optional<json>(timer) : std::nullopt,
                  {entryJson(21, 3, "2024-03-04T09:00:00.000Z", "2024-03-04T10:00:00.000Z")}, {});
        WorkspaceScope &s = makeScope();
        await(s.loadAll());
        EXPECT_EQ(s.resumedFromEntryId(), c.resumedFrom);
        EXPECT_EQ(prefs->values().count(key) == 1, c.kept);
        // Entry 21 counts as running now exactly when it was restored as the resumed-from entry.
        EXPECT_EQ(s.isRunningNow(s.timeEntries()->front()), c.resumedFrom.has_value());
    }
}

// --- Reload after sync ---

TEST_F(ScopeTest, ARevisionChangeReloadsTheListsThenTheCachedTaskListsInOrder)
{
    service.respond(kTasks, ok(json{taskJson(11, 3, "Design")}));
    WorkspaceScope &s = makeScope(true);
    // The scope is still loading here, so this revision starts no reload.
    feed->raiseRevision(); // while loading: ignored
    await(s.loadAll());
    // Task lists are cached for 4, then 3. The reload later fetches them again in this same order,
    // after the four lists.
    await(s.ensureTasks(4));
    await(s.ensureTasks(3));
    service.clearRequests();
    notifications = 0;
    EXPECT_EQ(count(kProjects), 0);

    serveLoad({projectJson(3, "Website"), projectJson(5, "New")}, std::nullopt, {}, {tagJson(5, "urgent")});
    service.respond(kTasks, ok(json{taskJson(12, 3, "Build")}));
    // Holds project 3's current shared list, to show that the reload publishes a new list rather
    // than altering this one.
    const auto heldTasks = s.tasksFor(3);
    feed->raiseRevision();
    // The revision signal sets reloading before the call returns.
    EXPECT_TRUE(s.reloading());
    ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));

    const auto order = routes();
    // Four list requests, then two task requests.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(order.begin() + 4, order.end()), (std::vector<std::string>{kTasks, kTasks}));
    const auto requests = service.requests();
    // The logged paths carry the /api prefix and workspace 7, and project 4 comes before project
    // 3.
    EXPECT_EQ(requests[4].path, "/api/workspaces/7/projects/4/tasks");
    EXPECT_EQ(requests[5].path, "/api/workspaces/7/projects/3/tasks");
    EXPECT_EQ(s.projects()->size(), 2u);
    EXPECT_EQ(s.tags()->size(), 1u);
    EXPECT_EQ(s.tasksFor(3)->front().name, QStringLiteral("Build"));
    // The list held before the reload is unchanged.
    EXPECT_EQ(heldTasks->front().name, QStringLiteral("Design"));
    EXPECT_GT(notifications, 0);
}

TEST_F(ScopeTest, RevisionChangesDuringAReloadGiveExactlyOneMore)
{
    WorkspaceScope &s = loaded(true);
    auto gate = hold(kProjects, ok(json{projectJson(3, "Website")}));
    feed->raiseRevision();
    ASSERT_TRUE(waitForRequest(kProjects));
    // Three raises while projects are held collapse into a single queued reload.
    feed->raiseRevision();
    feed->raiseRevision();
    feed->raiseRevision();
    EXPECT_TRUE(s.reloadQueued());
    gate->release();

    // Two projects requests in all: the first reload plus exactly one queued reload.
    ASSERT_TRUE(waitUntil([&] { return count(kProjects) == 2 && !s.reloading(); }));
    EXPECT_FALSE(s.reloadQueued());
    // Let a further reload show itself if one were started.
    await(api->getTags(kWorkspaceId));
    EXPECT_EQ(count(kProjects), 2);
    EXPECT_EQ(count(kTimer), 2);
}

TEST_F(ScopeTest, DisposingDuringAReloadStopsNotifyingAndDropsTheQueuedReload)
{
    WorkspaceScope &s = loaded(true);
    auto gate = hold(kProjects, ok(json{projectJson(3, "Website"), projectJson(4, "Late")}));
    feed->raiseRevision();
    ASSERT_TRUE(waitForRequest(kProjects));
    // This second raise queues a reload behind the held one.
    feed->raiseRevision();
    ASSERT_TRUE(s.reloadQueued());
    ASSERT_TRUE(waitForRequest(kTags));
    s.dispose();
    const int before = notifications;
    gate->release();

    ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));
    await(api->getTags(kWorkspaceId));
    EXPECT_EQ(count(kProjects), 1);
    EXPECT_EQ(notifications, before);
    // The late answer with two projects is not published, so the list from the first load remains.
    EXPECT_EQ(s.projects()->size(), 1u);

    // Nothing is followed after dispose.
    feed->raiseRevision();
    // Before dispose, a status change would notify, as the status test shows.
    feed->setStatus(offlineWith(0));
    EXPECT_FALSE(s.reloading());
    EXPECT_EQ(notifications, before);
}

TEST_F(ScopeTest, DeletingTheScopeDuringAReloadIsSafe)
{
    loaded(true);
    auto gate = hold(kProjects, ok(json{projectJson(3, "Website")}));
    feed->raiseRevision();
    ASSERT_TRUE(waitForRequest(kProjects));
    feed->raiseRevision();
    // Deletes the scope while one reload is held and another is queued.
    scope.reset();
    gate->release();
    // The held reload still sends its remaining requests after the scope is gone.
    ASSERT_TRUE(waitUntil([&] { return count(kTags) == 1 && count(kTimer) == 1 && count(kEntries) == 1; }));
    await(api->getTags(kWorkspaceId));
    await(api->getTags(kWorkspaceId));
    // There is still only one projects request, so the queued reload never ran.
    EXPECT_EQ(count(kProjects), 1);
}

TEST_F(ScopeTest, AFailedReloadIsLoggedKeepsWhatLoadedAndAllowsTheNext)
{
    WorkspaceScope &s = loaded(true);
    // Projects fail while entries return a new entry, 22.
    service.respond(kProjects, failing(500, "Down"));
    service.respond(kEntries, ok(json{entryJson(22, 3, "2024-03-05T09:00:00.000Z", "2024-03-05T10:00:00.000Z")}));
    loggedLines().clear();
    // The previous handler is restored straight after the wait and before any assertion, so a
    // failing ASSERT cannot leave keepLine installed.
    const auto previous = qInstallMessageHandler(keepLine);
    feed->raiseRevision();
    const bool ended = waitUntil([&] { return !s.reloading(); });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ended);

    std::vector<QString> reloadLines;
    // Keeps only lines that start with "Reloading", so other log output does not change the count.
    for (const QString &line : loggedLines()) {
        if (line.startsWith(QStringLiteral("Reloading")))
            reloadLines.push_back(line);
    }
    ASSERT_EQ(reloadLines.size(), 1u);
    // The line carries the ApiException's status and message.
    EXPECT_EQ(reloadLines.front(), QStringLiteral("Reloading after sync failed: ApiException(500): Down"));
    // The reload still publishes the new entries even though projects failed, and the old projects
    // stay.
    EXPECT_EQ(idsOf(s.timeEntries()), std::vector<std::int64_t>{22});
    EXPECT_EQ(s.projects()->size(), 1u);

    service.respond(kProjects, ok(json{projectJson(3, "Website"), projectJson(4, "Two")}));
    feed->raiseRevision();
    // The next revision reloads normally, so a failed reload does not block later ones.
    ASSERT_TRUE(waitUntil([&] { return s.projects()->size() == 2u; }));
}

TEST_F(ScopeTest, AReloadThatFailsAfterStoringATaskListStillTellsListeners)
{
    WorkspaceScope &s = loaded(true);
    service.respond(kTasks, ok(json{taskJson(11, 3, "Design")}));
    await(s.ensureTasks(3));
    await(s.ensureTasks(4));
    service.clearRequests();
    // params.at(1) is the project id from the route's {id}, after the workspace at index 0.
    // Project 3 gets "Build" and project 4 fails.
    service.setHandler(kTasks, [](const dev::LoggedRequest &, const std::vector<std::string> &params) {
        return params.at(1) == "3" ? ok(json{taskJson(12, 3, "Build")}) : failing(500, "Down");
    });
    std::vector<QString> seen;
    // The connection is tied to watcher, which is declared after seen and so is destroyed before
    // it.
    QObject watcher;
    QObject::connect(&s, &WorkspaceScope::changed, &watcher, [&] { seen.push_back(s.tasksFor(3)->front().name); });

    feed->raiseRevision();
    ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));
    EXPECT_EQ(count(kTasks), 2);
    ASSERT_FALSE(seen.empty());
    // Project 3's new list, stored before project 4's request failed, is what listeners see at the
    // last change signal.
    EXPECT_EQ(seen.back(), QStringLiteral("Build"));
}

TEST_F(ScopeTest, ATaskListDroppedWithItsProjectDuringAReloadStaysDropped)
{
    // The reload fetches the lists of projects 3 and 4 in turn; project 4 is
    // deleted while the list of `heldProject` is being fetched.
    for (const char *heldProject : {"3", "4"}) {
        SCOPED_TRACE(heldProject);
        serveLoad({projectJson(3, "Website"), projectJson(4, "Shop")}, std::nullopt, {}, {});
        WorkspaceScope &s = loaded(true);
        service.respond(kTasks, ok(json{taskJson(11, 3, "Design")}));
        await(s.ensureTasks(3));
        await(s.ensureTasks(4));
        service.clearRequests();
        auto gate = std::make_shared<Gate>();
        gates.push_back(gate);
        // Only the held project's task request waits on the gate. Every other project answers at
        // once with a "Build" task for its own id.
        service.setHandler(kTasks,
                           [gate, heldProject](const dev::LoggedRequest &, const std::vector<std::string> &params) {
                               if (params.at(1) == heldProject)
                                   gate->wait();
                               return ok(json{taskJson(12, std::stoll(params.at(1)), "Build")});
                           });
        service.respond(kDeleteProject, dev::Reply::empty(204));

        feed->raiseRevision();
        // Project 3's list is fetched first, so holding 3 waits for the first task request and
        // holding 4 waits for the second.
        ASSERT_TRUE(waitForRequest(kTasks, std::string(heldProject) == "3" ? 1 : 2));
        // Deletes project 4 while the held task request is still open.
        await(s.deleteProject(4));
        gate->release();
        ASSERT_TRUE(waitUntil([&] { return !s.reloading(); }));

        // The late list for project 4 is not stored again after its project was deleted.
        EXPECT_FALSE(s.hasLoadedTasks(4));
        EXPECT_EQ(s.tasksFor(3)->front().name, QStringLiteral("Build"));
        // A list dropped before its turn is not fetched.
        EXPECT_EQ(count(kTasks), std::string(heldProject) == "3" ? 1 : 2);
    }
}

TEST_F(ScopeTest, StatusChangesNotifyAndSyncReadsFollowTheEngine)
{
    WorkspaceScope &s = loaded(true);
    // A scope with a feed starts with the initial sync status.
    EXPECT_EQ(s.syncStatus(), SyncStatus::initial());
    feed->setStatus(offlineWith(2));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(s.syncStatus()->label(), QStringLiteral("Offline · 2 changes waiting"));
    feed->unsynced = 540;
    // The range is passed through to the feed unchanged, and FakeFeed checks the workspace id.
    EXPECT_EQ(await(s.unsyncedSeconds(Instant{1000}, Instant{2000})), 540);
    ASSERT_EQ(feed->unsyncedAsked.size(), 1u);
    EXPECT_EQ(feed->unsyncedAsked.front(), std::make_pair(Instant{1000}, Instant{2000}));

    WorkspaceScope &plain = makeScope(false);
    // Without a feed there is no sync status, and unsyncedSeconds gives 0.
    EXPECT_FALSE(plain.syncStatus());
    EXPECT_EQ(await(plain.unsyncedSeconds(Instant{1000}, Instant{2000})), 0);
}

// --- Range loads and derived reads ---

TEST_F(ScopeTest, LoadRangeReplacesOneWeekAcrossADaylightSavingChange)
{
    setUserTimeZone(QStringLiteral("Europe/London"));
    struct Week {
        WallClock monday;
        const char *from;
        const char *to;
    };
    const Week weeks[] = {
        // Clocks go forward on Sunday 31 March 2024: the week is 167 hours long.
        {WallClock::fromFields(2024, 3, 25), "2024-03-25T00:00:00.000Z", "2024-03-31T23:00:00.000Z"},
        // Clocks go back on Sunday 27 October 2024: 169 hours.
        {WallClock::fromFields(2024, 10, 21), "2024-10-20T23:00:00.000Z", "2024-10-28T00:00:00.000Z"},
    };
    for (const Week &week : weeks) {
        SCOPED_TRACE(week.from);
        // The week's bounds as UTC instants, matching the query the scope is expected to send.
        const Instant from = *parseIsoInstant(std::string(week.from));
        const Instant to = *parseIsoInstant(std::string(week.to));
        const auto at = [](Instant t) { return isoMs(t); };
        // Loaded: one just before the week, one inside it (replaced), one just after it.
        serveLoad({projectJson(3, "Website")}, std::nullopt,
                  {entryJson(1, 3, at(to), at(to.addSecs(600))),
                   entryJson(2, 3, at(from.addSecs(3600)), at(from.addSecs(7200))),
                   entryJson(3, 3, at(from.addSecs(-600)), at(from))},
                  {});
        WorkspaceScope &s = makeScope();
        await(s.loadAll());
        service.clearRequests();
        const auto before = s.timeEntries();

        // The service answers the week, plus one entry outside it that is ignored.
        service.respond(kEntries, ok(json{entryJson(10, 3, at(to.addSecs(-600)), at(to)),
                                          entryJson(11, 3, at(from), at(from.addSecs(60))),
                                          entryJson(12, 3, at(to.addSecs(3600)), at(to.addSecs(4000)))}));
        // The wall-clock Monday to Monday seven days later is what becomes the from and to of the
        // request.
        await(s.loadRange(week.monday, week.monday.addDays(7)));

        const auto request = last(kEntries);
        ASSERT_TRUE(request);
        ASSERT_EQ(request->query.size(), 2u);
        EXPECT_EQ(request->query[0], std::make_pair(std::string("from"), std::string(week.from)));
        EXPECT_EQ(request->query[1], std::make_pair(std::string("to"), std::string(week.to)));
        // Old entry 2 is gone, 10 and 11 are added, and 12, which starts an hour after `to`, is
        // ignored. Entries 1 and 3 outside the week remain.
        EXPECT_EQ(idsOf(s.timeEntries()), (std::vector<std::int64_t>{1, 10, 11, 3}));
        // The list taken before loadRange is unchanged, so the scope published a new list.
        EXPECT_EQ(idsOf(before), (std::vector<std::int64_t>{1, 2, 3}));

        // The same week read again, in another order, keeps the published list and tells no one.
        const auto loadedWeek = s.timeEntries();
        notifications = 0;
        service.respond(kEntries, ok(json{entryJson(11, 3, at(from), at(from.addSecs(60))),
                                          entryJson(10, 3, at(to.addSecs(-600)), at(to))}));
        await(s.loadRange(week.monday, week.monday.addDays(7)));
        // The list published by the first range load is still the one published.
        EXPECT_EQ(s.timeEntries(), loadedWeek);
        EXPECT_EQ(notifications, 0);
    }
    // Resets the zone so later tests use the default.
    setUserTimeZone(QString());
}

TEST_F(ScopeTest, WeekTotalsCountEntriesFromMondayMidnightInUserTime)
{
    setUserTimeZone(QStringLiteral("America/New_York"));
    // Wednesday 6 March 2024, 12:00 in New York (UTC-5).
    setUserTimeClock([] { return parseIsoInstant(std::string("2024-03-06T17:00:00.000Z"))->ms; });
    serveLoad({projectJson(3, "Website")}, std::nullopt,
              {// Monday 00:00 New York time: counted.
               entryJson(1, 3, "2024-03-04T05:00:00.000Z", "2024-03-04T06:00:00.000Z"),
               // Starts Sunday 23:30, ends Monday: not counted.
               entryJson(2, 3, "2024-03-04T04:30:00.000Z", "2024-03-04T05:30:00.000Z"),
               // Another project.
               entryJson(3, 4, "2024-03-05T05:00:00.000Z", "2024-03-05T06:00:00.000Z")},
              {});
    WorkspaceScope &s = makeScope();
    await(s.loadAll());
    // Only entry 1 counts for this week, giving 3600s. Entry 2 began at 23:30 on Sunday in New
    // York.
    EXPECT_EQ(s.secondsThisWeek(3), 3600);
    // Totals cover every loaded entry of project 3: two entries of 3600s each.
    EXPECT_EQ(s.entryTotalsFor(3), (ProjectTotals{2, 7200}));
    // A project with no entries gives zero totals.
    EXPECT_EQ(s.entryTotalsFor(9), (ProjectTotals{0, 0}));
    // Resets the clock and the zone so that later tests do not inherit them.
    setUserTimeClock({});
    setUserTimeZone(QString());
}

TEST_F(ScopeTest, DefaultProjectFallsBackThroughActiveProjects)
{
    struct Case {
        std::optional<std::int64_t> defaultId;
        std::optional<std::int64_t> lastId;
        std::vector<json> projects;
        std::optional<std::int64_t> expected;
    };
    const json open3 = projectJson(3, "A"), open4 = projectJson(4, "B"),
               done5 = projectJson(5, "C", "hourly", 45, true);
    // Rows give the default, the last selected, the projects served and the expected result. An
    // open default wins, and a completed default falls back to an open last selected. When both
    // point at completed project 5, the only open project, 3, is chosen. With no last selected,
    // nothing is chosen even though projects 3 and 4 are open.
    const Case cases[] = {
        {4, 3, {open3, open4}, 4},
        {5, 3, {open3, open4, done5}, 3},
        {5, 5, {open3, done5}, 3},
        {5, std::nullopt, {open3, open4, done5}, std::nullopt},
        {std::nullopt, std::nullopt, {done5}, std::nullopt},
    };
    for (const Case &c : cases) {
        prefs = std::make_shared<MemoryPreferences>();
        if (c.defaultId)
            prefs->put(ProjectPreferences::defaultProjectKey(kWorkspaceId), *c.defaultId);
        if (c.lastId)
            prefs->put(ProjectPreferences::lastSelectedProjectKey(kWorkspaceId), *c.lastId);
        serveLoad(c.projects, std::nullopt, {}, {});
        WorkspaceScope &s = makeScope();
        await(s.loadAll());
        const auto project = s.defaultProject();
        EXPECT_EQ(project ? std::optional<std::int64_t>(project->id) : std::nullopt, c.expected);
    }
}

TEST_F(ScopeTest, EnsureTasksLoadsOnceAndAFailureStoresAnEmptyList)
{
    WorkspaceScope &s = loaded();
    // Task 12 is done, so activeTasksFor keeps only task 11.
    service.respond(kTasks, ok(json{taskJson(11, 3, "Design"), taskJson(12, 3, "Done", true)}));
    EXPECT_FALSE(s.hasLoadedTasks(3));
    await(s.ensureTasks(3));
    // The second call is answered from the cache and sends no request.
    await(s.ensureTasks(3));
    EXPECT_EQ(count(kTasks), 1);
    EXPECT_EQ(s.tasksFor(3)->size(), 2u);
    ASSERT_EQ(s.activeTasksFor(3).size(), 1u);
    EXPECT_EQ(s.activeTasksFor(3).front().id, 11);

    service.respond(kTasks, failing(500, "Down"));
    // ensureTasks absorbs the failure and stores an empty list, so project 4 counts as loaded.
    await(s.ensureTasks(4));
    EXPECT_TRUE(s.hasLoadedTasks(4));
    EXPECT_TRUE(s.tasksFor(4)->empty());
    // loadTasks lets the failure through.
    EXPECT_EQ(apiMessage(failureOf(s.loadTasks(5))), QStringLiteral("Down"));
    // loadTasks stores nothing when it fails.
    EXPECT_FALSE(s.hasLoadedTasks(5));
}

} // namespace
