/*
 * Checks that each WorkspaceApi operation reached through a WorkspaceScope built on the session's
 * local-first api leaves as the signed-in client's request. Every request must match a service
 * route under /api/, carry the client's bearer token and name the dev service's loopback host and
 * port. The workspace is first marked unsupported for sync, so the operations go to the service.
 * The table of named calls runs one by one, clearing the request log before each, and ApiException
 * answers are swallowed because only the outgoing requests are judged.
 */
#include "session_fixture.h"

#include "api/api_exception.h"
#include "api/workspace_api.h"
#include "platform/preferences.h"
#include "state/workspace_scope.h"

#include <functional>

namespace corvane::test {
namespace {

// Whatever a call answers, only the requests it sent matter here.
template <typename T> void settle(QCoro::Task<T> task)
{
    // Only ApiException is swallowed; any other exception still fails the test.
    try {
        await(std::move(task));
    } catch (const ApiException &) {
    }
}

class WorkspaceApiTest : public SessionTest {
protected:
    WorkspaceApiTest() { openSession(); }
};

// The workspace state only ever holds the interface; whichever object stands
// behind it, each operation must leave as the signed-in client's request: its
// bearer token, its service address.
TEST_F(WorkspaceApiTest, EveryOperationThroughTheScopeCarriesTheSessionsTokenAndAddress)
{
    // A workspace without sync support is served online throughout.
    service->fault(kChanges, 1, dev::Reply::json(404, R"({"message":"Not found"})"));
    // The 404 on the changes route makes this first sync mark the workspace unsupported.
    await(engine().start(false));
    await(engine().syncNow());
    ASSERT_TRUE(engine().unsupported());

    const std::int64_t project = serverIdOf(website);
    const std::int64_t task = serverIdOf(model.addTask(website, "Design"));
    const std::int64_t tag = serverIdOf(model.addTag(ws, "Urgent"));
    // A fixed start with an end one hour later gives a complete entry for both create and update.
    const Instant start = Instant::fromMs(1'700'000'000'000);
    const TimeEntryFields fields =
        TimeEntryFields{}.withStartedAt(start).withEndedAt(start.addSecs(3600)).withProjectId(project);

    Workspace workspace;
    workspace.id = ws;
    workspace.name = QStringLiteral("Studio");
    WorkspaceScope scope(&session->api(), nullptr, workspace, std::make_shared<MemoryPreferences>());
    WorkspaceApi &through = *scope.api();

    struct Case {
        const char *name;
        std::function<void()> call;
    };
    // Deletions come last so the project, task and tag stay in place for the earlier cases. Entry
    // id 1 need not exist, since only the request sent is checked.
    const std::vector<Case> cases = {
        {"getProjects", [&] { settle(through.getProjects(ws)); }},
        {"createProject",
         [&] { settle(through.createProject(ws, std::nullopt, std::nullopt, QStringLiteral("New"), {})); }},
        {"updateProject",
         [&] { settle(through.updateProject(ws, project, std::nullopt, std::nullopt, QStringLiteral("Site"), {})); }},
        {"completeProject", [&] { settle(through.completeProject(ws, project)); }},
        {"reopenProject", [&] { settle(through.reopenProject(ws, project)); }},
        {"getTasks", [&] { settle(through.getTasks(ws, project)); }},
        {"createTask", [&] { settle(through.createTask(ws, project, QStringLiteral("Build"))); }},
        {"updateTask", [&] { settle(through.updateTask(ws, task, true)); }},
        {"getTicketKeys", [&] { settle(through.getTicketKeys(ws, project)); }},
        {"createTasksFromTicketKeys", [&] { settle(through.createTasksFromTicketKeys(ws, project)); }},
        {"getTags", [&] { settle(through.getTags(ws)); }},
        {"createTag", [&] { settle(through.createTag(ws, std::nullopt, QStringLiteral("Later"))); }},
        {"updateTag", [&] { settle(through.updateTag(ws, tag, QStringLiteral("#FF0000"), QStringLiteral("Now"))); }},
        {"getTimeEntries", [&] { settle(through.getTimeEntries(ws)); }},
        {"createTimeEntry", [&] { settle(through.createTimeEntry(ws, fields)); }},
        {"updateTimeEntry", [&] { settle(through.updateTimeEntry(ws, 1, fields)); }},
        {"deleteTimeEntry", [&] { settle(through.deleteTimeEntry(ws, 1)); }},
        {"startTimer", [&] { settle(through.startTimer(ws, std::nullopt, project, {}, std::nullopt)); }},
        {"getCurrentTimer", [&] { settle(through.getCurrentTimer(ws)); }},
        {"updateRunningTimer", [&] { settle(through.updateRunningTimer(ws, 1, QStringLiteral("Later"))); }},
        {"stopTimer", [&] { settle(through.stopTimer(ws, 1)); }},
        {"getReport",
         [&] {
             settle(through.getReport(ws, WallClock::fromFields(2023, 11, 1), project, tag, task,
                                      WallClock::fromFields(2023, 11, 30)));
         }},
        {"deleteTask", [&] { settle(through.deleteTask(ws, task)); }},
        {"deleteTag", [&] { settle(through.deleteTag(ws, tag)); }},
        {"deleteProject", [&] { settle(through.deleteProject(ws, project)); }},
    };

    // The signed-in client's own token; the scope's api holds none of its own.
    ASSERT_TRUE(api->token());
    const std::string bearer = "Bearer " + api->token()->toStdString();
    // The Host header must name the loopback address and the fixture's port.
    const std::string host = "127.0.0.1:" + std::to_string(port);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRequests();
        c.call();
        const auto requests = service->requests();
        // A call answered from the local store would send nothing and fail here.
        ASSERT_FALSE(requests.empty()) << "nothing reached the service";
        for (const auto &request : requests) {
            SCOPED_TRACE(request.method + " " + request.path);
            EXPECT_FALSE(request.route.empty()) << "not a route of the service";
            // rfind from position 0 checks that the path begins with /api/.
            EXPECT_EQ(request.path.rfind("/api/", 0), 0u);
            EXPECT_EQ(request.header("Host"), host);
            EXPECT_EQ(request.header("Authorization"), bearer);
        }
    }
    // The scope is disposed before the fixture closes the session.
    scope.dispose();
}

} // namespace
} // namespace corvane::test
