/*
 * Tests how the local store names and finds its records, rebuilds service records and handles meta
 * keys, time texts and JSON output. Local creations take negative ids from one counter kept as the
 * meta key nextLocalId. Records are found by server id, local id or an alias key left by a merge.
 * Snapshots, whether full or loaded for named ids only, must find the same rows. Tests seed
 * service JSON, change rows through the store or directly inside sync with a Connection, and
 * compare what reads return; the JSON tests hold dumpJson to the library's own dump.
 */
#include "store_fixture.h"

#include "utils/json_read.h"

using namespace corvane;
using namespace corvane::test;

// Tags, projects, tasks and entries, in either workspace, all draw from the same descending
// counter.
TEST_F(StoreTest, LocalIdsComeFromOneCounterAcrossWorkspaces)
{
    seedStandard();
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "Other")})}}, 2);
    EXPECT_EQ(await(store->createTag(ws, std::nullopt, QStringLiteral("a"))).id, -1);
    EXPECT_EQ(await(store->createProject(2, std::nullopt, std::nullopt, QStringLiteral("p"), ProjectRate{})).id, -2);
    EXPECT_EQ(await(store->createTask(ws, 10, QStringLiteral("t"))).id, -3);
    EXPECT_EQ(await(store->createEntry(
                        2, TimeEntryFields{}.withStartedAt(at(t0)).withEndedAt(at(t0 + 1000)).withProjectId(50)))
                  .id,
              -4);
    // After four creations, -1 to -4, the counter holds the next id as text.
    EXPECT_EQ(await(store->meta("nextLocalId")), "-5");
}

TEST_F(StoreTest, RecordsAreFoundByServerOrLocalIdAndAliasesAfterMerges)
{
    seedStandard();
    const auto created =
        await(store->createProject(ws, std::nullopt, std::nullopt, QStringLiteral("Mine"), ProjectRate{}));
    EXPECT_EQ(created.id, -1);
    // The byLocal == byServer check below shows this record and the project created as -1 end up
    // as one row.
    auto json = serverProject(42, uuidNo(1001), "Mine");
    sync([&](LocalStore &s, Connection &c) {
        s.serverChanges().putServerRecord(c, ws, RecordKind::project, json, true);
    });
    sync([](LocalStore &, Connection &c) {
        auto snapshot = StoreSnapshot::load(c, ws);
        const auto *byLocal = snapshot.projectById(-1);
        const auto *byServer = snapshot.projectById(42);
        ASSERT_TRUE(byLocal);
        EXPECT_EQ(byLocal, byServer);
        // Looked up by its local id, the project's rebuilt JSON still shows the server id.
        EXPECT_EQ(snapshot.projectJson(*byLocal)["id"], 42);
        // A record first seen from the service takes its server id as local id.
        const auto *server = snapshot.projectById(10);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->localId, 10);
    });
    // -1 maps to its server id; 15 comes back as given; a local tag id nothing holds gives
    // nullopt.
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::project, -1)), 42);
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::project, 15)), 15);
    EXPECT_EQ(await(store->serverIdOf(ws, RecordKind::tag, -7)), std::nullopt);

    // A local tag merged into a service tag leaves an alias of its local id.
    const auto tag = await(store->createTag(ws, std::nullopt, QStringLiteral("mine")));
    sync([&](LocalStore &s, Connection &c) {
        s.serverChanges().mergeInto(c, ws, RecordKind::tag, uuidNo(1002), serverTag(33, uuidNo(33), "Mine"));
    });
    // The alias key is "alias.tag." followed by the local id and holds the uuid of the service tag
    // it merged into.
    EXPECT_EQ(await(store->meta("alias.tag." + std::to_string(tag.id))), uuidNo(33));

    // Entries are found by server id, local id, or an alias key.
    const auto entry = await(
        store->createEntry(ws, TimeEntryFields{}.withStartedAt(at(t0)).withEndedAt(at(t0 + 5000)).withProjectId(10)));
    sync([&](LocalStore &s, Connection &c) {
        auto record = serverEntry(77, uuidNo(1003), uuidNo(10), "2023-11-14T22:13:20.000Z", "2023-11-14T22:13:25.000Z");
        s.serverChanges().putServerEntry(c, ws, record, true);
        // Both the server id 77 and the entry's local id reach the row now carrying uuidNo(1003).
        EXPECT_EQ(s.entryRowById(c, ws, 77)->uuid, uuidNo(1003));
        EXPECT_EQ(s.entryRowById(c, ws, entry.id)->uuid, uuidNo(1003));
        // 5 names no row until an alias.time_entry.5 key points at that uuid.
        EXPECT_EQ(s.entryRowById(c, ws, 5), std::nullopt);
        s.setMeta(c, "alias.time_entry.5", uuidNo(1003));
        EXPECT_EQ(s.entryRowById(c, ws, 5)->uuid, uuidNo(1003));
        // Server id 77 is not found when asked for in workspace 2.
        EXPECT_EQ(s.entryRowById(c, 2, 77), std::nullopt);
    });
    // After the merge, entries lists the entry under its server id.
    EXPECT_EQ(await(store->entries(ws))[0].id, 77);
}

