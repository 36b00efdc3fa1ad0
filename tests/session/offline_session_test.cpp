/*
 * Tests the offline session's naming helpers and its lifecycle against the fixture's dev service
 * and fake connectivity watch. Two plain tests fix the database file name built from the service
 * address and user id, and the wording of the removal message. The fixture tests open a session
 * and drive connection events through the fake watch's stored listener. They then check which
 * workspace engines run, which requests the service logged, and what the session reports when a
 * workspace or a sign-in is lost. Closing comes last: a second close does nothing, and an engine
 * kept from before stays inert.
 */
#include "session_fixture.h"

#include "api/api_exception.h"
#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace corvane::test {
namespace {

TEST(OfflineSessionNames, FileNameFollowsTheHostAndTheUser)
{
    struct Case {
        const char *baseUrl;
        std::int64_t user;
        const char *name;
    };
    // The expected names show the rule. Only the host is kept, lowercased, with each run of dots
    // or dashes turned into one underscore. So 'API.My-Host--x.Example.COM:8443/api' with user 42
    // gives 'corvane_api_my_host_x_example_com_u42.sqlite'. The scheme, port and path leave no
    // trace, and a 13-digit user id is written out in full.
    const Case cases[] = {
        {"https://API.My-Host--x.Example.COM:8443/api", 42, "corvane_api_my_host_x_example_com_u42.sqlite"},
        {"http://127.0.0.1:8787/api", 7, "corvane_127_0_0_1_u7.sqlite"},
        {"https://time.corvane.io/api", 1234567890123, "corvane_time_corvane_io_u1234567890123.sqlite"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OfflineSession::fileNameFor(QString::fromLatin1(c.baseUrl), c.user), QString::fromLatin1(c.name))
            << c.baseUrl;
}

TEST(OfflineSessionNames, RemovalMessageCountsTheDiscardedChanges)
{
    const QString base =
        QStringLiteral("You no longer have access to 'Studio'. It has been removed from this computer.");
    // With zero discarded changes the message stops after the removal sentence. One change uses
    // the singular 'change ... was', and three uses the plural 'changes ... were'.
    EXPECT_EQ(OfflineSession::removalMessage(QStringLiteral("Studio"), 0), base);
    EXPECT_EQ(OfflineSession::removalMessage(QStringLiteral("Studio"), 1),
              base + QStringLiteral(" 1 change that hadn't synced was discarded."));
    EXPECT_EQ(OfflineSession::removalMessage(QStringLiteral("Studio"), 3),
              base + QStringLiteral(" 3 changes that hadn't synced were discarded."));
}

TEST_F(SessionTest, OpenMakesTheOfflineFolderAndTheUsersFile)
{
    openSession();
    // The database sits in an 'offline' subfolder of the support folder, named by fileNameFor from
    // the client's base URL and the signed-in user.
    const QString expected =
        QDir(dir.path()).filePath(QStringLiteral("offline/") + OfflineSession::fileNameFor(api->baseUrl(), user));
    EXPECT_EQ(QString::fromStdString(session->database().path()), expected);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("offline"))).isDir());
    // The file's existence is only checked after a download has written to the database.
    download();
    EXPECT_TRUE(QFile::exists(expected));
    // Opening subscribes to the connectivity watch exactly once.
    EXPECT_EQ(watch->subscribes, 1);
}

TEST_F(SessionTest, OpenFailsWhenTheFolderCannotBeMade)
{
    // A plain file takes the place of the support folder, so no 'offline' folder can be made
    // beneath it and open must throw.
    QFile blocker(dir.file(QStringLiteral("support")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto o = options();
    o.supportFolder = blocker.fileName();
    EXPECT_THROW(await(OfflineSession::open(*api, signedIn(), std::move(o))), std::exception);
}

// Read by captureLog. It is set only while that handler is installed and nulled afterwards, so
// later messages are ignored.
std::vector<QString> *capturedLog = nullptr;
// Keeps only the message text; the type and context are dropped.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->push_back(text);
}

TEST_F(SessionTest, AWatchThatCannotStartIsLoggedAndTheSessionCarriesOn)
{
    // A non-empty failure makes FakeWatch::subscribe throw with this text.
    watch->failure = "no backend";
    std::vector<QString> log;
    capturedLog = &log;
    // The handler wraps only openSession and the previous one is restored, so only messages logged
    // while opening are captured.
    const auto previous = qInstallMessageHandler(captureLog);
    openSession();
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    // The subscribe failure is logged once with the watch's text, and opening still returns a
    // session.
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("Network changes unavailable: no backend")});
    download();
    // Nothing to cancel at close.
    await(session->close());
    // Since no subscription was made, close makes no cancel call.
    EXPECT_EQ(watch->cancels, 0);
}

