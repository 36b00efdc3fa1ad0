#include "session_fixture.h"

#include "api/api_exception.h"
#include "offline/local_first_api.h"
#include "state/app_messages.h"
#include "utils/async.h"

#include <functional>

namespace corvane::test {
namespace {

const QString kNeedsConnection = QStringLiteral(
    "This needs a connection. Your time is still saved on this computer; try again when you're back online.");

struct Failure : ApiException {
    Failure(const ApiException &e, bool network) : ApiException(e), network(network) {}
    // Thrown as a NetworkException.
    bool network;
};

// The exception a call fails with; fails the test when it succeeds.
template <typename T> std::optional<Failure> failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const NetworkException &e) {
        return Failure(e, true);
    } catch (const ApiException &e) {
        return Failure(e, false);
    }
    ADD_FAILURE() << "the call succeeded";
    return std::nullopt;
}

// Reads the workspace's projects and says when the read has ended, either way.
QCoro::Task<> readProjects(LocalFirstApi *api, std::int64_t workspaceId, bool *ended)
{
    try {
        auto reading = api->getProjects(workspaceId);
        co_await reading;
    } catch (...) {
        *ended = true;
        throw;
    }
    *ended = true;
}

class LocalFirstApiTest : public SessionTest {
protected:
    LocalFirstApiTest() { openSession(); }

    LocalFirstApi &lf() { return session->api(); }
    std::int64_t websiteId() const { return serverIdOf(website); }
};

TEST_F(LocalFirstApiTest, ReadsGoToTheServiceUntilTheFirstDownloadHasFinished)
{
    // Unreachable before the download: the service's own connection message.
    stopService();
    const auto offline = failureOf(lf().getProjects(ws));
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->message(), NetworkException::kConnectionMessage);
    // The call started the engine with a run, which failed offline.
    ASSERT_TRUE(waitUntil([&] { return engine().status().phase == SyncPhase::offline; }));
    EXPECT_FALSE(engine().ready());

    startService();
    const auto online = await(lf().getProjects(ws));
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(requestsOf("GET /workspaces/{w}/projects").size(), 1u);

    await(engine().syncNow());
    ASSERT_TRUE(engine().ready());
    // From now on the same workspace is answered locally, without a restart.
    const auto local = await(lf().getProjects(ws));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].name, QStringLiteral("Website"));
    EXPECT_EQ(local[0].id, websiteId());
    EXPECT_EQ(requestsOf("GET /workspaces/{w}/projects").size(), 1u);
}

TEST_F(LocalFirstApiTest, ACallCutOffByTheSessionsEndIsNoUncaughtError)
{
    // A sign-out ends the session while a screen's read waits on the
    // database; the screen goes with it, and the read is no fault to report.
    download();
    std::vector<std::string> uncaught;
    const UncaughtHandler previous = uncaughtHandler();
    setUncaughtHandler(
        [&uncaught](std::exception_ptr error) { uncaught.push_back(describeError(error).toStdString()); });
    installUncaughtErrorReporter();
    bool ended = false;
    spawn(readProjects(&lf(), ws, &ended));
    auto closing = session->close();
    session.reset();
    await(std::move(closing));
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    setUncaughtHandler(previous);
    EXPECT_EQ(uncaught, std::vector<std::string>{});
}

TEST_F(LocalFirstApiTest, LocalWritesWorkOfflineQueueAChangeAndAskForASync)
{
    // Long enough that no gap between two of the writes below ends the wait,
    // even on a slow machine, so exactly one run follows them.
    timings.debounce = 500ms;
    reopenSession();
    download();
    stopService();
    const TimeEntry running = await(lf().startTimer(ws, QStringLiteral("Offline work"), websiteId(), {}, std::nullopt));
    EXPECT_LT(running.id, 0);
    EXPECT_TRUE(running.isRunning);
    const auto current = await(lf().getCurrentTimer(ws));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, running.id);

    const Project project = await(lf().createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Offline"), {}));
    EXPECT_LT(project.id, 0);
    const Task task = await(lf().createTask(ws, project.id, QStringLiteral("Draft")));
    EXPECT_LT(task.id, 0);
    const Tag tag = await(lf().createTag(ws, std::nullopt, QStringLiteral("later")));
    EXPECT_LT(tag.id, 0);
    const Project completed = await(lf().completeProject(ws, websiteId()));
    EXPECT_TRUE(completed.isCompleted);
    EXPECT_EQ(outbox().size(), 5u);

    // Each write made the engine recount; the debounced run follows and fails offline.
    ASSERT_TRUE(waitUntil([&] { return engine().status().pending == 5; }));
    ASSERT_TRUE(waitUntil([&] { return engine().status().phase == SyncPhase::offline; }, 10s));
    EXPECT_EQ(engine().attempts(), 1);
    EXPECT_TRUE(requestsOf(kPush).empty());
}

