/*
 * Tests the store's record operations against the fixture's standard seed. They cover creating
 * projects, tags and tasks, the refusals for unknown or duplicate records, completing and
 * reopening projects, and forgetting records by id. Each test drives the async store API through
 * await. It reads rows back through sync on the connection, and checks the queued changes through
 * outbox(). dump() snapshots the whole database so a failed call can be shown to change nothing.
 */
#include "store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The constructor seeds the standard workspace data, so every test starts from the same projects,
// tasks and tags.
class RecordsTest : public StoreTest {
protected:
    RecordsTest() { seedStandard(); }
};

} // namespace

TEST_F(RecordsTest, CreatingWritesTheStoredJsonAndThePayload)
{
    // Fixes the fixture's random pick, so the palette colours given to the new project and tag are
    // predictable.
    randomIndex = 5;
    ProjectRate rate;
    rate.type = BillingType::daily;
    rate.amount = 600;
    rate.hoursPerDay = 8;
    // The blank colour counts as absent and so takes a palette colour, and the name is trimmed.
    // The id is -1 because the store hands out negative ids to local records.
    const auto project =
        await(store->createProject(ws, QStringLiteral("  "), std::nullopt, QStringLiteral(" New "), rate));
    EXPECT_EQ(project.id, -1);
    EXPECT_EQ(project.name, QStringLiteral("New"));
    EXPECT_EQ(project.color, QStringLiteral("#E91E63"));
    EXPECT_FALSE(project.isCompleted);
    const auto tag = await(store->createTag(ws, std::nullopt, QStringLiteral(" soon")));
    EXPECT_EQ(tag.color, QStringLiteral("#FF9800"));
    const auto task = await(store->createTask(ws, 11, QStringLiteral("On done")));
    EXPECT_EQ(task.projectId, 11);

    // The project was the first record created, so its uuid is uuidNo(1001); the task, third, gets
    // uuidNo(1003).
    const Json rateJson = rate.toJson();
    sync([&](LocalStore &, Connection &c) {
        const auto row = *Projects::selectOne(c, "uuid = ?", uuidNo(1001));
        const Json stored = parseJson(row.json);
        std::vector<std::string> keys;
        for (const auto &[k, v] : stored.items())
            keys.push_back(k);
        // The stored JSON keeps a fixed key order: the identity and naming keys, then the rate's
        // own keys, then the status fields.
        std::vector<std::string> expected = {"uuid", "name", "client", "color"};
        for (const auto &[k, v] : rateJson.items())
            expected.push_back(k);
        for (const char *k : {"status", "logged_seconds", "completed_at"})
            expected.push_back(k);
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(stored["client"], nullptr);
        EXPECT_EQ(parseJson(Tasks::selectOne(c, "uuid = ?", uuidNo(1003))->json),
                  (Json{{"uuid", uuidNo(1003)}, {"name", "On done"}, {"notes", nullptr}, {"status", "active"}}));
    });
    // One upsert per creation, in creation order, all stamped t0. The payloads leave out uuid and
    // status fields, and the task refers to its project by uuid, not by local id.
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 3u);
    Json projectPayload = Json{{"name", "New"}, {"client", nullptr}, {"color", "#E91E63"}};
    for (const auto &[k, v] : rateJson.items())
        projectPayload[k] = v;
    EXPECT_EQ(parseJson(ops[0].payload), projectPayload);
    EXPECT_EQ(ops[0].type, "project");
    // The tag payload holds the trimmed name, compared as exact text.
    EXPECT_EQ(ops[1].payload, "{\"name\":\"soon\",\"color\":\"#FF9800\"}");
    EXPECT_EQ(ops[2].payload, "{\"project_uuid\":\"" + uuidNo(11) + "\",\"name\":\"On done\"}");
    for (const auto &op : ops) {
        EXPECT_EQ(op.action, "upsert");
        EXPECT_EQ(op.editedAt, t0);
    }
    EXPECT_EQ(LocalStore::projectPalette().size(), 16u);
    EXPECT_EQ(LocalStore::tagPalette().size(), 10u);
}

