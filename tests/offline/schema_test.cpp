#include "db_fixture.h"
#include "offline/local_storage_exception.h"
#include "offline/tables.h"

#include <QFile>

#include <sqlite3.h>

using namespace corvane;
using corvane::test::StatementCounter;

namespace {

// The exact CREATE text SQLite stores, in creation (rowid) order; any change to a table or index
// definition must be mirrored here.
const std::vector<std::pair<std::string, std::string>> kExpectedSchema = {
    {"local_projects",
     R"(CREATE TABLE "local_projects" ("uuid" TEXT NOT NULL, "workspace_id" INTEGER NOT NULL, "server_id" INTEGER NULL, "local_id" INTEGER NOT NULL, "json" TEXT NOT NULL, PRIMARY KEY ("uuid")))"},
    {"local_tasks",
     R"(CREATE TABLE "local_tasks" ("uuid" TEXT NOT NULL, "workspace_id" INTEGER NOT NULL, "server_id" INTEGER NULL, "local_id" INTEGER NOT NULL, "project_uuid" TEXT NOT NULL, "json" TEXT NOT NULL, PRIMARY KEY ("uuid")))"},
    {"local_tags",
     R"(CREATE TABLE "local_tags" ("uuid" TEXT NOT NULL, "workspace_id" INTEGER NOT NULL, "server_id" INTEGER NULL, "local_id" INTEGER NOT NULL, "json" TEXT NOT NULL, PRIMARY KEY ("uuid")))"},
    {"local_entries",
     R"(CREATE TABLE "local_entries" ("uuid" TEXT NOT NULL, "workspace_id" INTEGER NOT NULL, "user_id" INTEGER NOT NULL, "server_id" INTEGER NULL, "local_id" INTEGER NOT NULL, "project_uuid" TEXT NOT NULL, "task_uuid" TEXT NULL, "tag_uuids" TEXT NOT NULL DEFAULT '[]', "description" TEXT NULL, "started_at" INTEGER NOT NULL, "ended_at" INTEGER NULL, "edited_at" INTEGER NOT NULL, "deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), "server_json" TEXT NULL, PRIMARY KEY ("uuid")))"},
    {"outbox",
     R"(CREATE TABLE "outbox" ("seq" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "workspace_id" INTEGER NOT NULL, "type" TEXT NOT NULL, "action" TEXT NOT NULL, "uuid" TEXT NOT NULL, "payload" TEXT NOT NULL, "edited_at" INTEGER NOT NULL, "created_at" INTEGER NOT NULL, "status" TEXT NOT NULL DEFAULT 'pending', "code" TEXT NULL, "message" TEXT NULL, "detail" TEXT NULL, "attempts" INTEGER NOT NULL DEFAULT 0))"},
    {"meta", R"(CREATE TABLE "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key")))"},
    {"notices",
     R"(CREATE TABLE "notices" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "workspace_id" INTEGER NOT NULL, "created_at" INTEGER NOT NULL, "message" TEXT NOT NULL))"},
    {"entries_by_start", "CREATE INDEX entries_by_start ON local_entries (workspace_id, started_at)"},
    {"outbox_by_uuid", "CREATE INDEX outbox_by_uuid ON outbox (uuid)"},
};

// Lists every table and index with its SQL. SQLite's own objects and automatic indices, whose sql
// is NULL, are left out.
std::vector<std::pair<std::string, std::string>> schemaOf(Connection &c)
{
    std::vector<std::pair<std::string, std::string>> out;
    Query q(c, "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    while (q.next())
        out.emplace_back(q.text(0), q.text(1));
    return out;
}

// Raw file access, outside the worker.
struct RawFile {
    sqlite3 *db = nullptr;
    explicit RawFile(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~RawFile() { sqlite3_close(db); }
    // Fails the current test with the SQL text if any statement in the string fails.
    void exec(const char *sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // Runs a query and joins the first column of every row, each followed by ";"; an empty result
    // gives "".
    std::string one(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        std::string out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out += std::string(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))) + ";";
        sqlite3_finalize(s);
        return out;
    }
};

} // namespace

