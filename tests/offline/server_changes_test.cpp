/*
 * Tests of how pages of service data from serverChanges() are merged into a store that starts with
 * the standard workspace (projects 10 and 11, tasks 20 and 21, tags 30 and 31). Each case builds
 * service JSON with the fixture's helpers and applies it through seed, applyChanges, mergeInto or
 * putServerRecord. It then reads the result back through uuidsOf, entryRow, outbox, meta or a full
 * dump. Local creates draw uuids from the fixture's counter, so a case's first created record is
 * uuidNo(1001), its second uuidNo(1002), and so on.
 */
#include "store_fixture.h"

#include "utils/json_read.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Seeds the standard workspace in the constructor, so every case starts from the same projects,
// tasks and tags.
class ServerChangesTest : public StoreTest {
protected:
    ServerChangesTest() { seedStandard(); }

    // Returns every uuid in the table in ascending order, so expected vectors are written sorted.
    // The table name is pasted into the SQL text, which is why callers pass fixed table names.
    std::vector<std::string> uuidsOf(const char *table)
    {
        return sync([table](LocalStore &, Connection &c) {
            std::vector<std::string> out;
            Query q(c, std::string("SELECT uuid FROM ") + table + " ORDER BY uuid");
            while (q.next())
                out.push_back(q.text(0));
            return out;
        });
    }
};

} // namespace

TEST_F(ServerChangesTest, ListsReplaceOnlyWhereThePageHasThem)
{
    // The first uuid the fixture hands out makes this project uuidNo(1001), which is why it
    // appears in the lists below.
    const auto local =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Local"), ProjectRate{}));
    // A page with only an empty task list empties the tasks, while projects and tags, absent from
    // the page, keep their rows.
    seed(Json{{"tasks", Json::array()}});
    EXPECT_EQ(uuidsOf("local_projects"), (std::vector<std::string>{uuidNo(10), uuidNo(11), uuidNo(1001)}));
    EXPECT_TRUE(uuidsOf("local_tasks").empty());
    EXPECT_EQ(uuidsOf("local_tags").size(), 2u);
    // An empty project list drops the service's projects but keeps the locally created 1001. A
    // tags value that is not an array leaves the tags as they were.
    seed(Json{{"projects", Json::array()}, {"tags", "not a list"}});
    EXPECT_EQ(uuidsOf("local_projects"), (std::vector<std::string>{uuidNo(1001)}));
    EXPECT_EQ(uuidsOf("local_tags").size(), 2u);
    // Other workspaces are untouched.
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "W2")})}}, 2);
    // Emptying workspace 1's projects again must leave workspace 2's project 50 in place.
    seed(Json{{"projects", Json::array()}});
    EXPECT_EQ(uuidsOf("local_projects"), (std::vector<std::string>{uuidNo(50), uuidNo(1001)}));
    (void)local;
}