TEST_F(RecordsTest, RulesAndAtomicity)
{
    // Each case pairs a call that must fail with the API error it must raise.
    struct Case {
        const char *name;
        std::function<void()> run;
        int status;
        const char *code;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"task on unknown project", [&] { await(store->createTask(ws, 99, QStringLiteral("x"))); }, 404, "not_found",
         "That project no longer exists."},
        {"duplicate task", [&] { await(store->createTask(ws, 10, QStringLiteral("design "))); }, 422, "validation",
         "This project already has a task with that name."},
        {"duplicate tag", [&] { await(store->createTag(ws, std::nullopt, QStringLiteral("Urgent"))); }, 422,
         "validation", "There is already a tag with that name."},
        {"status of unknown project", [&] { await(store->setProjectStatus(ws, 99, true)); }, 404, "not_found",
         "That project no longer exists."},
    };
    // Snapshot of the whole database; every refused call must leave it byte for byte as before.
    const auto before = dump();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_API_ERROR(c.run(), c.status, c.code, c.message);
        EXPECT_EQ(dump(), before);
    }
    // A task named "Design" on project 11 is accepted: the duplicate check seen above applies
    // within one project only.
    EXPECT_NO_THROW(await(store->createTask(ws, 11, QStringLiteral("Design"))));

    // The connection-taking overloads are handed to the fixture's expectAtomic, one per operation
    // that writes.
    const std::vector<std::pair<const char *, std::function<void(LocalStore &, Connection &)>>> ops = {
        {"createProject",
         [](LocalStore &s, Connection &c) {
             s.createProject(c, ws, std::nullopt, QStringLiteral("#000000"), QStringLiteral("P"), ProjectRate{});
         }},
        {"createTask", [](LocalStore &s, Connection &c) { s.createTask(c, ws, 10, QStringLiteral("T")); }},
        {"createTag", [](LocalStore &s, Connection &c) { s.createTag(c, ws, std::nullopt, QStringLiteral("G")); }},
        {"setProjectStatus", [](LocalStore &s, Connection &c) { s.setProjectStatus(c, ws, 10, true); }},
        {"forgetById", [](LocalStore &s, Connection &c) { s.forgetById(c, ws, RecordKind::project, 11); }},
    };
    for (const auto &[name, op] : ops) {
        SCOPED_TRACE(name);
        expectAtomic(op);
    }
}

TEST_F(RecordsTest, CompletingAndReopeningKeepOneStatusChange)
{
    const auto created =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("P"), ProjectRate{}));
    // Advancing the clock makes completed_at distinguishable from the creation time.
    nowMs += 1000;
    auto completed = await(store->setProjectStatus(ws, created.id, true));
    EXPECT_TRUE(completed.isCompleted);
    EXPECT_EQ(sync([](LocalStore &, Connection &c) {
                  return parseJson(Projects::selectOne(c, "uuid = ?", uuidNo(1001))->json)["completed_at"];
              }),
              Json(isoMsText(nowMs)));
    nowMs += 1000;
    const auto reopened = await(store->setProjectStatus(ws, created.id, false));
    EXPECT_FALSE(reopened.isCompleted);
    const auto ops = outbox();
    // Only the creation upsert and one status change remain: the reopen took the place of the
    // completion, and it carries the later clock value.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].action, "upsert");
    EXPECT_EQ(ops[1].action, "reopen");
    EXPECT_EQ(ops[1].payload, "{\"project_uuid\":\"" + uuidNo(1001) + "\"}");
    EXPECT_EQ(ops[1].editedAt, nowMs);
}

TEST_F(RecordsTest, ForgetByIdAndServerIdOf)
{
    // Seeds a service entry on project 10, stored under uuidNo(100).
    seed(Json{{"time_entries", Json::array({serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T10:00:00.000Z",
                                                        "2023-11-14T11:00:00.000Z")})}});
    const auto local = await(store->createEntry(ws, TimeEntryFields{}
                                                        .withStartedAt(Instant::fromMs(t0 - 5000))
                                                        .withEndedAt(Instant::fromMs(t0 - 4000))
                                                        .withProjectId(10)));
    const auto tag = await(store->createTag(ws, std::nullopt, QStringLiteral("new")));
    // A tag created offline has no server id. Seeded task 20 keeps 20. Local id -1 names no entry,
    // so the answer is nullopt.
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::tag, tag.id)), std::nullopt);
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::task, 20)), 20);
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::timeEntry, -1)), std::nullopt);

    const auto before = dump();
    // Forgetting an id that matches no record of that kind is a no-op.
    await(store->forgetById(ws, RecordKind::project, -99));
    await(store->forgetById(ws, RecordKind::timeEntry, 10));
    EXPECT_EQ(dump(), before);

    // Forgetting project 10 drops its tasks and the service's entry on it, but keeps the entry
    // created locally on that project.
    await(store->forgetById(ws, RecordKind::project, 10));
    EXPECT_TRUE(await(store->tasks(ws, 10)).empty());
    EXPECT_FALSE(entryRow(uuidNo(100)));
    EXPECT_TRUE(entryRow(uuidNo(1001)));
    EXPECT_EQ(await(store->projects(ws)).size(), 1u);
    await(store->forgetById(ws, RecordKind::tag, tag.id));
    EXPECT_EQ(await(store->tags(ws)).size(), 2u);
    (void)local;
}