TEST(Schema, NewFileHasTheTablesIndicesVersionAndPragmas)
{
    corvane::test::TempDir dir;
    const auto path = dir.file("user.db").toStdString();
    {
        LocalDatabase db(path);
        const auto schema = test::await(db.run([](Connection &c) { return schemaOf(c); }));
        EXPECT_EQ(schema, kExpectedSchema);
        EXPECT_EQ(test::await(db.run([](Connection &c) { return *c.scalar("PRAGMA user_version"); })), 1);
        EXPECT_EQ(test::await(db.run([](Connection &c) { return *c.scalarText("PRAGMA journal_mode"); })), "wal");
        // synchronous 2 is FULL.
        EXPECT_EQ(test::await(db.run([](Connection &c) { return *c.scalar("PRAGMA synchronous"); })), 2);
        std::vector<std::string> names;
        for (const auto &e : LocalDatabase::allSchemaEntities())
            names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"local_projects", "local_tasks", "local_tags", "local_entries",
                                                   "outbox", "meta", "notices"}));
    }
    // Reopening runs only the version read and the two pragmas.
    StatementCounter counter;
    LocalDatabase again(path, counter.hook());
    const auto schema = test::await(again.run([](Connection &c) { return schemaOf(c); }));
    EXPECT_EQ(schema, kExpectedSchema);
    // The last statement is the schemaOf query itself; no CREATE runs on reopen.
    EXPECT_EQ(counter.texts,
              (std::vector<std::string>{"PRAGMA user_version", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                                        "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                                        "name NOT LIKE 'sqlite_%' ORDER BY rowid"}));
}

TEST(Schema, CreationFailingAtAnyStatementLeavesAFileThatOpensLater)
{
    corvane::test::TempDir dir;
    StatementCounter counter;
    {
        LocalDatabase db(dir.file("count.db").toStdString(), counter.hook());
        test::await(db.run([](Connection &) {}));
    }
    const int total = counter.seen;
    // Fifteen statements in all. Creation runs in one transaction, so a failure before COMMIT
    // leaves no partial schema behind.
    ASSERT_EQ(total, 1 + 1 + 7 + 2 + 1 + 1 + 2); // version, BEGIN, tables, indices, version, COMMIT, pragmas
    for (int i = 1; i <= total; ++i) {
        SCOPED_TRACE(i);
        const auto path = dir.file(QStringLiteral("fail%1.db").arg(i)).toStdString();
        {
            StatementCounter failing;
            // Makes the i-th statement fail on this file, so every failure point in the creation
            // sequence is tried once.
            failing.reset(i);
            LocalDatabase db(path, failing.hook());
            EXPECT_THROW(test::await(db.run([](Connection &) {})), LocalStorageException);
        }
        LocalDatabase db(path);
        EXPECT_EQ(test::await(db.run([](Connection &c) { return schemaOf(c); })), kExpectedSchema);
        EXPECT_EQ(test::await(db.run([](Connection &c) { return *c.scalar("PRAGMA user_version"); })), 1);
    }
}

TEST(Schema, AFileOfAnotherVersionDoesNotOpenAndStaysUnchanged)
{
    corvane::test::TempDir dir;
    const QString path = dir.file("v3.db");
    {
        RawFile raw(path);
        raw.exec("CREATE TABLE old (x INTEGER); INSERT INTO old VALUES (5); PRAGMA user_version = 3;");
    }
    {
        LocalDatabase db(path.toStdString());
        EXPECT_THROW(test::await(db.run([](Connection &) {})), LocalStorageException);
        // The refusal repeats on a second job rather than being cleared after the first.
        EXPECT_THROW(test::await(db.run([](Connection &) {})), LocalStorageException);
    }
    RawFile raw(path);
    EXPECT_EQ(raw.one("PRAGMA user_version"), "3;");
    EXPECT_EQ(raw.one("SELECT name FROM sqlite_master"), "old;");
    EXPECT_EQ(raw.one("SELECT x FROM old"), "5;");
    EXPECT_EQ(raw.one("PRAGMA journal_mode"), "delete;");
}

TEST(Schema, DefaultsCheckAndAutoincrement)
{
    corvane::test::TempDir dir;
    LocalDatabase db(dir.file("d.db").toStdString());
    test::await(db.run([](Connection &c) {
        // Inserts with only the required columns, so tag_uuids, deleted and server_id take their
        // defaults.
        Entries::insert(c, LocalEntriesCompanion::insert("e1", 1, 9, -1, "p1", 1000, 2000));
        const auto row = Entries::selectOne(c, "uuid = ?", std::string("e1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->tagUuids, "[]");
        EXPECT_FALSE(row->deleted);
        EXPECT_EQ(row->serverId, std::nullopt);

        EXPECT_THROW(c.execute("UPDATE local_entries SET deleted = 2 WHERE uuid = 'e1'"), DatabaseError);
        // A second row with uuid e1 breaks the primary key.
        EXPECT_THROW(c.execute("INSERT INTO local_entries (uuid, workspace_id, user_id, local_id, project_uuid, "
                               "started_at, edited_at) VALUES ('e1', 1, 1, 1, 'p', 1, 1)"),
                     DatabaseError);
        EXPECT_THROW(c.execute("INSERT INTO meta (key, value) VALUES ('k', NULL)"), DatabaseError);

        for (int i = 0; i < 3; ++i)
            Outbox::insert(c, OutboxCompanion::insert(1, "tag", "upsert", "u", "{}", 5, 6));
        auto first = Outbox::selectOne(c, "seq = 1");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, "pending");
        EXPECT_EQ(first->attempts, 0);
        c.execute("DELETE FROM outbox WHERE seq >= 2");
        // AUTOINCREMENT never reuses deleted sequence numbers: after 1 to 3 and deleting 2 and 3,
        // the next is 4.
        EXPECT_EQ(Outbox::insert(c, OutboxCompanion::insert(1, "tag", "upsert", "u", "{}", 5, 6)), 4);

        for (int i = 0; i < 2; ++i)
            Notices::insert(c, NoticesCompanion::insert(1, 7, "n"));
        c.execute("DELETE FROM notices");
        // Same for notices: after 1 and 2 are deleted, the next id is 3.
        EXPECT_EQ(Notices::insert(c, NoticesCompanion::insert(1, 7, "n")), 3);
    }));
}

TEST(TypedRows, ValueSetsWriteOnlyTheirPresentColumns)
{
    corvane::test::TempDir dir;
    LocalDatabase db(dir.file("t.db").toStdString());
    test::await(db.run([](Connection &c) {
        auto values = LocalEntriesCompanion::insert("e1", 1, 9, -1, "p1", 1000, 2000);
        values.description = OptText("work");
        // toColumns yields only the fields that are set, in table column order, so the description
        // appears between project_uuid and started_at.
        const auto columns = Entries::toColumns(values);
        std::vector<std::string> names;
        for (const auto &[name, value] : columns)
            names.emplace_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"uuid", "workspace_id", "user_id", "local_id", "project_uuid",
                                                   "description", "started_at", "edited_at"}));
        Entries::insert(c, values);
        Entries::insert(c, LocalEntriesCompanion::insert("e2", 1, 9, -2, "p1", 1000, 2000));

        LocalEntriesCompanion change;
        change.serverId = OptInt(42);
        // An update writes only the set field, server_id here, and returns the number of rows it
        // changed.
        EXPECT_EQ(Entries::update(c, change, "uuid = ?", std::string("e1")), 1);
        auto row = *Entries::selectOne(c, "uuid = ?", std::string("e1"));
        EntryRow expected{"e1", 1,      9,    42,           -1,   "p1",  std::nullopt,
                          "[]", "work", 1000, std::nullopt, 2000, false, std::nullopt};
        EXPECT_EQ(row, expected);

        // A present none writes NULL.
        LocalEntriesCompanion clear;
        clear.description = OptText();
        Entries::update(c, clear, "uuid = ?", std::string("e1"));
        EXPECT_EQ(Entries::selectOne(c, "uuid = ?", std::string("e1"))->description, std::nullopt);

        // Upsert writes the present columns over the stored row.
        Meta::upsert(c, MetaCompanion::insert("k", "1"));
        Meta::upsert(c, MetaCompanion::insert("k", "2"));
        EXPECT_EQ(Meta::select(c, "1"), (std::vector<MetaRow>{{"k", "2"}}));

        // A missing required column is refused before any SQL runs.
        LocalTagsCompanion partial;
        partial.uuid = std::string("t");
        try {
            Tags::insert(c, partial);
            ADD_FAILURE();
        } catch (const InvalidDataError &e) {
            // The error lists the unset required fields by their field names, and no row is
            // written.
            EXPECT_EQ(e.fields(), (std::vector<std::string>{"workspaceId", "localId", "json"}));
        }
        EXPECT_TRUE(Tags::select(c, "1").empty());
    }));
}