TEST_F(LocalFirstApiTest, AFailedLocalWriteDoesNotCountAsAChange)
{
    download();
    int published = 0;
    QObject::connect(&engine(), &SyncEngine::statusChanged, [&] { ++published; });
    const auto refused = failureOf(lf().startTimer(ws, std::nullopt, 987654, {}, std::nullopt));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode(), 404);
    // A recount asked by changed() would reach the worker before this one.
    await(engine().refreshCounts());
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(outbox().empty());

    await(lf().startTimer(ws, std::nullopt, websiteId(), {}, std::nullopt));
    await(engine().refreshCounts());
    EXPECT_EQ(published, 3);
}

TEST_F(LocalFirstApiTest, OnlineOnlyCallsWithoutAConnectionSayTheyNeedOne)
{
    download();
    const std::int64_t project = websiteId();
    const std::string taskUuid = model.addTask(website, "Design");
    const std::string tagUuid = model.addTag(ws, "urgent");
    await(engine().syncNow());
    const std::int64_t task = serverIdOf(taskUuid);
    const std::int64_t tag = serverIdOf(tagUuid);
    stopService();

    struct Case {
        const char *name;
        std::function<std::optional<Failure>()> call;
        QString message;
    };
    const std::vector<Case> cases = {
        {"updateProject",
         [&] {
             return failureOf(lf().updateProject(ws, project, std::nullopt, std::nullopt, QStringLiteral("W"), {}));
         },
         kNeedsConnection},
        {"deleteProject", [&] { return failureOf(lf().deleteProject(ws, project)); }, kNeedsConnection},
        {"updateTask", [&] { return failureOf(lf().updateTask(ws, task, std::nullopt, QStringLiteral("Build"))); },
         kNeedsConnection},
        {"deleteTask", [&] { return failureOf(lf().deleteTask(ws, task, true, std::nullopt)); }, kNeedsConnection},
        {"getTicketKeys", [&] { return failureOf(lf().getTicketKeys(ws, project)); }, kNeedsConnection},
        {"createTasksFromTicketKeys", [&] { return failureOf(lf().createTasksFromTicketKeys(ws, project)); },
         kNeedsConnection},
        {"updateTag",
         [&] { return failureOf(lf().updateTag(ws, tag, QStringLiteral("#000000"), QStringLiteral("x"))); },
         kNeedsConnection},
        {"deleteTag", [&] { return failureOf(lf().deleteTag(ws, tag)); }, kNeedsConnection},
        // Reports keep the service's connection message.
        {"getReport",
         [&] { return failureOf(lf().getReport(ws, std::nullopt, project, std::nullopt, std::nullopt, std::nullopt)); },
         NetworkException::kConnectionMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = c.call();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->statusCode(), 0);
        EXPECT_EQ(failure->code(), QStringLiteral("network"));
        EXPECT_TRUE(failure->network);
    }
    // Nothing was forgotten locally by the failed deletions.
    EXPECT_EQ(await(lf().getProjects(ws)).size(), 1u);
    EXPECT_EQ(await(lf().getTags(ws)).size(), 1u);
}

TEST_F(LocalFirstApiTest, ATimeOutKeepsItsOwnMessage)
{
    download();
    const std::string taskUuid = model.addTask(website, "Design");
    await(engine().syncNow());
    ApiClient slow(QString::fromStdString(service->baseUrl()), 300ms, 300ms);
    slow.setToken(api->token());
    LocalFirstApi timed(slow, session->store(), [this](std::int64_t id) -> SyncEngine & { return engine(id); });
    dev::Reply late = dev::Reply::json(200, "{}");
    late.delayBeforeHead = 5s;
    service->fault("PATCH /workspaces/{w}/tasks/{id}", 1, late);

    const auto failure = failureOf(timed.updateTask(ws, serverIdOf(taskUuid), std::nullopt, QStringLiteral("Build")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), NetworkException::kTimeoutMessage);
}