TEST_F(SessionTest, TheSystemWatchSubscribesOrFailsWithoutHarm)
{
    // Whether this machine has a network backend decides the branch; either
    // way the failure is described, cancelling is safe (twice, too) and the
    // watch can be subscribed again with the same outcome.
    auto system = systemConnectivityWatch();
    // Returns the exception text when subscribing throws, or nullopt when it succeeds, so the two
    // attempts can be compared.
    const auto subscribe = [&system]() -> std::optional<std::string> {
        try {
            await(system->subscribe([](std::vector<ConnectionKind>) {}));
            return std::nullopt;
        } catch (const std::exception &e) {
            return std::string(e.what());
        }
    };
    const std::optional<std::string> failure = subscribe();
    SCOPED_TRACE(failure ? "failed: " + *failure : std::string("subscribed"));
    if (failure) {
        EXPECT_FALSE(failure->empty()) << "a failure without a description";
    }
    EXPECT_NO_THROW(await(system->cancel()));
    EXPECT_NO_THROW(await(system->cancel()));
    const std::optional<std::string> again = subscribe();
    // The second subscribe, made after cancelling, must end the same way as the first: subscribed
    // both times or failing both times.
    EXPECT_EQ(again.has_value(), failure.has_value());
    EXPECT_NO_THROW(await(system->cancel()));
}

TEST_F(SessionTest, AConnectionEventRunsEveryEngineNotWaitingForASignIn)
{
    const std::int64_t second = model.addWorkspace("Side", user);
    const std::int64_t third = model.addWorkspace("Third", user);
    openSession();
    download(ws);
    download(second);
    // The third workspace's download is answered 401: it waits for a new sign-in.
    service->fault(kChanges, 3, dev::Reply::json(401, R"({"message":"Unauthenticated.","code":"unauthenticated"})"));
    await(engine(third).start(false));
    await(engine(third).syncNow());
    ASSERT_EQ(engine(third).status().phase, SyncPhase::signInRequired);
    // A fourth engine was made but never started: it waits for its first use.
    const std::int64_t fourth = model.addWorkspace("Fourth", user);
    SyncEngine &unused = engine(fourth);
    // Clearing the log leaves only the requests sent after the connection events below.
    service->clearRequests();

    // An event listing only 'none' starts no run, so all three started engines stay stopped.
    emitKinds({ConnectionKind::none});
    for (const std::int64_t id : {ws, second, third})
        EXPECT_FALSE(engine(id).isRunning()) << id;

    // A list with any kind besides 'none' counts as connected. The two downloaded engines run,
    // while the engine waiting for a sign-in and the never-started one are left alone.
    emitKinds({ConnectionKind::wifi, ConnectionKind::none});
    EXPECT_TRUE(engine(ws).isRunning());
    EXPECT_TRUE(engine(second).isRunning());
    EXPECT_FALSE(engine(third).isRunning());
    EXPECT_FALSE(unused.isRunning());
    EXPECT_FALSE(unused.startCalled());
    // Runs finish asynchronously, so the request log is read only after both engines have stopped.
    ASSERT_TRUE(waitUntil([&] { return !engine(ws).isRunning() && !engine(second).isRunning(); }));
    std::set<std::string> pulled;
    for (const auto &request : requestsOf(kChanges))
        pulled.insert(request.path);
    // Exactly the two running engines pulled changes; the set ignores how many pulls each one
    // made.
    EXPECT_EQ(pulled, (std::set<std::string>{"/api/workspaces/" + std::to_string(ws) + "/sync/changes",
                                             "/api/workspaces/" + std::to_string(second) + "/sync/changes"}));
}