TEST_F(ServerChangesTest, QueuedLocalEditsSurviveUnforcedWrites)
{
    const auto entry = await(store->createEntry(ws, TimeEntryFields{}
                                                        .withDescription(QStringLiteral("mine"))
                                                        .withStartedAt(at(t0 - 10'000))
                                                        .withEndedAt(at(t0 - 5000))
                                                        .withProjectId(10)));
    // Marking project 10 completed queues a local edit, so both project 10 and entry 1001 have
    // pending changes when the page arrives.
    await(store->setProjectStatus(ws, 10, true));
    auto pulledProject = serverProject(10, uuidNo(10), "Alpha renamed");
    auto pulledEntry =
        serverEntry(500, uuidNo(1001), uuidNo(11), "2023-11-14T20:00:00.000Z", "2023-11-14T21:00:00.000Z");
    seed(Json{{"projects", Json::array({pulledProject, serverProject(11, uuidNo(11), "Done project", "completed")})},
              {"time_entries", Json::array({pulledEntry})}});
    sync([&](LocalStore &s, Connection &c) {
        auto snapshot = StoreSnapshot::load(c, ws);
        // The queued "completed" status outranks the page's "active", yet the project's server id
        // 10 is still recorded.
        EXPECT_EQ(snapshot.json(snapshot.projects.find(uuidNo(10))->json)["status"], "completed");
        EXPECT_EQ(snapshot.projects.find(uuidNo(10))->serverId, 10);
        // Unforced, only the server id 500 and the raw service JSON are taken. The local
        // description, start, project and the local id -1 stay.
        const auto row = *Entries::selectOne(c, "uuid = ?", uuidNo(1001));
        EXPECT_EQ(row.serverId, 500);
        EXPECT_EQ(row.description, "mine");
        EXPECT_EQ(row.startedAt, t0 - 10'000);
        EXPECT_EQ(row.projectUuid, uuidNo(10));
        EXPECT_EQ(row.localId, -1);
        EXPECT_EQ(row.serverJson, pulledEntry.dump());
        // Forced, the service's version replaces the local one; the local id stays.
        s.serverChanges().putServerEntry(c, ws, pulledEntry, true);
        s.serverChanges().putServerRecord(c, ws, RecordKind::project, pulledProject, true);
        const auto forced = *Entries::selectOne(c, "uuid = ?", uuidNo(1001));
        EXPECT_EQ(forced.description, "server");
        EXPECT_EQ(forced.projectUuid, uuidNo(11));
        EXPECT_EQ(forced.localId, -1);
        EXPECT_EQ(forced.editedAt, *msOrNull(Json("2024-01-01T00:00:00.000Z")));
        // The project name changes only through the forced write above; the unforced seed kept the
        // queued local version.
        EXPECT_EQ(s.projects(c, ws)[0].name, QStringLiteral("Alpha renamed"));
    });
    // Once the entry has a server id, listings report it as 500 rather than by its local id.
    EXPECT_EQ(await(store->entries(ws))[0].id, 500);
    (void)entry;
}

TEST_F(ServerChangesTest, EntryReferencesResolveByUuidOrId)
{
    auto byIds = serverEntry(600, uuidNo(600), uuidNo(10), "2023-11-14T20:00:00.000Z", "2023-11-14T21:00:00.000Z");
    byIds.erase("project");
    byIds["project_id"] = 10;
    byIds["task_id"] = 20;
    // Tag id 5 matches no tag and is dropped. Tag 31 (by id) and tag 30 (by uuid) resolve and keep
    // the page's order, as the tagUuids check below expects.
    byIds["tags"] = Json::array({Json{{"id", 5}}, Json{{"id", 31}}, Json{{"uuid", uuidNo(30)}}});
    auto unknownProject = byIds;
    unknownProject["uuid"] = uuidNo(601);
    unknownProject["project_id"] = 12;
    auto badUuid = byIds;
    // This uuid has a short first group and a trailing quote. Like the uppercase one below, it is
    // not stored, but it still lands in seen.
    badUuid["uuid"] = "0000000-0000-4000-8000-000000000602\"";
    auto upperUuid = byIds;
    upperUuid["uuid"] = "00000000-0000-4000-8000-00000000060A";
    auto nullUser = byIds;
    nullUser["uuid"] = uuidNo(603);
    nullUser["user_id"] = nullptr;
    nullUser["edited_at"] = nullptr;
    nullUser["ended_at"] = nullptr;
    std::set<std::string> seen;
    sync([&](LocalStore &s, Connection &c) {
        s.serverChanges().applyChanges(c, ws,
                                       Json{{"time_entries",
                                             Json::array({byIds, unknownProject, badUuid, upperUuid, nullUser})}},
                                       seen);
    });
    // seen collects every entry's uuid as given, including the three entries that were not stored.
    EXPECT_EQ(seen, (std::set<std::string>{uuidNo(600), uuidNo(601), upperUuid["uuid"].get<std::string>(),
                                           badUuid["uuid"].get<std::string>(), uuidNo(603)}));
    EXPECT_EQ(uuidsOf("local_entries"), (std::vector<std::string>{uuidNo(600), uuidNo(603)}));
    const auto row = *entryRow(uuidNo(600));
    EXPECT_EQ(row.projectUuid, uuidNo(10));
    EXPECT_EQ(row.taskUuid, uuidNo(20));
    EXPECT_EQ(row.tagUuids, "[\"" + uuidNo(31) + "\",\"" + uuidNo(30) + "\"]");
    // For an entry first seen from the service, the local id equals its server id, 600.
    EXPECT_EQ(row.localId, 600);
    const auto nulls = *entryRow(uuidNo(603));
    // A null user_id falls back to 9, the user the fixture passes to LocalStore. A null edited_at
    // takes the clock's nowMs, and a null ended_at stays empty.
    EXPECT_EQ(nulls.userId, 9);
    EXPECT_EQ(nulls.editedAt, nowMs);
    EXPECT_EQ(nulls.endedAt, std::nullopt);

    // Unreadable entries fail the page, which rolls back whole.
    const auto before = dump();
    // Each pair makes one field unreadable: a null start, a fractional id, a numeric description,
    // an unparseable end.
    for (const auto &[key, value] : std::vector<std::pair<std::string, Json>>{{"started_at", nullptr},
                                                                              {"id", 1.5},
                                                                              {"description", 3},
                                                                              {"ended_at", "soon"}}) {
        SCOPED_TRACE(key);
        auto broken = byIds;
        broken["uuid"] = uuidNo(700);
        broken[key] = value;
        EXPECT_ANY_THROW(sync([&](LocalStore &s, Connection &c) {
            c.transaction([&] {
                std::set<std::string> unused;
                // The page also carries an empty tags list, which alone would clear the tags. An
                // unchanged dump therefore shows the whole transaction rolled back, not just the
                // bad entry.
                s.serverChanges().applyChanges(c, ws,
                                               Json{{"tags", Json::array()}, {"time_entries", Json::array({broken})}},
                                               unused);
            });
        }));
        EXPECT_EQ(dump(), before);
    }
    // A deletion without a uuid is unreadable too and throws.
    EXPECT_ANY_THROW(seed(Json{{"deletions", Json::array({Json{{"type", "task"}}})}}));
}

TEST_F(ServerChangesTest, DeletionsForgetAndFullDownloadsDropUnseenEntries)
{
    const auto page = Json{
        {"time_entries",
         Json::array(
             {serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T10:00:00.000Z", "2023-11-14T11:00:00.000Z"),
              serverEntry(101, uuidNo(101), uuidNo(10), "2023-11-14T12:00:00.000Z", "2023-11-14T13:00:00.000Z"),
              serverEntry(102, uuidNo(102), uuidNo(11), "2023-11-14T14:00:00.000Z", "2023-11-14T15:00:00.000Z")})}};
    seed(page);
    const auto local = await(
        store
            ->createEntry(ws,
                          TimeEntryFields{}.withStartedAt(at(t0 - 9000)).withEndedAt(at(t0 - 8000)).withProjectId(10)));
    await(store->deleteEntry(ws, 101)); // queued delete keeps 101
    // 100 is unseen and goes. 101 stays because its delete is still queued, and local 1001 stays
    // although the list omits it.
    sync([](LocalStore &s, Connection &c) { s.serverChanges().dropEntriesNotIn(c, ws, {uuidNo(102)}); });
    EXPECT_EQ(uuidsOf("local_entries"), (std::vector<std::string>{uuidNo(101), uuidNo(102), uuidNo(1001)}));

    // Forgetting a project takes its tasks and its entries that wait for nothing.
    seed(Json{{"deletions", Json::array({Json{{"type", "project"}, {"uuid", uuidNo(11)}},
                                         Json{{"type", "tag"}, {"uuid", uuidNo(30)}},
                                         Json{{"type", "whatever"}, {"uuid", uuidNo(31)}}})}});
    EXPECT_EQ(uuidsOf("local_projects"), (std::vector<std::string>{uuidNo(10)}));
    EXPECT_EQ(uuidsOf("local_tasks"), (std::vector<std::string>{uuidNo(20)}));
    EXPECT_EQ(uuidsOf("local_tags"), (std::vector<std::string>{uuidNo(31)}));
    EXPECT_EQ(uuidsOf("local_entries"), (std::vector<std::string>{uuidNo(101), uuidNo(1001)}));
    (void)local;
}

TEST_F(ServerChangesTest, MergingATagKeepsEachTagOnce)
{
    const auto t1 = await(store->createTag(ws, std::nullopt, QStringLiteral("mine")));
    const auto entry = await(store->createEntry(ws, TimeEntryFields{}
                                                        .withStartedAt(at(t0 - 9000))
                                                        .withEndedAt(at(t0 - 8000))
                                                        .withProjectId(10)
                                                        .withTagIds({t1.id, 31})));
    const auto t2 = serverTag(31, uuidNo(31), "later");
    // Merging local tag 1001 into service tag 31 turns the entry's list [1001, 31] into [31], not
    // [31, 31].
    sync([&](LocalStore &s, Connection &c) { s.serverChanges().mergeInto(c, ws, RecordKind::tag, uuidNo(1001), t2); });
    EXPECT_EQ(entryRow(uuidNo(1002))->tagUuids, "[\"" + uuidNo(31) + "\"]");
    // Both queued operations remain. The entry's operation now depends on 31 instead of 1001, and
    // its payload names only 31.
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(LocalOutbox::dependenciesOf(ops[1]), (std::set<std::string>{uuidNo(10), uuidNo(31)}));
    EXPECT_NE(ops[1].payload.find("\"tag_uuids\":[\"" + uuidNo(31) + "\"]"), std::string::npos);
    // The merged local tag 1001 no longer has a row.
    EXPECT_EQ(uuidsOf("local_tags"), (std::vector<std::string>{uuidNo(30), uuidNo(31)}));
    (void)entry;

    // A service record with a uuid that is not canonical is ignored.
    const auto before = dump();
    auto odd = serverTag(32, "%\"", "odd");
    sync([&](LocalStore &s, Connection &c) { s.serverChanges().mergeInto(c, ws, RecordKind::tag, uuidNo(1001), odd); });
    sync([&](LocalStore &s, Connection &c) { s.serverChanges().putServerRecord(c, ws, RecordKind::tag, odd, true); });
    EXPECT_EQ(dump(), before);
}

TEST_F(ServerChangesTest, MergingAProjectMovesItsTasksEntriesAndPayloads)
{
    const auto p1 = await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Mine"), ProjectRate{}));
    const auto task = await(store->createTask(ws, p1.id, QStringLiteral("job")));
    const auto entry = await(store->createEntry(ws, TimeEntryFields{}
                                                        .withStartedAt(at(t0 - 9000))
                                                        .withEndedAt(at(t0 - 8000))
                                                        .withProjectId(p1.id)
                                                        .withTaskId(task.id)));
    auto p2 = serverProject(60, uuidNo(60), "Theirs");
    sync([&](LocalStore &s, Connection &c) {
        // The local project is 1001, its task 1002 and the entry 1003, in creation order.
        s.serverChanges().mergeInto(c, ws, RecordKind::project, uuidNo(1001), p2);
    });
    // The alias is keyed by the merged project's local id, -1 here, so lookups by that old id find
    // uuid 60.
    EXPECT_EQ(await(store->meta("alias.project.-1")), uuidNo(60));
    EXPECT_EQ(uuidsOf("local_projects"), (std::vector<std::string>{uuidNo(10), uuidNo(11), uuidNo(60)}));
    EXPECT_EQ(sync([](LocalStore &, Connection &c) {
                  return *Tasks::selectOne(c, "uuid = ?", uuidNo(1002));
              }).projectUuid,
              uuidNo(60));
    EXPECT_EQ(entryRow(uuidNo(1003))->projectUuid, uuidNo(60));
    // No queued payload still names 1001, yet the first operation keeps 1001 as its own uuid.
    for (const auto &op : outbox())
        EXPECT_EQ(op.payload.find(uuidNo(1001)), std::string::npos) << op.payload;
    EXPECT_EQ(outbox()[0].uuid, uuidNo(1001));
    const auto shown = await(store->entries(ws));
    ASSERT_EQ(shown.size(), 1u);
    // The listing reports the project by the service id 60.
    EXPECT_EQ(shown[0].projectId, 60);
    (void)entry;
}

TEST_F(ServerChangesTest, ForgettingAWorkspaceRemovesOnlyIt)
{
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "W2")})}}, 2);
    await(store->createTag(2, std::nullopt, QStringLiteral("keep")));
    await(store->setMeta("ws.2.since", "x"));
    await(store->setMeta("ws.12.since", "x"));
    await(store->createTag(ws, std::nullopt, QStringLiteral("a")));
    await(store->createTag(ws, std::nullopt, QStringLiteral("b")));
    await(
        store
            ->createEntry(ws,
                          TimeEntryFields{}.withStartedAt(at(t0 - 9000)).withEndedAt(at(t0 - 8000)).withProjectId(10)));
    await(store->setProjectStatus(ws, 10, true));
    await(store->outbox().addNotice(ws, "n"));
    await(store->setMeta("ws.1.ready", "1"));
    await(store->setMeta("ws.1.since", "s"));
    await(store->setMeta("name.1", "Home"));
    // Workspace 2 counts as local because of its seeded project and tag.
    EXPECT_EQ(await(store->serverChanges().localWorkspaceIds()), (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(await(store->serverChanges().forgetWorkspace(ws)), 4);
    EXPECT_EQ(await(store->serverChanges().localWorkspaceIds()), (std::set<std::int64_t>{2}));
    EXPECT_EQ(await(store->meta("ws.1.ready")), std::nullopt);
    EXPECT_EQ(await(store->meta("ws.1.since")), std::nullopt);
    EXPECT_EQ(await(store->meta("name.1")), "Home");
    // ws.12.since survives, so removal matches the "ws.1." keys exactly rather than every key
    // starting with "ws.1". name.1 is not a ws key and stays as well.
    EXPECT_EQ(await(store->meta("ws.12.since")), "x");
    EXPECT_EQ(await(store->meta("ws.2.since")), "x");
    EXPECT_TRUE(await(store->outbox().notices(ws)).empty());
    // The queued work left is workspace 2's tag creation, the only queued change made outside
    // workspace 1.
    EXPECT_EQ(await(store->outbox().waitingEverywhere()), 1);
}

TEST_F(ServerChangesTest, APageStoresEachEntryAsWritingItAloneWould)
{
    // A local entry with a queued change, whose service copy the page holds.
    const auto local = await(
        store
            ->createEntry(ws,
                          TimeEntryFields{}.withStartedAt(at(t0 - 9000)).withEndedAt(at(t0 - 8000)).withProjectId(10)));
    // A copy of the file takes the same entries one page each.
    const std::string alonePath = dir.file("alone.db").toStdString();
    // VACUUM INTO copies the current file, queued entry 1001 included, so both stores start from
    // identical data.
    sync([&alonePath](LocalStore &, Connection &c) { c.execute("VACUUM INTO ?", alonePath); });
    LocalDatabase aloneDatabase(alonePath);
    // The copy's store uses the same user 9 and the same clock, so values filled from them match.
    // Its uuid and random sources are fixed.
    LocalStore alone(
        aloneDatabase, 9, [this] { return nowMs; }, [] { return uuidNo(9000); }, [](std::uint32_t) { return 0u; });

    // Neighbouring entries differ in every column, so a value left from one
    // row in the next shows.
    auto full = serverEntry(500, uuidNo(500), uuidNo(10), "2023-11-14T10:00:00.000Z", "2023-11-14T11:00:00.000Z");
    full["task"] = Json{{"id", 20}, {"uuid", uuidNo(20)}, {"name", "Design"}};
    full["tags"] = Json::array({Json{{"uuid", uuidNo(30)}}, Json{{"id", 31}}});
    // Tab, quote and non-ASCII characters plus a 300-character tail test how the description is
    // escaped and how its length is handled.
    full["description"] = "tab\tquote\" \xc3\xa9 " + std::string(300, 'x');
    // bare refers to its project by id 11 and leaves the description, end, user and edit time
    // null, so the fallbacks are exercised.
    const Json bare = {{"uuid", uuidNo(501)}, {"id", 501},
                       {"project_id", 11},    {"started_at", "2023-11-14T12:00:00.000Z"},
                       {"ended_at", nullptr}, {"description", nullptr},
                       {"user_id", nullptr},  {"edited_at", nullptr}};
    // byIds refers to everything by id, including user 12, unlike its neighbours.
    const Json byIds = {{"tags", Json::array({Json{{"id", 31}}, Json{{"id", 30}}})},
                        {"description", "short"},
                        {"task_id", 21},
                        {"project_id", 10},
                        {"user_id", 12},
                        {"started_at", "2023-11-14T13:00:00.000Z"},
                        {"ended_at", "2023-11-14T13:30:00.000Z"},
                        {"id", 502},
                        {"uuid", uuidNo(502)}};
    // queued carries uuid 1001, the local entry with a pending change, so the unforced rules apply
    // to it.
    auto queued = serverEntry(600, uuidNo(1001), uuidNo(11), "2023-11-14T20:00:00.000Z", "2023-11-14T21:00:00.000Z");
    // unusable, the bare string, unknownProject (project 99) and badUuid ("505") are not expected
    // among the stored rows.
    auto unusable = serverEntry(503, uuidNo(503), "not a uuid", "2023-11-14T14:00:00.000Z", nullptr);
    auto unknownProject = bare;
    unknownProject["uuid"] = uuidNo(504);
    unknownProject["project_id"] = 99;
    auto badUuid = serverEntry(505, "505", uuidNo(10), "2023-11-14T15:00:00.000Z", nullptr);
    // again repeats full with no task, no tags and an empty description, so anything carried over
    // from full would show.
    auto again = full;
    again["id"] = 506;
    again["uuid"] = uuidNo(506);
    again.erase("task");
    again["tags"] = Json::array();
    again["description"] = "";
    const Json entries =
        Json::array({full, bare, byIds, queued, unusable, Json("not an entry"), unknownProject, badUuid, again});

    std::set<std::string> seenInPage, seenAlone;
    sync([&](LocalStore &s, Connection &c) {
        // Here the whole list goes in as one page, in one transaction, with one seen set.
        c.transaction([&] { s.serverChanges().applyChanges(c, ws, Json{{"time_entries", entries}}, seenInPage); });
    });
    const std::string aloneDump = await(aloneDatabase.run([&](Connection &c) {
        // The copy instead applies each entry as its own one-entry page in its own transaction.
        for (const auto &entry : entries)
            c.transaction([&] {
                alone.serverChanges().applyChanges(c, ws, Json{{"time_entries", Json::array({entry})}}, seenAlone);
            });
        return dumpAll(c);
    }));
    aloneDatabase.close();

    // Equal dumps and equal seen sets show that a page carries no state from one entry to the
    // next.
    EXPECT_EQ(dump(), aloneDump);
    EXPECT_EQ(seenInPage, seenAlone);
    EXPECT_EQ(uuidsOf("local_entries"),
              (std::vector<std::string>{uuidNo(500), uuidNo(501), uuidNo(502), uuidNo(506), uuidNo(1001)}));
    // Each stored entry, the queued 1001 included, keeps exactly the service JSON it was written
    // from.
    for (const Json *written : std::initializer_list<const Json *>{&full, &bare, &byIds, &queued, &again})
        EXPECT_EQ(entryRow((*written)["uuid"].get<std::string>())->serverJson, written->dump());
    (void)local;
}