TEST_F(LocalFirstApiTest, LocalIdsAreTranslatedOnceSyncedAndRefusedBefore)
{
    download();
    stopService();
    const Project project = await(lf().createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Offline"), {}));
    ASSERT_LT(project.id, 0);

    // Offline: one sync attempt, then the not-synced refusal.
    const auto refused = failureOf(lf().deleteProject(ws, project.id));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode(), 409);
    EXPECT_EQ(refused->code(), QStringLiteral("not_synced"));
    EXPECT_EQ(refused->message(),
              QStringLiteral("This project hasn't synced yet. Try again once it has (see the sync status)."));
    EXPECT_EQ(engine().status().phase, SyncPhase::offline);

    // Back online, the lookup's own sync run pushes it and the edit goes out under the server id.
    startService();
    const std::int64_t revision = engine().revision();
    const Project renamed =
        await(lf().updateProject(ws, project.id, std::nullopt, std::nullopt, QStringLiteral("Renamed"), {}));
    const auto puts = requestsOf("PUT /workspaces/{w}/projects/{id}");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_GT(renamed.id, 0);
    EXPECT_EQ(puts[0].path, "/api/workspaces/" + std::to_string(ws) + "/projects/" + std::to_string(renamed.id));
    // The edit was followed by a pull that brought the new name into the local copy.
    const auto log = service->requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().route, kChanges);
    EXPECT_GT(engine().revision(), revision);
    bool found = false;
    for (const Project &p : await(lf().getProjects(ws)))
        found |= p.id == renamed.id && p.name == QStringLiteral("Renamed");
    EXPECT_TRUE(found);

    // A report filter is translated too.
    service->respond("GET /workspaces/{w}/reports", dev::Reply::json(500, R"({"message":"no reports here"})"));
    failureOf(lf().getReport(ws, std::nullopt, project.id, std::nullopt, std::nullopt, std::nullopt));
    const auto reports = requestsOf("GET /workspaces/{w}/reports");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].query, (dev::TextPairs{{"project_id", std::to_string(renamed.id)}}));
}

TEST_F(LocalFirstApiTest, DeletingOnlineForgetsTheLocalRecordAndPulls)
{
    const std::string tagUuid = model.addTag(ws, "urgent");
    download();
    const std::size_t pulls = requestsOf(kChanges).size();
    await(lf().deleteTag(ws, serverIdOf(tagUuid)));
    EXPECT_EQ(requestsOf("DELETE /workspaces/{w}/tags/{id}").size(), 1u);
    EXPECT_EQ(requestsOf(kChanges).size(), pulls + 1);
    EXPECT_TRUE(await(lf().getTags(ws)).empty());
    EXPECT_TRUE(model.isDeleted(tagUuid));
}

TEST_F(LocalFirstApiTest, AnUnsupportedWorkspaceIsServedOnline)
{
    service->fault(kChanges, 1, dev::Reply::json(404, R"({"message":"Not found"})"));
    await(engine().start(false));
    await(engine().syncNow());
    ASSERT_TRUE(engine().unsupported());

    EXPECT_EQ(await(lf().getProjects(ws)).size(), 1u);
    EXPECT_EQ(requestsOf("GET /workspaces/{w}/projects").size(), 1u);
    const Project made = await(lf().createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Online"), {}));
    EXPECT_GT(made.id, 0);
    EXPECT_TRUE(outbox().empty());

    // Completing goes to the service too, and says it needs a connection when it cannot reach it.
    stopService();
    const auto failure = failureOf(lf().completeProject(ws, made.id));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), kNeedsConnection);
    // Other operations of a workspace not served locally keep the connection message.
    const auto read = failureOf(lf().getTags(ws));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message(), NetworkException::kConnectionMessage);
}

TEST_F(LocalFirstApiTest, ACallStillWaitingWhenTheSessionEndsFailsWithoutTouchingIt)
{
    download();
    dev::Reply late = dev::Reply::json(200, model.record(website).dump());
    late.delayBeforeHead = 200ms;
    service->fault("PUT /workspaces/{w}/projects/{id}", 1, late);
    auto call = lf().updateProject(ws, websiteId(), std::nullopt, std::nullopt, QStringLiteral("Renamed"), {});
    await(session->close());
    session.reset();
    EXPECT_THROW(await(std::move(call)), std::runtime_error);
}

} // namespace
} // namespace corvane::test