TEST_F(SessionTest, SeveralEnginesAnswered401EndTheSessionOnce)
{
    const std::int64_t second = model.addWorkspace("Side", user);
    openSession();
    int ended = 0;
    session->onSessionEnded = [&] { ++ended; };
    // A token the model never issued, so each engine's sync is refused.
    api->setToken(QStringLiteral("0|not-a-token"));
    for (const std::int64_t id : {ws, second}) {
        await(engine(id).start(false));
        await(engine(id).syncNow());
        EXPECT_EQ(engine(id).status().phase, SyncPhase::signInRequired);
    }
    // Both engines reach signInRequired, yet onSessionEnded fires only once.
    EXPECT_EQ(ended, 1);
}

TEST_F(SessionTest, AConnectionEventDuringStartUpWaitsForTheStart)
{
    openSession();
    download();
    // Reopening gives a fresh engine whose start must read the downloaded state back from the
    // file.
    reopenSession();
    service->clearRequests();

    SyncEngine &e = engine();
    std::vector<SyncStatus> seen;
    QObject::connect(&e, &SyncEngine::statusChanged, [&] { seen.push_back(e.status()); });
    // spawn starts the engine without waiting, so the start is still unfinished when the event
    // arrives.
    spawn(e.start(false));
    // The start-up is still reading the stored state.
    ASSERT_FALSE(e.ready());
    // The event lands mid-start; exactly one run is expected once the start completes.
    emitKinds({ConnectionKind::ethernet});
    ASSERT_TRUE(waitUntil([&] { return !requestsOf(kChanges).empty() && !e.isRunning(); }));

    // The run knew the workspace was downloaded: no download shown, and the pull is incremental.
    for (const SyncStatus &status : seen)
        EXPECT_FALSE(status.downloading);
    const auto pulls = requestsOf(kChanges);
    ASSERT_EQ(pulls.size(), 1u);
    // A single 'since' parameter marks an incremental pull rather than a full download.
    ASSERT_EQ(pulls[0].query.size(), 1u);
    EXPECT_EQ(pulls[0].query[0].first, "since");
    EXPECT_EQ(e.status().phase, SyncPhase::idle);
}

TEST_F(SessionTest, SyncAllWaitingStartsOnlyEnginesNotStartedYet)
{
    const std::int64_t second = model.addWorkspace("Side", user);
    openSession();
    download(ws);
    download(second);
    const std::int64_t project = serverIdOf(website);
    const std::string sideUuid = model.addProject(second, "Side work");
    // Syncing pushes the new project, which gives it the server id read next.
    await(engine(second).syncNow());
    const std::int64_t sideProject = serverIdOf(sideUuid);
    // The new session's engines are all unstarted until started below.
    reopenSession();
    // One queued change in each workspace; only the second one's engine is started.
    await(session->store().startTimer(ws, std::nullopt, project, {}, std::nullopt));
    await(session->store().startTimer(second, std::nullopt, sideProject, {}, std::nullopt));
    await(engine(second).start(false));
    service->clearRequests();

    // syncAllWaiting skips the already started second engine. Only ws's unstarted engine runs and
    // pushes its queued timer.
    await(session->syncAllWaiting());
    EXPECT_FALSE(engine(second).isRunning());
    ASSERT_TRUE(waitUntil([&] { return !requestsOf(kPush).empty() && !engine(ws).isRunning(); }));
    EXPECT_EQ(engine(ws).status().phase, SyncPhase::idle);
    EXPECT_EQ(engine(ws).status().pending, 0);
    const auto pushes = requestsOf(kPush);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].path, "/api/workspaces/" + std::to_string(ws) + "/sync/push");
    // The second workspace's queued change stays pending because its engine was never run.
    EXPECT_EQ(engine(second).status().pending, 1);
}

// Adds a second workspace with one project before opening. Each onWorkspaceRemoved message is
// recorded by workspace id, and a later message for the same id overwrites the earlier one.
class WorkspaceCheckTest : public SessionTest {
protected:
    WorkspaceCheckTest()
    {
        side = model.addWorkspace("Side", user);
        model.addProject(side, "Side work");
        openSession();
        session->onWorkspaceRemoved = [this](std::int64_t id, QString message) { removals[id] = message; };
    }

    // Reads the store's 'name.<id>' meta entry, where remembered workspace names are kept; gives
    // nullopt when none is stored.
    std::optional<std::string> storedName(std::int64_t id)
    {
        return await(session->store().meta("name." + std::to_string(id)));
    }

    std::int64_t side = 0;
    std::map<std::int64_t, QString> removals;
};