// The ids cover rows of ws, rows of workspace 2 (50, 60, 70), a local id with its service id (-1
// and 33), and 999, which names nothing.
TEST_F(StoreTest, ASnapshotOfNamedRecordsFindsWhatAFullOneFindsByTheSameIds)
{
    seedStandard();
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "Other")})},
              {"tasks", Json::array({serverTask(60, uuidNo(60), 50, "Elsewhere")})},
              {"tags", Json::array({serverTag(70, uuidNo(70), "far")})}},
         2);
    // A local tag (-1) that the service has since given the id 33.
    const Tag local = await(store->createTag(ws, std::nullopt, QStringLiteral("mine")));
    sync([](LocalStore &s, Connection &c) {
        s.serverChanges().putServerRecord(c, ws, RecordKind::tag, serverTag(33, uuidNo(1001), "mine"), true);
    });
    ASSERT_EQ(local.id, -1);
    const auto uuidOf = [](const auto *row) { return row ? row->uuid : std::string("none"); };
    sync([&](LocalStore &, Connection &c) {
        auto full = StoreSnapshot::load(c, ws);
        // Ids of this workspace, of another, and of nothing.
        for (const std::int64_t id : {10, 11, 20, 21, 30, 31, -1, 33, 50, 60, 70, 999}) {
            SCOPED_TRACE(id);
            // Each id is passed as the project, the task and one of two tag ids next to 31, so tag
            // 31 must be found whatever the other id is.
            auto named = StoreSnapshot::loadNamed(c, ws, id, id, {31, id});
            EXPECT_EQ(uuidOf(named.projectById(id)), uuidOf(full.projectById(id)));
            EXPECT_EQ(uuidOf(named.taskById(id)), uuidOf(full.taskById(id)));
            EXPECT_EQ(uuidOf(named.tagById(id)), uuidOf(full.tagById(id)));
            EXPECT_EQ(uuidOf(named.tagById(31)), uuidNo(31));
        }
        // Two ids of one tag read it once.
        EXPECT_EQ(StoreSnapshot::loadNamed(c, ws, 10, std::nullopt, {-1, 33, -1}).tags.rows().size(), 1u);
    });
}

