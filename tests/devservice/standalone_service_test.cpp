// The standalone corvane-devservice, started as scripts/run starts it (the
// demo account and its demo data), answers every operation of the client:
// each row of the table calls one route through the client's own ApiClient,
// so the client's readers accept every answer, and no row may fail (least of
// all with 501). The report rows check the figures of a known week of
// entries on projects billed each way, made through the same client.

#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

using Json = nlohmann::ordered_json;

// The password is handed to the service on its command line in SetUp and used again by every login
// row, so the two uses must stay the same value.
constexpr const char *kEmail = "demo@corvane.test";
constexpr const char *kPassword = "standalone-pass";

// The optional from parseIsoInstant is dereferenced unchecked, so only well-formed ISO literals
// such as "2024-03-05T09:00:00Z" may be passed here.
Instant at(const char *iso)
{
    return *parseIsoInstant(std::string_view(iso));
}

// The optional is returned as it stands: getReport takes it directly, while the report checks
// dereference it to compare against the report's wall dates.
std::optional<WallClock> day(int year, int month, int dayOfMonth)
{
    return WallClock::fromDate(QDate(year, month, dayOfMonth));
}

// The defaults give a 7.5-hour day and no estimate. For example, rate(BillingType::daily, 600, 8)
// means £600 for an 8-hour day, so 4 hours bill as £300 in the report rows.
ProjectRate rate(BillingType type, double amount, double hoursPerDay = 7.5,
                 std::optional<double> estimatedHours = std::nullopt)
{
    return ProjectRate{type, amount, hoursPerDay, estimatedHours};
}

// The ids the operations make and pass on to later rows.
struct Made {
    // Every id stays zero until the row that makes it has run. Later rows read these ids, so the
    // table's order is what keeps them valid. ws is filled by the sign-in row.
    std::int64_t ws = 0;
    // The demo project whose entries carry ticket numbers.
    std::int64_t website = 0;
    // Made by the project-creation row. admin is renamed to "Admin"; scratch holds the February
    // entry and is completed, reopened and finally deleted.
    std::int64_t hourly = 0, daily = 0, fixed = 0, admin = 0, scratch = 0;
    // Tasks on the hourly project. review is marked done and later deleted, with design named as
    // the task to move its entries to.
    std::int64_t design = 0, review = 0;
    // billing is made without a colour, and the report expects "#03A9F4" for it. spare is renamed
    // and later deleted.
    std::int64_t billing = 0, spare = 0;
    // An entry outside the reported week, edited and deleted.
    std::int64_t temp = 0;
    // The id of the running entry that startTimer returns, used by the edit, current-timer and
    // stop rows.
    std::int64_t timer = 0;
};

struct Operation {
    // The route it reaches, as DevService::routes() names it.
    std::string route;
    // Shown beside the route in the failure trace, so one route tested by several rows can still
    // be told apart.
    const char *what;
    // Failures inside run either throw ApiException or record gtest failures. The loop at the end
    // of the test catches the throws.
    std::function<void()> run;
};