TEST_F(WorkspaceCheckTest, AWorkspaceTheServiceNoLongerListsIsRemovedWithItsName)
{
    Workspace studio;
    studio.id = ws;
    studio.name = QStringLiteral("Studio");
    Workspace other;
    other.id = side;
    other.name = QStringLiteral("Side");
    // Names go both into the database and into the session's in-memory names().
    await(session->rememberWorkspaces({studio, other}));
    EXPECT_EQ(storedName(ws), "Studio");
    EXPECT_EQ(session->names().at(side), QStringLiteral("Side"));
    download(ws);
    download(side);
    await(session->store().startTimer(ws, std::nullopt, serverIdOf(website), {}, std::nullopt));
    // The user leaves ws, while side stays theirs.
    model.removeMember(ws, user);
    service->clearRequests();

    // checkWorkspaces gets the ids the service still lists. Only local workspaces outside that set
    // are queried, here just ws.
    await(session->checkWorkspaces({side}));
    ASSERT_TRUE(waitUntil([&] { return removals.count(ws) == 1; }));
    EXPECT_EQ(removals[ws], QStringLiteral("You no longer have access to 'Studio'. It has been removed from this "
                                           "computer. 1 change that hadn't synced was discarded."));
    EXPECT_EQ(engine(ws).status().phase, SyncPhase::removed);
    EXPECT_FALSE(storedName(ws));
    EXPECT_EQ(storedName(side), "Side");
    // Only side's local server data remains after the removal.
    EXPECT_EQ(await(session->store().serverChanges().localWorkspaceIds()), std::set<std::int64_t>{side});
    // The listed workspace was not checked.
    for (const auto &request : service->requests())
        EXPECT_EQ(request.path.find("/workspaces/" + std::to_string(side) + "/"), std::string::npos) << request.path;
}

TEST_F(WorkspaceCheckTest, ARemovalNamesTheWorkspaceByItsStoredNameOrNotAtAll)
{
    Workspace studio;
    studio.id = ws;
    studio.name = QStringLiteral("Studio");
    await(session->rememberWorkspaces({studio}));
    download(ws);
    download(side);
    // A new run of the program: the names are only stored.
    reopenSession();
    // The handler must be set again, because reopening made a new session object.
    session->onWorkspaceRemoved = [this](std::int64_t id, QString message) { removals[id] = message; };
    // One workspace is deleted outright and the user loses membership of the other; both lead to
    // removal.
    model.removeWorkspace(ws);
    model.removeMember(side, user);

    await(session->checkWorkspaces({}));
    ASSERT_TRUE(waitUntil([&] { return removals.size() == 2; }));
    EXPECT_EQ(removals[ws],
              QStringLiteral("You no longer have access to 'Studio'. It has been removed from this computer."));
    // Side was never passed to rememberWorkspaces, so its message falls back to 'a workspace'.
    EXPECT_EQ(removals[side],
              QStringLiteral("You no longer have access to 'a workspace'. It has been removed from this computer."));
}

TEST_F(WorkspaceCheckTest, AnyOtherAnswerKeepsTheWorkspace)
{
    download(ws);
    // With the service stopped the check gets no answer, which the session must not treat as a
    // removal.
    stopService();
    await(session->checkWorkspaces({}));
    EXPECT_EQ(engine(ws).status().phase, SyncPhase::offline);
    EXPECT_TRUE(removals.empty());
    EXPECT_EQ(await(session->store().serverChanges().localWorkspaceIds()), std::set<std::int64_t>{ws});
}

TEST_F(SessionTest, ClosingTwiceClosesOnce)
{
    openSession();
    download();
    SyncEngine &before = engine();
    await(session->close());
    // The second close must not cancel the watch again.
    await(session->close());
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(watch->cancels, 1);
    EXPECT_TRUE(session->engineIds().empty());
    // The old engine is inert and the database is closed.
    before.networkChanged();
    EXPECT_FALSE(before.isRunning());
    // The store's database is closed, so reading the outbox throws.
    EXPECT_THROW(await(session->store().outbox().counts(ws)), std::exception);
    // A late call finds an inert engine and goes online.
    EXPECT_EQ(await(session->api().getProjects(ws)).size(), 1u);
    EXPECT_EQ(requestsOf("GET /workspaces/{w}/projects").size(), 1u);
}

} // namespace
} // namespace corvane::test