TEST_F(StoreTest, ReadsRebuildServiceRecords)
{
    seed(
        Json{{"projects", Json::array({serverProject(10, uuidNo(10), "beta"), serverProject(12, uuidNo(12), "Alpha")})},
             {"tasks",
              Json::array({serverTask(20, uuidNo(20), 10, "zed"), serverTask(21, uuidNo(21), 10, "Able", "done"),
                           serverTask(22, uuidNo(22), 10, "mid")})},
             {"tags", Json::array({serverTag(30, uuidNo(30), "b"), serverTag(31, uuidNo(31), "A")})}});
    std::vector<QString> names;
    for (const auto &p : await(store->projects(ws)))
        names.push_back(p.name);
    // Projects read by name without regard to case: "Alpha" before "beta".
    EXPECT_EQ(names, (std::vector<QString>{"Alpha", "beta"}));
    names.clear();
    for (const auto &t : await(store->tasks(ws, 10)))
        names.push_back(t.name);
    // The task seeded with the extra "done" argument reads after the others, which read by name.
    EXPECT_EQ(names, (std::vector<QString>{"mid", "zed", "Able"}));
    // An unknown project has no tasks; this gives an empty list, not an error.
    EXPECT_TRUE(await(store->tasks(ws, 999)).empty());
    names.clear();
    for (const auto &t : await(store->tags(ws)))
        names.push_back(t.name);
    // Tags also read by name without regard to case.
    EXPECT_EQ(names, (std::vector<QString>{"A", "b"}));

    // Entries: 90.9 s shows 90; tags and tasks that are gone are left out; an
    // entry whose project is not stored shows on a project of id 0.
    auto e1 = serverEntry(100, uuidNo(100), uuidNo(10), "2023-11-14T10:00:00.000Z", "2023-11-14T10:01:30.900Z");
    e1["task"] = Json{{"uuid", uuidNo(29)}};
    // Tags named by uuid or by id both resolve; uuidNo(39) names no stored tag.
    e1["tags"] = Json::array({Json{{"uuid", uuidNo(31)}}, Json{{"uuid", uuidNo(39)}}, Json{{"id", 30}}});
    auto e2 = serverEntry(101, uuidNo(101), uuidNo(10), "2023-11-14T11:00:00.000Z", "2023-11-14T11:30:00.000Z");
    e2["task"] = Json{{"uuid", uuidNo(22)}};
    auto e3 = serverEntry(102, uuidNo(102), uuidNo(19), "2023-11-14T12:00:00.000Z", "2023-11-14T12:30:00.000Z");
    auto e4 = serverEntry(103, uuidNo(103), uuidNo(10), "2023-11-14T13:00:00.000Z", nullptr);
    seed(Json{{"time_entries", Json::array({e1, e2, e3, e4})}});
    const auto all = await(store->entries(ws));
    // Four entries were seeded, but e4 has no end and entries leaves it out.
    ASSERT_EQ(all.size(), 3u);
    // Entries read with the latest start first: 102 at 12:00, then 101, then 100.
    EXPECT_EQ(all[0].id, 102);
    // e3's project uuidNo(19) is not stored, which gives project id 0.
    EXPECT_EQ(all[0].projectId, 0);
    EXPECT_EQ(all[0].durationSeconds, 1800);
    EXPECT_EQ(all[1].id, 101);
    EXPECT_EQ(all[1].task->name, QStringLiteral("mid"));
    EXPECT_EQ(all[2].id, 100);
    EXPECT_EQ(all[2].durationSeconds, 90);
    EXPECT_FALSE(all[2].task);
    ASSERT_EQ(all[2].tags.size(), 2u);
    EXPECT_EQ(all[2].tags[0].id, 31);
    // The tags keep the record's order (31, then 30), not id order; the unknown uuid is dropped.
    EXPECT_EQ(all[2].tags[1].id, 30);

    const Instant from = *parseIsoInstant(std::string_view("2023-11-14T10:00:00.000Z"));
    const Instant to = *parseIsoInstant(std::string_view("2023-11-14T11:00:00.000Z"));
    // The period 10:00–11:00 holds 100, which starts at from, but not 101, which starts exactly at
    // to.
    const auto period = await(store->entries(ws, from, to));
    ASSERT_EQ(period.size(), 1u);
    EXPECT_EQ(period[0].id, 100);
    // With no end, the period from 11:00 holds 101 and 102.
    EXPECT_EQ(await(store->entries(ws, to, std::nullopt)).size(), 2u);

    const auto running = await(store->runningEntry(ws));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->id, 103);
    EXPECT_TRUE(running->isRunning);
    // The entry with no end is the running one, and it has no duration.
    EXPECT_EQ(running->durationSeconds, std::nullopt);
}

