// Every service operation over real HTTP: the request it sends (method, path,
// query, headers, body text in key order) and how it reads the answer.

#include "api_fixture.h"

#include <QStringList>

#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace corvane::test {
namespace {

// Dereferences the parse result unchecked, so every text given must be a valid ISO instant.
Instant at(const char *text)
{
    return *parseIsoInstant(std::string_view(text));
}

std::string text(const QString &value)
{
    return value.toStdString();
}

// Writes records' ids as "[5,6]". out is longer than "[" only once an id is in it, so a comma goes
// before every id but the first, and an empty vector gives "[]".
template <typename T> std::string ids(const std::vector<T> &records)
{
    std::string out = "[";
    for (const auto &record : records)
        out += (out.size() > 1 ? "," : "") + std::to_string(record.id);
    return out + "]";
}

// Uses "-" for an absent description or task. kEntryJson gives "entry 21 Work task Design tags
// [5]".
std::string describe(const TimeEntry &entry)
{
    return "entry " + std::to_string(entry.id) + " " + text(entry.description.value_or("-")) + " task " +
           (entry.task ? text(entry.task->name) : "-") + " tags " + ids(entry.tags);
}

// One operation: the route pattern the service answers on and later logs, the reply it gives, and
// a coroutine that calls the client and sums up what it read as a string. The remaining fields are
// the request the service must have seen and the summary expected.
struct OperationCase {
    const char *name;
    const char *route;
    dev::Reply answer;
    // A plain function pointer, which the table's captureless lambdas convert to.
    QCoro::Task<std::string> (*run)(ApiClient *api);
    const char *method;
    const char *path;
    // The query text after "?"; none when the address has no "?" at all.
    const char *rawQuery;
    // The query as the service decodes it, in order.
    std::vector<std::pair<std::string, std::string>> query;
    // The body text; empty for no body.
    std::string body;
    // The summary the run coroutine must return.
    std::string result;
};

dev::Reply ok(std::string body)
{
    return dev::Reply::json(200, std::move(body));
}

// One case to a few lines reads as a table.
// clang-format off
std::vector<OperationCase> operationCases()
{
    using Api = ApiClient;
    // kEntryJson wrapped as a one-element list, for the listing cases.
    const std::string entryList = "[" + kEntryJson + "]";
    // Rows reuse workspace 7, project 3, task 11, tag 5 and entry 21. Expected bodies are compared
    // as exact text, so key order, null versus absent keys and number formatting all matter. For
    // example, a daily rate of 500 over 7.5 hours is sent as hourly_rate 66.67, that is 500 / 7.5
    // = 66.666… rounded to two places.
    return {
        {"login", "POST /login",
         ok(R"({"token":"9|abc","user":)" + kUserJson + R"(,"workspaces":[)" + kWorkspaceJson + "]}"),
         [](Api *api) -> QCoro::Task<std::string> {
             // A password with a double quote checks that it is escaped as \" in the body.
             LoginResult result = co_await api->login(QString::fromUtf8("ann@example.com"), QString::fromUtf8("pa\"ss"));
             co_return text(result.token) + " " + text(result.user.name) + " " + result.user.timeFormat.toStdString() +
                 " " + ids(result.workspaces);
         },
         "POST", "/api/login", nullptr, {},
         R"({"email":"ann@example.com","password":"pa\"ss","device_name":"Corvane for Windows"})",
         "9|abc Ann 12h [7]"},
        {"logout", "POST /logout", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             co_await api->logout();
             co_return "done";
         },
         "POST", "/api/logout", nullptr, {}, "", "done"},
        {"revokeToken", "POST /tokens/revoke", ok(R"({"revoked":true})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // The hash is passed first and the id second, yet the body puts token_id before
             // token_hash.
             co_await api->revokeToken(QString::fromUtf8("ab12"), 42);
             co_return "done";
         },
         "POST", "/api/tokens/revoke", nullptr, {}, R"({"token_id":42,"token_hash":"ab12"})", "done"},
        {"getUser", "GET /user", ok(kUserJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // kUserJson has no timezone, so the "Europe/London" expected is what the client reads
             // when the answer lacks one.
             User user = co_await api->getUser();
             co_return std::to_string(user.id) + " " + text(user.email) + " " + text(user.timezone);
         },
         "GET", "/api/user", nullptr, {}, "", "1 ann@example.com Europe/London"},
        {"getWorkspaces", "GET /workspaces", ok("[" + kWorkspaceJson + "]"),
         [](Api *api) -> QCoro::Task<std::string> {
             auto workspaces = co_await api->getWorkspaces();
             co_return ids(workspaces) + " " + text(workspaces.at(0).currency);
         },
         "GET", "/api/workspaces", nullptr, {}, "", "[7] GBP"},
        {"getProjects", "GET /workspaces/{w}/projects", ok("[" + kProjectJson + "]"),
         [](Api *api) -> QCoro::Task<std::string> {
             auto projects = co_await api->getProjects(7);
             co_return ids(projects) + " " + text(projects.at(0).client.value_or("-"));
         },
         "GET", "/api/workspaces/7/projects", nullptr, {}, "", "[3] Acme"},
        {"createProject with colour", "POST /workspaces/{w}/projects", ok(kProjectJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // Daily billing: the body carries day_rate 500.0, hours_per_day 7.5 and the derived
             // hourly_rate 66.67.
             const ProjectRate rate{BillingType::daily, 500, 7.5, std::nullopt};
             // The client is given as nullopt and goes out as an explicit null, while the colour
             // given is sent last.
             Project project = co_await api->createProject(7, std::nullopt, QString::fromUtf8("#ff0000"),
                                                           QString::fromUtf8("Website"), rate);
             co_return std::to_string(project.id) + " " + text(project.name);
         },
         "POST", "/api/workspaces/7/projects", nullptr, {},
         R"({"name":"Website","client":null,"billing_type":"daily","hourly_rate":66.67,"day_rate":500.0,)"
         R"("hours_per_day":7.5,"color":"#ff0000"})",
         "3 Website"},
        {"updateProject without colour", "PUT /workspaces/{w}/projects/{id}", ok(kProjectJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // Fixed billing sends hourly_rate 0.0, fixed_fee 900.0 and estimated_hours null. The
             // 7.5 hours per day is not sent.
             const ProjectRate rate{BillingType::fixed, 900, 7.5, std::nullopt};
             // Here the colour is nullopt, and the body has no color key at all.
             Project project = co_await api->updateProject(7, 3, QString::fromUtf8("Acme"), std::nullopt,
                                                           QString::fromUtf8("Website"), rate);
             co_return std::to_string(project.id);
         },
         "PUT", "/api/workspaces/7/projects/3", nullptr, {},
         R"({"name":"Website","client":"Acme","billing_type":"fixed","hourly_rate":0.0,"fixed_fee":900.0,)"
         R"("estimated_hours":null})",
         "3"},
        {"deleteProject", "DELETE /workspaces/{w}/projects/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             // A 204 with no body completes the call without anything to read.
             co_await api->deleteProject(7, 3);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/projects/3", nullptr, {}, "", "done"},
        {"completeProject", "POST /workspaces/{w}/projects/{id}/complete",
         ok(R"({"id":3,"workspace_id":7,"name":"Website","color":"#ff0000","hourly_rate":0,"status":"completed",)"
            R"("completed_at":"2024-03-05T10:00:00Z"})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // The answer has status "completed" and a completed_at time, and the project must
             // read as completed.
             Project project = co_await api->completeProject(7, 3);
             co_return project.isCompleted ? "completed" : "open";
         },
         "POST", "/api/workspaces/7/projects/3/complete", nullptr, {}, "", "completed"},
        {"reopenProject", "POST /workspaces/{w}/projects/{id}/reopen", ok(kProjectJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // kProjectJson has status "active", which must read as open.
             Project project = co_await api->reopenProject(7, 3);
             co_return project.isCompleted ? "completed" : "open";
         },
         "POST", "/api/workspaces/7/projects/3/reopen", nullptr, {}, "", "open"},
        {"getTasks", "GET /workspaces/{w}/projects/{id}/tasks", ok("[" + kTaskJson + "]"),
         [](Api *api) -> QCoro::Task<std::string> {
             // kTaskJson has status "done", so isDone is true.
             auto tasks = co_await api->getTasks(7, 3);
             co_return ids(tasks) + (tasks.at(0).isDone ? " done" : " active");
         },
         "GET", "/api/workspaces/7/projects/3/tasks", nullptr, {}, "", "[11] done"},
        {"createTask", "POST /workspaces/{w}/projects/{id}/tasks", ok(kTaskJson),
         [](Api *api) -> QCoro::Task<std::string> {
             Task task = co_await api->createTask(7, 3, QString::fromUtf8("Design"));
             co_return std::to_string(task.id) + " " + std::to_string(task.entryCount);
         },
         "POST", "/api/workspaces/7/projects/3/tasks", nullptr, {}, R"({"name":"Design"})", "11 2"},
        {"updateTask with isDone false only", "PATCH /workspaces/{w}/tasks/{id}", ok(kTaskJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // Only the done flag is given: the body holds just "status":"active".
             Task task = co_await api->updateTask(7, 11, false);
             co_return std::to_string(task.id);
         },
         "PATCH", "/api/workspaces/7/tasks/11", nullptr, {}, R"({"status":"active"})", "11"},
        {"updateTask with a name and done", "PATCH /workspaces/{w}/tasks/{id}", ok(kTaskJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // With a name as well, name comes before status in the body.
             Task task = co_await api->updateTask(7, 11, true, QString::fromUtf8("Build"));
             co_return std::to_string(task.id);
         },
         "PATCH", "/api/workspaces/7/tasks/11", nullptr, {}, R"({"name":"Build","status":"done"})", "11"},
        {"updateTask with neither", "PATCH /workspaces/{w}/tasks/{id}", ok(kTaskJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // With neither, the body is still sent, as "{}".
             Task task = co_await api->updateTask(7, 11);
             co_return std::to_string(task.id);
         },
         "PATCH", "/api/workspaces/7/tasks/11", nullptr, {}, "{}", "11"},
        {"deleteTask moving entries to no task", "DELETE /workspaces/{w}/tasks/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             // Moving entries with no target task sends move_entries_to_task_id as an explicit
             // null.
             co_await api->deleteTask(7, 11, true, std::nullopt);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/tasks/11", nullptr, {}, R"({"move_entries_to_task_id":null})", "done"},
        {"deleteTask moving entries to a task", "DELETE /workspaces/{w}/tasks/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             co_await api->deleteTask(7, 11, true, 12);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/tasks/11", nullptr, {}, R"({"move_entries_to_task_id":12})", "done"},
        {"deleteTask without moving", "DELETE /workspaces/{w}/tasks/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             // Without moving, no body is sent even though a target task id of 12 is given.
             co_await api->deleteTask(7, 11, false, 12);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/tasks/11", nullptr, {}, "", "done"},
        {"getTicketKeys", "GET /workspaces/{w}/projects/{id}/ticket-keys",
         ok(R"([{"key":"WEB-2","entry_count":4},{"key":"WEB-1","entry_count":1}])"),
         [](Api *api) -> QCoro::Task<std::string> {
             // Keys keep the order of the answer, not sorted.
             auto keys = co_await api->getTicketKeys(7, 3);
             std::string out;
             for (const auto &key : keys)
                 out += text(key.key) + "=" + std::to_string(key.entryCount) + " ";
             co_return out;
         },
         "GET", "/api/workspaces/7/projects/3/ticket-keys", nullptr, {}, "", "WEB-2=4 WEB-1=1 "},
        {"createTasksFromTicketKeys", "POST /workspaces/{w}/projects/{id}/tasks/from-ticket-keys",
         ok(R"({"tasks_created":2,"entries_linked":5})"),
         [](Api *api) -> QCoro::Task<std::string> {
             TicketTaskResult result = co_await api->createTasksFromTicketKeys(7, 3);
             co_return std::to_string(result.tasksCreated) + " " + std::to_string(result.entriesLinked);
         },
         "POST", "/api/workspaces/7/projects/3/tasks/from-ticket-keys", nullptr, {}, "", "2 5"},
        {"getTags", "GET /workspaces/{w}/tags", ok("[" + kTagJson + "]"),
         [](Api *api) -> QCoro::Task<std::string> {
             auto tags = co_await api->getTags(7);
             co_return ids(tags);
         },
         "GET", "/api/workspaces/7/tags", nullptr, {}, "", "[5]"},
        {"getTags with no content", "GET /workspaces/{w}/tags", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             // A 204 on a listing reads as an empty list, not as an error.
             auto tags = co_await api->getTags(7);
             co_return ids(tags);
         },
         "GET", "/api/workspaces/7/tags", nullptr, {}, "", "[]"},
        {"createTag without colour", "POST /workspaces/{w}/tags", ok(kTagJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // Without a colour the body has no color key, and the colour comes from the answer.
             Tag tag = co_await api->createTag(7, std::nullopt, QString::fromUtf8("urgent"));
             co_return text(tag.color);
         },
         "POST", "/api/workspaces/7/tags", nullptr, {}, R"({"name":"urgent"})", "#00ff00"},
        {"createTag with colour", "POST /workspaces/{w}/tags", ok(kTagJson),
         [](Api *api) -> QCoro::Task<std::string> {
             Tag tag = co_await api->createTag(7, QString::fromUtf8("#00ff00"), QString::fromUtf8("urgent"));
             co_return text(tag.name);
         },
         "POST", "/api/workspaces/7/tags", nullptr, {}, R"({"name":"urgent","color":"#00ff00"})", "urgent"},
        {"updateTag", "PUT /workspaces/{w}/tags/{id}", ok(kTagJson),
         [](Api *api) -> QCoro::Task<std::string> {
             Tag tag = co_await api->updateTag(7, 5, QString::fromUtf8("#00ff00"), QString::fromUtf8("urgent"));
             co_return std::to_string(tag.id);
         },
         "PUT", "/api/workspaces/7/tags/5", nullptr, {}, R"({"name":"urgent","color":"#00ff00"})", "5"},
        {"deleteTag", "DELETE /workspaces/{w}/tags/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             co_await api->deleteTag(7, 5);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/tags/5", nullptr, {}, "", "done"},
        {"getTimeEntries without a range", "GET /workspaces/{w}/time-entries", ok(entryList),
         [](Api *api) -> QCoro::Task<std::string> {
             // Without a range the address has no "?" at all.
             auto entries = co_await api->getTimeEntries(7);
             co_return describe(entries.at(0));
         },
         "GET", "/api/workspaces/7/time-entries", nullptr, {}, "", "entry 21 Work task Design tags [5]"},
        {"getTimeEntries with a range", "GET /workspaces/{w}/time-entries", ok("[]"),
         [](Api *api) -> QCoro::Task<std::string> {
             // The .5 second becomes .500, since milliseconds are always three digits. Colons go
             // out as %3A in the raw query, while the decoded query keeps them.
             auto entries = co_await api->getTimeEntries(7, at("2024-03-03T13:30:00Z"), at("2024-03-10T13:30:00.5Z"));
             co_return ids(entries);
         },
         "GET", "/api/workspaces/7/time-entries",
         "from=2024-03-03T13%3A30%3A00.000Z&to=2024-03-10T13%3A30%3A00.500Z",
         {{"from", "2024-03-03T13:30:00.000Z"}, {"to", "2024-03-10T13:30:00.500Z"}}, "", "[]"},
        {"getTimeEntries with only to", "GET /workspaces/{w}/time-entries", ok("[]"),
         [](Api *api) -> QCoro::Task<std::string> {
             // Only the given end of the range goes into the query.
             auto entries = co_await api->getTimeEntries(7, std::nullopt, at("2024-03-10T00:00:00Z"));
             co_return ids(entries);
         },
         "GET", "/api/workspaces/7/time-entries", "to=2024-03-10T00%3A00%3A00.000Z",
         {{"to", "2024-03-10T00:00:00.000Z"}}, "", "[]"},
        {"createTimeEntry without an overlap choice", "POST /workspaces/{w}/time-entries", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // An empty tag vector still sends "tag_ids":[]. Task and description go out as null,
             // and there is no overlap key when no overlap choice is made.
             std::vector<std::int64_t> tags;
             const TimeEntryFields fields = TimeEntryFields{}
                                                  .withStartedAt(at("2024-03-04T09:00:00Z"))
                                                  .withEndedAt(at("2024-03-04T10:00:00Z"))
                                                  .withProjectId(3)
                                                  .withTagIds(tags);
             TimeEntry entry = co_await api->createTimeEntry(7, fields);
             co_return describe(entry);
         },
         "POST", "/api/workspaces/7/time-entries", nullptr, {},
         R"({"project_id":3,"task_id":null,"tag_ids":[],"description":null,)"
         R"("started_at":"2024-03-04T09:00:00.000Z","ended_at":"2024-03-04T10:00:00.000Z"})",
         "entry 21 Work task Design tags [5]"},
        {"createTimeEntry allowing overlaps", "POST /workspaces/{w}/time-entries", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             std::vector<std::int64_t> tags{5, 6};
             const TimeEntryFields fields = TimeEntryFields{}
                                                  .withDescription(QString::fromUtf8("Café ☕"))
                                                  .withStartedAt(at("2024-03-04T09:00:00Z"))
                                                  .withEndedAt(at("2024-03-04T10:00:00Z"))
                                                  .withProjectId(3)
                                                  .withTaskId(11)
                                                  .withTagIds(tags)
                                                  .withOverlap(OverlapCheck::allow);
             TimeEntry entry = co_await api->createTimeEntry(7, fields);
             co_return std::to_string(entry.id);
         },
         "POST", "/api/workspaces/7/time-entries", nullptr, {},
         R"({"project_id":3,"task_id":11,"tag_ids":[5,6],"description":"Café ☕",)"
         R"("started_at":"2024-03-04T09:00:00.000Z","ended_at":"2024-03-04T10:00:00.000Z","overlap":"allow"})",
         "21"},
        {"updateTimeEntry rejecting overlaps", "PUT /workspaces/{w}/time-entries/{id}", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             std::vector<std::int64_t> tags{5};
             const TimeEntryFields fields = TimeEntryFields{}
                                                  .withDescription(QString::fromUtf8("Work"))
                                                  .withStartedAt(at("2024-03-04T09:00:00Z"))
                                                  .withEndedAt(at("2024-03-04T10:00:00Z"))
                                                  .withProjectId(3)
                                                  .withTagIds(tags)
                                                  .withOverlap(OverlapCheck::reject);
             TimeEntry entry = co_await api->updateTimeEntry(7, 21, fields);
             co_return std::to_string(entry.id);
         },
         "PUT", "/api/workspaces/7/time-entries/21", nullptr, {},
         R"({"project_id":3,"task_id":null,"tag_ids":[5],"description":"Work",)"
         R"("started_at":"2024-03-04T09:00:00.000Z","ended_at":"2024-03-04T10:00:00.000Z","overlap":"reject"})",
         "21"},
        {"deleteTimeEntry", "DELETE /workspaces/{w}/time-entries/{id}", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             co_await api->deleteTimeEntry(7, 21);
             co_return "done";
         },
         "DELETE", "/api/workspaces/7/time-entries/21", nullptr, {}, "", "done"},
        {"getCurrentTimer with none running", "GET /workspaces/{w}/timer/current", dev::Reply::empty(204),
         [](Api *api) -> QCoro::Task<std::string> {
             // A 204 here means no timer is running and reads as nullopt.
             auto entry = co_await api->getCurrentTimer(7);
             co_return entry ? describe(*entry) : "none";
         },
         "GET", "/api/workspaces/7/timer/current", nullptr, {}, "", "none"},
        {"getCurrentTimer with one running", "GET /workspaces/{w}/timer/current",
         ok(R"({"id":22,"workspace_id":7,"project_id":3,"project":)" + kProjectJson +
            R"(,"user_id":1,"started_at":"2024-03-04T09:00:00Z","ended_at":null,"is_running":true,"task":null})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // The answer's null ended_at reads as running. Its absent description and tags, and
             // null task, show as "-", "-" and "[]".
             auto entry = co_await api->getCurrentTimer(7);
             co_return entry ? describe(*entry) + (entry->endedAt ? " ended" : " running") : "none";
         },
         "GET", "/api/workspaces/7/timer/current", nullptr, {}, "", "entry 22 - task - tags [] running"},
        {"startTimer", "POST /workspaces/{w}/timer/start", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             std::vector<std::int64_t> tags{5};
             // The description is nullopt and is sent as null, while project, task and tags are
             // sent as given.
             TimeEntry entry = co_await api->startTimer(7, std::nullopt, 3, tags, 11);
             co_return std::to_string(entry.id);
         },
         "POST", "/api/workspaces/7/timer/start", nullptr, {},
         R"({"project_id":3,"task_id":11,"tag_ids":[5],"description":null})", "21"},
        {"stopTimer", "POST /workspaces/{w}/timer/{id}/stop", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             TimeEntry entry = co_await api->stopTimer(7, 21);
             co_return std::to_string(entry.id);
         },
         "POST", "/api/workspaces/7/timer/21/stop", nullptr, {}, "", "21"},
        {"updateRunningTimer with the defaults", "PATCH /workspaces/{w}/timer/{id}", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // With only a description given, the body holds only description.
             TimeEntry entry = co_await api->updateRunningTimer(7, 21, QString::fromUtf8("Notes"));
             co_return std::to_string(entry.id);
         },
         "PATCH", "/api/workspaces/7/timer/21", nullptr, {}, R"({"description":"Notes"})", "21"},
        {"updateRunningTimer clearing the task", "PATCH /workspaces/{w}/timer/{id}", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             std::vector<std::int64_t> tags{5};
             // With the sixth argument false, the given description "ignored" is left out. With
             // the seventh true, the nullopt task goes out as null.
             TimeEntry entry = co_await api->updateRunningTimer(7, 21, QString::fromUtf8("ignored"), tags,
                                                                std::nullopt, false, true);
             co_return std::to_string(entry.id);
         },
         "PATCH", "/api/workspaces/7/timer/21", nullptr, {}, R"({"task_id":null,"tag_ids":[5]})", "21"},
        {"updateRunningTimer clearing the description", "PATCH /workspaces/{w}/timer/{id}", ok(kEntryJson),
         [](Api *api) -> QCoro::Task<std::string> {
             // With the sixth argument true, the nullopt description goes out as null. The nullopt
             // tags send no tag_ids.
             TimeEntry entry = co_await api->updateRunningTimer(7, 21, std::nullopt, std::nullopt, 11, true, true);
             co_return std::to_string(entry.id);
         },
         "PATCH", "/api/workspaces/7/timer/21", nullptr, {}, R"({"description":null,"task_id":11})", "21"},
        {"getReport with a project and a tag", "GET /workspaces/{w}/reports",
         ok(R"({"projectRows":[],"entryRows":[],"from":"2024-03-05","to":"2024-03-11","totals":{"billable":120}})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // Both ends become dates only, so the 23:59 end still reads 2024-03-11. The query
             // order is from, to, project_id, tag_id, and the nullopt task is left out. billable
             // is read from totals.billable.
             Report report = co_await api->getReport(7, WallClock::fromFields(2024, 3, 5), 3, 5, std::nullopt,
                                                     WallClock::fromFields(2024, 3, 11, 23, 59));
             co_return "billable " + std::to_string(int(report.billable.value_or(-1)));
         },
         "GET", "/api/workspaces/7/reports", "from=2024-03-05&to=2024-03-11&project_id=3&tag_id=5",
         {{"from", "2024-03-05"}, {"to", "2024-03-11"}, {"project_id", "3"}, {"tag_id", "5"}}, "", "billable 120"},
        {"getReport with only a task", "GET /workspaces/{w}/reports",
         ok(R"({"projectRows":[],"entryRows":[],"from":"2024-03-05","to":"2024-03-11"})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // With only a task, the query is just task_id=11. An answer without totals leaves
             // billable empty.
             Report report = co_await api->getReport(7, std::nullopt, std::nullopt, std::nullopt, 11, std::nullopt);
             co_return report.billable ? "billable" : "no totals";
         },
         "GET", "/api/workspaces/7/reports", "task_id=11", {{"task_id", "11"}}, "", "no totals"},
        {"syncChanges with since and after", "GET /workspaces/{w}/sync/changes",
         ok(R"({"server_time":"2024-03-05T10:00:00Z","next_after":41,"projects":[]})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // The since value goes first in the query although its argument comes second. Its "+"
             // and ":" go out as %2B and %3A. dump() must return the answer's text with its key
             // order intact.
             auto page = co_await api->syncChanges(7, 40, QString::fromUtf8("2024-03-05T10:00:00.000+01:00"));
             co_return page.dump();
         },
         "GET", "/api/workspaces/7/sync/changes", "since=2024-03-05T10%3A00%3A00.000%2B01%3A00&after=40",
         {{"since", "2024-03-05T10:00:00.000+01:00"}, {"after", "40"}}, "",
         R"({"server_time":"2024-03-05T10:00:00Z","next_after":41,"projects":[]})"},
        {"syncChanges on a full pull", "GET /workspaces/{w}/sync/changes", ok(R"({"next_after":null})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // A full pull sends no query at all.
             auto page = co_await api->syncChanges(7);
             co_return page.dump();
         },
         "GET", "/api/workspaces/7/sync/changes", nullptr, {}, "", R"({"next_after":null})"},
        {"syncPush", "POST /workspaces/{w}/sync/push", ok(R"({"results":[{"uuid":"u1","status":"applied"}]})"),
         [](Api *api) -> QCoro::Task<std::string> {
             // ordered_json keeps insertion order, so the pushed change keeps uuid, type, action
             // in the body.
             nlohmann::ordered_json change = {{"uuid", "u1"}, {"type", "tag"}, {"action", "create"}};
             nlohmann::ordered_json changes = nlohmann::ordered_json::array();
             changes.push_back(change);
             auto answer = co_await api->syncPush(7, changes);
             co_return answer.dump();
         },
         "POST", "/api/workspaces/7/sync/push", nullptr, {},
         R"({"changes":[{"uuid":"u1","type":"tag","action":"create"}]})",
         R"({"results":[{"uuid":"u1","status":"applied"}]})"},
    };
}
// clang-format on