// Each test starts its own service process, reads the base URL from the process's output, and
// points a fresh ApiClient at it.
class StandaloneDevService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CORVANE_DEVSERVICE is a compile-time macro naming the service executable. The address
        // actually used is read back from the process's output below, not taken from these
        // arguments.
        process.start(QStringLiteral(CORVANE_DEVSERVICE), {QStringLiteral("0"), QString::fromLatin1(kPassword)});
        ASSERT_TRUE(process.waitForStarted(10'000)) << process.errorString().toStdString();
        // It prints its address, then the demo account once it listens.
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        // Reading stops once "demo account" appears, after 20 s, or when the process exits. Each
        // waitForReadyRead blocks for at most 1 s, so the 20 s limit is checked at least once a
        // second.
        while (!out.contains("demo account") && waited.elapsed() < 20'000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        // The capture is the first run of non-space characters after "corvane-devservice on ", and
        // it becomes the client's base URL.
        const auto match = QRegularExpression(QStringLiteral("corvane-devservice on (\\S+)")).match(QString(out));
        // Both the marker and the address are required. On failure, stdout and stderr are printed
        // so a crash or a changed banner can be seen.
        ASSERT_TRUE(out.contains("demo account") && match.hasMatch())
            << out.toStdString() << process.readAllStandardError().toStdString();
        api = std::make_unique<ApiClient>(match.captured(1));
    }

    void TearDown() override
    {
        // The client is destroyed first. Sending DeferredDelete events then destroys any objects
        // queued with deleteLater before the service is stopped.
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The service must exit normally with code 0 on terminate, so a crash during shutdown
        // fails the test.
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(20'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // If the project has no row, a non-fatal failure is recorded and a default-constructed static
    // row is returned. The caller's EXPECTs then compare against defaults instead of dereferencing
    // end().
    const ReportProjectRow &row(const Report &report, std::int64_t projectId)
    {
        const auto found = std::find_if(report.projectRows.begin(), report.projectRows.end(),
                                        [&](const ReportProjectRow &r) { return r.projectId == projectId; });
        static const ReportProjectRow none;
        EXPECT_NE(found, report.projectRows.end()) << "no row for project " << projectId;
        return found == report.projectRows.end() ? none : *found;
    }

    // Keeps the report's order, so comparing against a vector checks both which projects are
    // present and their order.
    std::vector<std::int64_t> projectIds(const Report &report)
    {
        std::vector<std::int64_t> ids;
        for (const ReportProjectRow &r : report.projectRows)
            ids.push_back(r.projectId);
        return ids;
    }

    QProcess process;
    // Held by pointer because the URL is known only after the process has printed it, and the
    // client must be gone before the process stops.
    std::unique_ptr<ApiClient> api;
};

TEST_F(StandaloneDevService, AnswersEveryOperationOfTheClient)
{
    Made m;
    ApiClient &c = *api;
    // Every entry gets the same description and OverlapCheck::allow. The created TimeEntry is
    // returned so its id can be kept.
    const auto entry = [&](std::int64_t project, const char *start, const char *end,
                           std::optional<std::int64_t> task = std::nullopt, std::vector<std::int64_t> tags = {}) {
        return await(c.createTimeEntry(m.ws, TimeEntryFields{}
                                                 .withProjectId(project)
                                                 .withStartedAt(at(start))
                                                 .withEndedAt(at(end))
                                                 .withTaskId(task)
                                                 .withTagIds(std::move(tags))
                                                 .withDescription(QStringLiteral("Known week"))
                                                 .withOverlap(OverlapCheck::allow)));
    };
    // The known week, 4 to 10 March 2024 (GMT in London, the demo user's zone).
    const auto week = [&](std::optional<std::int64_t> project, std::optional<std::int64_t> tag,
                          std::optional<std::int64_t> task) {
        // The argument order is workspace, from, project, tag, task, to: the end date comes last,
        // after the three filters.
        return await(c.getReport(m.ws, day(2024, 3, 4), project, tag, task, day(2024, 3, 10)));
    };

    // Rows run strictly in order and share m. Moving one ahead of the row that makes its ids sends
    // zero ids to the service. A route may appear in several rows.
    const std::vector<Operation> operations = {
        {"POST /login", "sign in to the demo account",
         [&] {
             // setToken must follow login, or every later call goes out without the token.
             const LoginResult signedIn = await(c.login(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword)));
             c.setToken(signedIn.token);
             // An ASSERT here leaves only this lambda. The loop's HasFatalFailure check is what
             // stops the remaining rows, which all need m.ws.
             ASSERT_EQ(signedIn.workspaces.size(), 1u);
             m.ws = signedIn.workspaces[0].id;
         }},
        {"GET /user", "the user", [&] { EXPECT_EQ(await(c.getUser()).email, QString::fromLatin1(kEmail)); }},
        {"GET /workspaces", "the workspaces",
         [&] {
             const auto list = await(c.getWorkspaces());
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].role, QStringLiteral("owner"));
         }},
        {"GET /workspaces/{w}/projects", "the demo projects, one billed each way",
         [&] {
             // Counts distinct billing types across the demo projects: four means one project per
             // type. Website's id is kept for the ticket-key rows.
             std::set<BillingType::Value> types;
             for (const Project &p : await(c.getProjects(m.ws))) {
                 types.insert(p.billingType);
                 if (p.name == QStringLiteral("Website"))
                     m.website = p.id;
             }
             EXPECT_EQ(types.size(), 4u);
             EXPECT_NE(m.website, 0);
         }},
        {"POST /workspaces/{w}/projects", "a project billed each way",
         [&] {
             // Each project is checked to come back with the billing type it was made with, and
             // its id is returned into m.
             const auto make = [&](const char *name, ProjectRate terms) {
                 const Project p =
                     await(c.createProject(m.ws, std::nullopt, std::nullopt, QString::fromLatin1(name), terms));
                 EXPECT_EQ(p.billingType, terms.type) << name;
                 return p.id;
             };
             m.hourly = make("Hourly", rate(BillingType::hourly, 45));
             m.daily = make("Daily", rate(BillingType::daily, 600, 8));
             // A £900 fee with a 10-hour estimate. After it is completed, the report counts the
             // fee in fixedPrice.
             m.fixed = make("Fixed", rate(BillingType::fixed, 900, 7.5, 10.0));
             m.admin = make("Office", rate(BillingType::nonBillable, 0));
             m.scratch = make("Scratch", rate(BillingType::hourly, 10));
         }},
        {"PUT /workspaces/{w}/projects/{id}", "rename a project",
         [&] {
             // The arguments are client "Studio", a colour, name "Admin", and non-billable terms.
             // The checks confirm that name and client landed in the right fields.
             const Project p = await(c.updateProject(m.ws, m.admin, QStringLiteral("Studio"), QStringLiteral("#94A3B8"),
                                                     QStringLiteral("Admin"), rate(BillingType::nonBillable, 0)));
             EXPECT_EQ(p.name, QStringLiteral("Admin"));
             EXPECT_EQ(p.client, QStringLiteral("Studio"));
         }},
        {"GET /workspaces/{w}/projects/{id}/tasks", "a new project's tasks",
         [&] { EXPECT_TRUE(await(c.getTasks(m.ws, m.hourly)).empty()); }},
        {"POST /workspaces/{w}/projects/{id}/tasks", "two tasks",
         [&] {
             // Only design keeps entries. review is marked done here and deleted near the end.
             m.design = await(c.createTask(m.ws, m.hourly, QStringLiteral("Design"))).id;
             m.review = await(c.createTask(m.ws, m.hourly, QStringLiteral("Review"))).id;
         }},
        {"PATCH /workspaces/{w}/tasks/{id}", "mark a task done",
         [&] { EXPECT_TRUE(await(c.updateTask(m.ws, m.review, true)).isDone); }},
        {"GET /workspaces/{w}/tags", "the demo tags", [&] { EXPECT_EQ(await(c.getTags(m.ws)).size(), 2u); }},
        {"POST /workspaces/{w}/tags", "two tags",
         [&] {
             // No colour is sent for billing, yet the tag report row expects "#03A9F4", so the
             // service must supply that colour.
             m.billing = await(c.createTag(m.ws, std::nullopt, QStringLiteral("billing"))).id;
             m.spare = await(c.createTag(m.ws, QStringLiteral("#E11D48"), QStringLiteral("spare"))).id;
         }},
        {"PUT /workspaces/{w}/tags/{id}", "rename a tag",
         [&] {
             EXPECT_EQ(await(c.updateTag(m.ws, m.spare, QStringLiteral("#000000"), QStringLiteral("Spare"))).name,
                       QStringLiteral("Spare"));
         }},
        {"POST /workspaces/{w}/time-entries", "the known week's entries",
         [&] {
             // The figures: 1.5 h × £45 = £67.50; 1001 s × £45 / 3600 = £12.5125, shown as £12.51;
             // 4 h of an 8-hour £600 day = £300; 2 h fixed; 30 min non-billable. The February
             // entry lies outside the week.
             entry(m.hourly, "2024-03-05T09:00:00Z", "2024-03-05T10:30:00Z", m.design, {m.billing}); // £67.50
             entry(m.hourly, "2024-03-06T09:00:00Z", "2024-03-06T09:16:41Z"); // 1001 s: £12.5125 → £12.51
             entry(m.daily, "2024-03-06T11:00:00Z", "2024-03-06T15:00:00Z");  // half of an 8-hour £600 day
             entry(m.fixed, "2024-03-07T09:00:00Z", "2024-03-07T11:00:00Z");  // within the £900 fee
             entry(m.admin, "2024-03-07T13:00:00Z", "2024-03-07T13:30:00Z", std::nullopt, {m.billing});
             m.temp = entry(m.scratch, "2024-02-01T09:00:00Z", "2024-02-01T10:00:00Z").id;
         }},
        {"GET /workspaces/{w}/time-entries", "the known week's entries",
         [&] {
             // The window runs from 4 March 00:00 to 11 March 00:00. It holds the five March
             // entries but not the February one, and the timer has not started yet.
             EXPECT_EQ(await(c.getTimeEntries(m.ws, at("2024-03-04T00:00:00Z"), at("2024-03-11T00:00:00Z"))).size(),
                       5u);
         }},
        {"PUT /workspaces/{w}/time-entries/{id}", "edit an entry",
         [&] {
             // No overlap option is given here. Shortening 09:00–10:00 to 09:00–09:30 gives 1800
             // s.
             const TimeEntry edited = await(c.updateTimeEntry(m.ws, m.temp,
                                                              TimeEntryFields{}
                                                                  .withProjectId(m.scratch)
                                                                  .withStartedAt(at("2024-02-01T09:00:00Z"))
                                                                  .withEndedAt(at("2024-02-01T09:30:00Z"))
                                                                  .withDescription(QStringLiteral("Shorter"))));
             EXPECT_EQ(edited.durationSeconds, 1800);
         }},
        {"POST /workspaces/{w}/timer/start", "start the timer",
         [&] { m.timer = await(c.startTimer(m.ws, QStringLiteral("Timer"), m.hourly, {}, std::nullopt)).id; }},
        {"PATCH /workspaces/{w}/timer/{id}", "edit the running timer",
         [&] {
             const TimeEntry running =
                 await(c.updateRunningTimer(m.ws, m.timer, QStringLiteral("Timed"),
                                            std::vector<std::int64_t>{m.billing}, m.design, true, true));
             EXPECT_EQ(running.task->name, QStringLiteral("Design"));
             EXPECT_EQ(running.tags.size(), 1u);
         }},
        {"GET /workspaces/{w}/timer/current", "the running timer",
         [&] {
             // The timer made two rows above must still be the current one, since stopping comes
             // only in the next row.
             const auto current = await(c.getCurrentTimer(m.ws));
             ASSERT_TRUE(current.has_value());
             EXPECT_EQ(current->id, m.timer);
         }},
        {"POST /workspaces/{w}/timer/{id}/stop", "stop the timer",
         [&] { EXPECT_FALSE(await(c.stopTimer(m.ws, m.timer)).isRunning); }},
        {"POST /workspaces/{w}/projects/{id}/complete", "complete the fixed-price project",
         [&] {
             // Both are completed. The fixed one stays completed, which moves its £900 into
             // fixedPrice; scratch is reopened in the next row.
             EXPECT_TRUE(await(c.completeProject(m.ws, m.fixed)).isCompleted);
             EXPECT_TRUE(await(c.completeProject(m.ws, m.scratch)).isCompleted);
         }},
        {"POST /workspaces/{w}/projects/{id}/reopen", "reopen a project",
         [&] { EXPECT_FALSE(await(c.reopenProject(m.ws, m.scratch)).isCompleted); }},
        {"GET /workspaces/{w}/reports", "the known week: time and amounts by each project's terms",
         [&] {
             // Expected totals: billable 67.50 + 12.51 + 300 = 380.01; fixedPrice 900 from the
             // completed fixed project; fixedInProgress 0.
             const Report r = week(std::nullopt, std::nullopt, std::nullopt);
             EXPECT_EQ(r.from.wall, *day(2024, 3, 4));
             EXPECT_EQ(r.to.wall, *day(2024, 3, 10));
             // 67.50 + 12.51 by the hour, 300 by the day; the completed fixed fee; nothing in progress.
             EXPECT_DOUBLE_EQ(r.billable.value_or(-1), 380.01);
             EXPECT_DOUBLE_EQ(r.fixedPrice.value_or(-1), 900);
             EXPECT_DOUBLE_EQ(r.fixedInProgress.value_or(-1), 0);
             // Most time first.
             EXPECT_EQ(projectIds(r), (std::vector<std::int64_t>{m.daily, m.fixed, m.hourly, m.admin}));
             struct Expected {
                 std::int64_t project;
                 BillingType type;
                 std::int64_t seconds;
                 double rate, cost;
             };
             // The daily rate 75 is £600 / 8 h. The hourly cost 80.01 is 67.50 + 12.51. The fixed
             // project shows rate and cost 0, with its fee checked separately below.
             for (const Expected &e : {Expected{m.hourly, BillingType::hourly, 6401, 45, 80.01},
                                       Expected{m.daily, BillingType::daily, 14400, 75, 300},
                                       Expected{m.fixed, BillingType::fixed, 7200, 0, 0},
                                       Expected{m.admin, BillingType::nonBillable, 1800, 0, 0}}) {
                 const ReportProjectRow &p = row(r, e.project);
                 SCOPED_TRACE(p.projectName.toStdString());
                 EXPECT_EQ(p.billingType, e.type);
                 EXPECT_EQ(p.totalSeconds, e.seconds);
                 EXPECT_EQ(p.approxSeconds(), e.seconds);
                 EXPECT_DOUBLE_EQ(p.hourlyRate, e.rate);
                 EXPECT_DOUBLE_EQ(p.totalCost, e.cost);
             }
             EXPECT_EQ(row(r, m.fixed).fixedFee, 900);
             // The effective rate is the £900 fee over the 2 logged hours, £450 an hour.
             EXPECT_EQ(row(r, m.fixed).effectiveHourlyRate, 450);
             ASSERT_EQ(row(r, m.hourly).tasks.size(), 2u);
             // The Design task holds the 5400 s entry. The 1001 s entry has no task, so its name
             // is nullopt.
             EXPECT_EQ(row(r, m.hourly).tasks[0], (ReportTaskRow{QStringLiteral("Design"), 5400}));
             EXPECT_EQ(row(r, m.hourly).tasks[1], (ReportTaskRow{std::nullopt, 1001}));
             ASSERT_EQ(r.entryRows.size(), 5u);
             // Entry rows come in start order here: 5 March 09:00 first, then 6 March 09:00 with
             // its rounded £12.51.
             EXPECT_EQ(r.entryRows[0].date.wall, *day(2024, 3, 5));
             EXPECT_DOUBLE_EQ(r.entryRows[1].cost, 12.51);
             EXPECT_EQ(r.entryRows[1].durationSeconds(), 1001);
             EXPECT_EQ(r.entryRows[0].userName, QStringLiteral("Demo User"));
             ASSERT_EQ(r.tagRows.size(), 1u);
             // The billing tag covers the 5400 s design entry plus the 1800 s admin entry, 7200 s
             // in all.
             EXPECT_EQ(r.tagRows[0], (ReportTagRow{QStringLiteral("billing"), QStringLiteral("#03A9F4"), 7200}));
         }},
        {"GET /workspaces/{w}/reports", "one project",
         [&] {
             // Filtering to the daily project leaves its £300. fixedPrice is present but 0,
             // because the fixed project is filtered out.
             const Report r = week(m.daily, std::nullopt, std::nullopt);
             EXPECT_EQ(projectIds(r), (std::vector<std::int64_t>{m.daily}));
             EXPECT_DOUBLE_EQ(r.billable.value_or(-1), 300);
             EXPECT_DOUBLE_EQ(r.fixedPrice.value_or(-1), 0);
         }},
        {"GET /workspaces/{w}/reports", "one task: fixed fees are not split",
         [&] {
             // With a task filter only the 67.50 design entry remains, and fixedPrice is absent
             // rather than 0.
             const Report r = week(m.hourly, std::nullopt, m.design);
             EXPECT_EQ(projectIds(r), (std::vector<std::int64_t>{m.hourly}));
             EXPECT_DOUBLE_EQ(r.billable.value_or(-1), 67.5);
             EXPECT_FALSE(r.fixedPrice.has_value());
             EXPECT_EQ(r.entryRows.size(), 1u);
         }},
        {"GET /workspaces/{w}/reports", "one tag",
         [&] {
             // The billing tag spans the hourly design entry and the non-billable admin entry.
             // Hourly comes first on time (5400 s against 1800 s), and fixedInProgress is absent
             // under a tag filter.
             const Report r = week(std::nullopt, m.billing, std::nullopt);
             EXPECT_EQ(projectIds(r), (std::vector<std::int64_t>{m.hourly, m.admin}));
             EXPECT_DOUBLE_EQ(r.billable.value_or(-1), 67.5);
             EXPECT_FALSE(r.fixedInProgress.has_value());
         }},
        {"GET /workspaces/{w}/reports", "no range: the demo data of the week ending today",
         [&] {
             // With no dates, the service picks the seven days ending today, six days apart
             // inclusive, where the demo data lies. Only lower bounds are checked because that
             // data's size is not fixed here.
             const Report r =
                 await(c.getReport(m.ws, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
             EXPECT_EQ(r.from.wall.date().daysTo(r.to.wall.date()), 6);
             EXPECT_GE(r.entryRows.size(), 10u);
             EXPECT_GT(r.billable.value_or(0), 0);
             EXPECT_GT(r.fixedInProgress.value_or(0), 0);
             EXPECT_FALSE(r.tagRows.empty());
         }},
        {"GET /workspaces/{w}/projects/{id}/ticket-keys", "the demo's ticket numbers",
         [&] {
             // The demo's Website entries carry WEB-12 twice and WEB-15 once.
             const auto keys = await(c.getTicketKeys(m.ws, m.website));
             EXPECT_EQ(keys, (std::vector<TicketKey>{{QStringLiteral("WEB-12"), 2}, {QStringLiteral("WEB-15"), 1}}));
         }},
        {"POST /workspaces/{w}/projects/{id}/tasks/from-ticket-keys", "tasks from them",
         [&] {
             // The expected pair follows from those keys: 2 + 1 = 3 entries and 2 keys. Afterwards
             // WEB-12 is a task with both entries, and no untasked keys remain.
             EXPECT_EQ(await(c.createTasksFromTicketKeys(m.ws, m.website)), (TicketTaskResult{3, 2}));
             const auto tasks = await(c.getTasks(m.ws, m.website));
             EXPECT_TRUE(std::any_of(tasks.begin(), tasks.end(), [](const Task &t) {
                 return t.name == QStringLiteral("WEB-12") && t.entryCount == 2;
             }));
             EXPECT_TRUE(await(c.getTicketKeys(m.ws, m.website)).empty());
         }},
        {"GET /workspaces/{w}/sync/changes", "a full download",
         [&] {
             // Nine projects: the five made above plus the demo's four. None is deleted before
             // this row, and scratch is open again.
             const Json page = await(c.syncChanges(m.ws));
             EXPECT_TRUE(page.contains("server_time"));
             EXPECT_EQ(page["projects"].size(), 9u);
         }},
        {"POST /workspaces/{w}/sync/push", "a queued tag",
         [&] {
             // A fresh uuid each run makes this an upsert of a new tag. edited_at is the current
             // time in ISO text.
             const Json change{{"op_id", "1"},
                               {"type", "tag"},
                               {"action", "upsert"},
                               {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                               {"edited_at", isoMsText(systemNowMs())},
                               {"data", {{"name", "Synced"}, {"color", "#4CAF50"}}}};
             const Json result = await(c.syncPush(m.ws, Json::array({change})));
             // One result is expected per pushed change, in push order.
             EXPECT_EQ(result["results"][0]["status"], "ok");
         }},
        {"DELETE /workspaces/{w}/tasks/{id}", "delete a task, moving its entries",
         [&] { await(c.deleteTask(m.ws, m.review, true, m.design)); }},
        {"DELETE /workspaces/{w}/tags/{id}", "delete a tag", [&] { await(c.deleteTag(m.ws, m.spare)); }},
        {"DELETE /workspaces/{w}/time-entries/{id}", "delete an entry",
         [&] { await(c.deleteTimeEntry(m.ws, m.temp)); }},
        {"DELETE /workspaces/{w}/projects/{id}", "delete a project", [&] { await(c.deleteProject(m.ws, m.scratch)); }},
        {"POST /tokens/revoke", "revoke another sign-in's token",
         [&] {
             // A second sign-in gives a separate token, so revoking it leaves c's token working
             // for the sign-out row.
             const QString other = await(c.login(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword))).token;
             // The token is split at its first '|': the id comes before it, and the secret after
             // it, which is sent only as its SHA-256 hex digest.
             const QString id = other.section(QLatin1Char('|'), 0, 0);
             const QByteArray secret = other.section(QLatin1Char('|'), 1).toUtf8();
             await(c.revokeToken(QString::fromLatin1(
                                     QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex()),
                                 id.toLongLong()));
             // A separate client on the same base URL carries the revoked token, and any call with
             // it must fail with 401.
             ApiClient revoked(c.baseUrl());
             revoked.setToken(other);
             try {
                 await(revoked.getUser());
                 ADD_FAILURE() << "the revoked token still works";
             } catch (const ApiException &e) {
                 EXPECT_EQ(e.statusCode(), 401);
             }
         }},
        {"POST /logout", "sign out",
         [&] {
             // After logout, c's own token must be refused with 401.
             await(c.logout());
             try {
                 await(c.getUser());
                 ADD_FAILURE() << "the token still works after sign-out";
             } catch (const ApiException &e) {
                 EXPECT_EQ(e.statusCode(), 401);
             }
         }},
    };

    for (const Operation &op : operations) {
        // The trace tags every failure inside the row with its route and description.
        SCOPED_TRACE(op.route + " (" + op.what + ")");
        try {
            op.run();
        } catch (const ApiException &e) {
            // A 501 fails twice, once here and once below. Any other error status still fails the
            // row through ADD_FAILURE.
            EXPECT_NE(e.statusCode(), 501);
            ADD_FAILURE() << "answered " << e.statusCode() << ": " << e.message().toStdString();
        } catch (const std::exception &e) {
            // Any non-API exception means the client's reader rejected the service's answer.
            ADD_FAILURE() << "the client could not read the answer: " << e.what();
        }
        // A fatal failure in a row, such as a failed sign-in, stops the table, because later rows
        // depend on ids that row would have filled.
        if (HasFatalFailure())
            return;
    }

    // The table reaches every route of the service.
    std::set<std::string> reached;
    // Duplicate routes collapse in the set. Equality then means every route the service lists is
    // reached, and no row names a route the service lacks.
    for (const Operation &op : operations)
        reached.insert(op.route);
    const std::vector<std::string> routes = dev::DevService().routes();
    EXPECT_EQ(reached, std::set<std::string>(routes.begin(), routes.end()));
}

} // namespace
} // namespace corvane::test