TEST_F(StoreTest, MetaKeysAndTimeTexts)
{
    EXPECT_EQ(await(store->meta("k")), std::nullopt);
    await(store->setMeta("k", "v"));
    await(store->setMeta("k", "w"));
    EXPECT_EQ(await(store->meta("k")), "w");
    // Setting nullopt removes the key rather than storing an empty value.
    await(store->setMeta("k", std::nullopt));
    EXPECT_EQ(await(store->meta("k")), std::nullopt);
    // Only the exact text "1" counts as ready; "true", "0" and "1" with a trailing space do not.
    for (const auto &[value, ready] :
         std::vector<std::pair<std::string, bool>>{{"1", true}, {"true", false}, {"0", false}, {"1 ", false}}) {
        await(store->setMeta("ws.1.ready", value));
        EXPECT_EQ(await(store->isReady(1)), ready) << value;
    }
    // Half a millisecond before the epoch reads as -1; a number or null gives nullopt; text that
    // isn't a time throws.
    EXPECT_EQ(msOrNull(Json("1969-12-31T23:59:59.9995Z")), -1);
    EXPECT_EQ(msOrNull(Json(12)), std::nullopt);
    EXPECT_EQ(msOrNull(Json(nullptr)), std::nullopt);
    EXPECT_THROW(msOrNull(Json("yesterday")), FormatError);
    EXPECT_EQ(isoMsText(0), "1970-01-01T00:00:00.000Z");

    // A counter that isn't a number makes the next creation throw FormatError instead of taking an
    // id.
    await(store->setMeta("nextLocalId", "x1"));
    seedStandard();
    EXPECT_THROW(await(store->createTag(ws, std::nullopt, QStringLiteral("t"))), FormatError);
}

// Covers escapes, control characters, non-ASCII text, floats, the largest unsigned and the
// smallest signed 64-bit values, and empty containers.
TEST(StoredJson, WrittenAsTheLibraryWritesIt)
{
    const Json value =
        Json::parse(R"({"a":[1,-2,3.5,1e300,0.1,true,false,null],"q\"k\\":"tab\there\nnew \u0001\u001f \u00e9 \u2013 ·",
                                      "o":{"x":{},"y":[]},"big":18446744073709551615,"neg":-9223372036854775808})");
    EXPECT_EQ(dumpJson(value), value.dump());
    for (const char *text : {"{}", "[]", "\"\"", "0", "\"\\b\\f\\r/\""})
        EXPECT_EQ(dumpJson(Json::parse(text)), Json::parse(text).dump()) << text;
    // Escapes at every position of a long text.
    for (const std::string &special :
         std::vector<std::string>{"\"", "\\", "\n", std::string(1, '\x01'), "\x1f", "\xc3\xa9", " "})
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text(20, 'a');
            text.insert(at, special);
            EXPECT_EQ(dumpJson(Json(text)), Json(text).dump()) << at;
        }
}

// This form of dumpJson writes into a buffer that holds other text; it must leave exactly the
// library's output whether the buffer grows or shrinks.
TEST(StoredJson, WrittenIntoAReusedBufferAsIntoAFreshOne)
{
    const std::string longText = std::string(3000, 'a') + "\"\n\x01" + std::string(5000, '\\') + "\xc3\xa9";
    Json withLongKey = Json::object();
    withLongKey[longText] = Json::array({longText, 1});
    // Held other text before; the values grow it past its size and shrink it again.
    std::string buffer(100, '?');
    for (const Json &value : {Json::parse(R"({"\"first":1,"b":[true,null,"x"],"c":{}})"), Json(longText), withLongKey,
                              Json("short"), Json::object()}) {
        dumpJson(value, buffer);
        EXPECT_EQ(buffer, value.dump());
    }
}