TEST(TypedRows, APreparedUpsertRunsEachValueSetAsAStatementOfItsOwn)
{
    corvane::test::TempDir dir;
    StatementCounter counter;
    LocalDatabase db(dir.file("u.db").toStdString(), counter.hook());
    test::await(db.run([&counter](Connection &c) {
        // A row that fails in SQLite itself, after its statement has started.
        c.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON meta WHEN NEW.key = 'd' BEGIN SELECT RAISE(ABORT, 'no'); END");
        // The presence of the template decides which columns the prepared statement binds; its
        // values don't matter.
        Meta::Upsert upsert(c, Meta::presence(MetaCompanion::insert("", "")), 0);
        counter.reset();
        upsert(MetaCompanion::insert("a", "1"));
        upsert(MetaCompanion::insert("b", "1"));
        upsert(MetaCompanion::insert("a", "2"));
        // Each run is one statement of its own: three runs, three statements.
        EXPECT_EQ(counter.seen, 3);
        // Between runs the cached statement serves other queries of its text.
        Meta::upsert(c, MetaCompanion::insert("c", "1"));
        // The trigger makes SQLite abort key d during the statement; the failed run must not stop
        // later runs.
        EXPECT_THROW(upsert(MetaCompanion::insert("d", "1")), DatabaseError);
        upsert(MetaCompanion::insert("e", "1"));
        // Makes the next statement fail before SQLite runs it; the upsert stays usable afterwards.
        counter.reset(1);
        EXPECT_THROW(upsert(MetaCompanion::insert("f", "1")), DatabaseError);
        counter.reset();
        upsert(MetaCompanion::insert("g", "1"));
        // Only d and f are missing, and a's second run replaced its first value.
        EXPECT_EQ(Meta::select(c, "1 ORDER BY key"),
                  (std::vector<MetaRow>{{"a", "2"}, {"b", "1"}, {"c", "1"}, {"e", "1"}, {"g", "1"}}));

        // A value set with other slots than the prepared ones is refused before any SQL runs.
        const auto required = LocalEntriesCompanion::insert("e1", 1, 9, -1, "p1", 1000, 2000);
        Entries::Upsert entries(c, Entries::presence(required), 0);
        auto more = required;
        more.description = OptText("x");
        // Setting more fields than were prepared is a logic_error; missing required ones is
        // InvalidDataError. Neither writes a row.
        EXPECT_THROW(entries(more), std::logic_error);
        LocalEntriesCompanion fewer;
        fewer.uuid = std::string("e1");
        EXPECT_THROW(entries(fewer), InvalidDataError);
        EXPECT_TRUE(Entries::select(c, "1").empty());
        entries(required);
        EXPECT_EQ(Entries::select(c, "1").size(), 1u);
    }));
}

TEST(Worker, JobsRunInOrderAndCloseFinishesPendingOnes)
{
    corvane::test::TempDir dir;
    auto db = std::make_unique<LocalDatabase>(dir.file("w.db").toStdString());
    std::vector<int> order;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.push_back(db->run([&order, i](Connection &c) {
            c.execute("INSERT INTO meta (key, value) VALUES (?, 'x')", std::to_string(i));
            order.push_back(i);
        }));
    // close runs the five queued jobs in submission order before returning.
    db->close();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto &t : tasks)
        test::await(std::move(t));
    // A job submitted after close fails with DatabaseError.
    EXPECT_THROW(test::await(db->run([](Connection &) { return 1; })), DatabaseError);
    db.reset();
    LocalDatabase reopened(dir.file("w.db").toStdString());
    // All five inserts were committed to the file and are seen on reopening.
    EXPECT_EQ(test::await(reopened.run([](Connection &c) { return *c.scalar("SELECT count(*) FROM meta"); })), 5);
}