using ApiOperations = ServiceTest;

TEST_F(ApiOperations, EachOperationSendsItsRequestAndReadsItsAnswer)
{
    // Replaces the fixture's client with one at ten times its limits, 3 s each. The new client
    // needs the token set again.
    api = makeClient(kShortLimit * 10, kShortLimit * 10);
    api->setToken(QStringLiteral("7|secret"));

    // An answer of more than 64 KiB is read on a worker thread: each case with
    // a body runs again padded past that, and must read the same.
    std::vector<std::pair<OperationCase, std::size_t>> runs;
    for (const OperationCase &c : operationCases()) {
        runs.emplace_back(c, 0);
        // Only answers with a body are run a second time padded.
        if (!c.answer.body.empty())
            runs.emplace_back(c, 100 * 1024);
    }
    std::set<std::string> routesSeen;
    for (const auto &[c, padding] : runs) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(padding ? "padded" : "as sent");
        service.reset();
        // The table's reply is copied so that padding can be set per run.
        dev::Reply answer = c.answer;
        answer.padding = padding;
        service.respond(c.route, answer);

        std::string result;
        // A thrown error is recorded as a failure, and the request checks for that run are
        // skipped.
        try {
            result = await(c.run(api.get()));
        } catch (const ApiException &e) {
            ADD_FAILURE() << "ApiException " << e.toString().toStdString();
            continue;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "exception " << e.what();
            continue;
        }
        EXPECT_EQ(result, c.result);

        const auto log = service.requests();
        // Exactly one request per run, so no operation may retry or send a second call.
        ASSERT_EQ(log.size(), 1u);
        const dev::LoggedRequest &r = log.front();
        routesSeen.insert(r.route);
        EXPECT_EQ(r.route, c.route);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        // hasQuery tells an address with an empty query after "?" apart from one with no "?" at
        // all.
        EXPECT_EQ(r.hasQuery, c.rawQuery != nullptr);
        EXPECT_EQ(r.rawQuery, c.rawQuery ? c.rawQuery : "");
        EXPECT_EQ(r.query, c.query);
        EXPECT_EQ(r.body, c.body);
        // Every request carries these, including GETs and DELETEs that send no body, and never a
        // cookie.
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Authorization"), "Bearer 7|secret");
        EXPECT_EQ(r.header("Cookie"), std::nullopt);
    }
    // Every endpoint of the service is covered by the table.
    const auto all = service.routes();
    // Equal sets mean every route the service offers was hit by some row, and no row reached a
    // route outside them.
    EXPECT_EQ(routesSeen, std::set<std::string>(all.begin(), all.end()));
}

} // namespace
} // namespace corvane::test