// Entries are built straight from their rows: as the service's shape of each
// reads, and a project's entries share one copy of its texts.
TEST_F(StoreTest, EntriesReadAsTheirServiceShapeReadsAndShareTheirProjects)
{
    seed(
        Json{{"projects", Json::array({serverProject(10, uuidNo(10), "Alpha"), serverProject(12, uuidNo(12), "Beta")})},
             {"tasks", Json::array({serverTask(20, uuidNo(20), 10, "Design")})},
             {"tags", Json::array({serverTag(30, uuidNo(30), "urgent"), serverTag(31, uuidNo(31), "later")})}});
    const auto fields = TimeEntryFields{}.withStartedAt(at(t0)).withEndedAt(at(t0 + 60'000)).withProjectId(10);
    const auto first = await(
        store->createEntry(ws, fields.withDescription(QStringLiteral("Notes")).withTaskId(20).withTagIds({30, 31})));
    const auto second =
        await(store->createEntry(ws, fields.withStartedAt(at(t0 + 120'000)).withEndedAt(at(t0 + 125'500))));
    await(store->createEntry(ws, fields.withProjectId(12).withTagIds({31})));
    const auto gone = await(store->createEntry(ws, fields.withProjectId(12).withDescription(QStringLiteral("gone"))));
    await(store->startTimer(ws, QStringLiteral("running"), 10, {30}, 20));
    // A tag and a project the service removed while entries still name them.
    sync([](LocalStore &s, Connection &c) {
        // The rows of entries that name these records stay; only the tag and the project are
        // forgotten.
        s.serverChanges().forget(c, RecordKind::tag, uuidNo(31));
        s.serverChanges().forget(c, RecordKind::project, uuidNo(12));
    });

    sync([&](LocalStore &, Connection &c) {
        auto snapshot = StoreSnapshot::load(c, ws);
        const auto rows = Entries::select(c, "workspace_id = ? ORDER BY started_at", ws);
        ASSERT_EQ(rows.size(), 5u);
        std::vector<TimeEntry> built;
        for (const EntryRow &row : rows) {
            SCOPED_TRACE(row.uuid);
            const auto entry = snapshot.entry(row);
            ASSERT_TRUE(entry);
            // Building the entry from its row must give what parsing the row's service JSON gives.
            EXPECT_EQ(*entry, TimeEntry::fromJson(*snapshot.entryJson(row)));
            built.push_back(*entry);
        }
        const auto byId = [&](std::int64_t id) {
            return *std::find_if(built.begin(), built.end(), [id](const TimeEntry &e) { return e.id == id; });
        };
        // The entry whose project was forgotten reads on project id 0.
        EXPECT_EQ(byId(gone.id).projectId, 0);
        // Two entries of project 10 point at the same text data, so the snapshot shares one
        // project copy.
        EXPECT_EQ(byId(first.id).project->name.constData(), byId(second.id).project->name.constData());
    });
}

// A read of every entry passes over the table rather than the start index, and
// leaves the service's copy of each unread: it lists what a read of a period
// spanning them all lists, in the same order, equal starts included.
TEST_F(StoreTest, AllEntriesReadAsAPeriodSpanningThemReads)
{
    seedStandard();
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "Elsewhere")})}}, 2);
    // Pulled in an order apart from their starts; two share a start.
    seed(
        Json{{"time_entries",
              Json::array(
                  {serverEntry(40, uuidNo(40), uuidNo(10), "2023-11-15T10:00:00.000Z", "2023-11-15T11:00:00.000Z"),
                   serverEntry(41, uuidNo(41), uuidNo(10), "2023-11-13T10:00:00.000Z", "2023-11-13T11:00:00.000Z"),
                   serverEntry(42, uuidNo(42), uuidNo(10), "2023-11-15T10:00:00.000Z", "2023-11-15T10:30:00.000Z")})}});
    const auto fields = TimeEntryFields{}.withProjectId(10);
    const auto span = [&](std::int64_t startMs, std::int64_t seconds) {
        return fields.withStartedAt(at(startMs)).withEndedAt(at(startMs + seconds * 1000));
    };
    const auto sameStartAsPulled = Instant::fromMs(1'700'042'400'000); // 2023-11-15T10:00:00Z
    const auto late = await(store->createEntry(ws, span(t0 + 3'600'000, 60).withTagIds({30})));
    const auto tied = await(
        store->createEntry(ws, fields.withStartedAt(sameStartAsPulled).withEndedAt(sameStartAsPulled.addSecs(300))));
    const auto early = await(store->createEntry(ws, span(t0 - 3'600'000, 60).withTaskId(20)));
    const auto removed = await(store->createEntry(ws, span(t0, 60)));
    // The deleted entry must not show in either read.
    await(store->deleteEntry(ws, removed.id));
    await(store->createEntry(2, TimeEntryFields{}.withProjectId(50).withStartedAt(at(t0)).withEndedAt(at(t0 + 1000))));
    // The running timer and workspace 2's entry are left out of the list below.
    await(store->startTimer(ws, QStringLiteral("running"), 10, {}, std::nullopt));

    const auto all = await(store->entries(ws));
    std::vector<std::int64_t> ids;
    for (const TimeEntry &entry : all)
        ids.push_back(entry.id);
    // Equal starts: the later row first, as the start index orders them.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{tied.id, 42, 40, late.id, early.id, 41}));
    // A period from the epoch to 2 * t0 covers every entry, so it must list the same entries, in
    // the same order, as the read of all entries.
    EXPECT_EQ(all, await(store->entries(ws, at(0), at(2 * t0))));
    EXPECT_EQ(all.front().project->name, QStringLiteral("Alpha"));
}
