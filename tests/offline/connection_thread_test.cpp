#include "db_fixture.h"

#include <sqlite3.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace corvane::test {
namespace {

// The connection runs without SQLite's own locking: a statement from any
// thread but the one that opened it must be refused before it reaches SQLite,
// and the connection must stay usable on its own thread.
TEST(ConnectionThreads, StatementsRunOnlyOnTheOpeningThread)
{
    TempDir dir;
    Connection connection((dir.path() + QStringLiteral("/threads.db")).toStdString());
    connection.execute("CREATE TABLE t (v INTEGER)");
    connection.execute("INSERT INTO t (v) VALUES (?1)", 1);

    struct Case {
        const char *name;
        std::function<void()> statement;
    };
    const std::vector<Case> cases = {
        {"write", [&] { connection.execute("INSERT INTO t (v) VALUES (?1)", 2); }},
        // Already prepared on the opening thread: the cached statement is refused too.
        {"cached read", [&] { connection.scalar("SELECT count(*) FROM t"); }},
        {"transaction", [&] { connection.transaction([&] { connection.execute("DELETE FROM t"); }); }},
    };
    connection.scalar("SELECT count(*) FROM t");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::exception_ptr error;
        std::thread other([&] {
            try {
                c.statement();
            } catch (...) {
                error = std::current_exception();
            }
        });
        other.join();
        ASSERT_TRUE(error) << "the statement ran on another thread";
        EXPECT_THROW(std::rethrow_exception(error), std::logic_error);
    }
    EXPECT_EQ(connection.scalar("SELECT count(*) FROM t"), 1);
    EXPECT_FALSE(connection.inTransaction());
}

// Through the database every job runs on its worker.
TEST(ConnectionThreads, TheDatabaseRunsItsJobsOnItsWorker)
{
    TempDir dir;
    LocalDatabase database((dir.path() + QStringLiteral("/worker.db")).toStdString());
    const auto worker = await(database.run([](Connection &c) {
        c.scalar("SELECT 1");
        return std::this_thread::get_id();
    }));
    EXPECT_NE(worker, std::this_thread::get_id());
    database.close();
}

// A job that reads many pages leaves them cached only until the worker has
// nothing left to do; a small working set stays cached.
TEST(ConnectionThreads, AnIdleDatabaseKeepsLittleOfItsPageCache)
{
    TempDir dir;
    LocalDatabase database((dir.path() + QStringLiteral("/cache.db")).toStdString());
    const auto cacheUsed = [](Connection &c) {
        int used = 0;
        int highest = 0;
        sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    const int small = await(database.transaction([&](Connection &c) {
        c.execute("CREATE TABLE small (v TEXT)");
        c.execute("INSERT INTO small (v) VALUES ('x')");
        return cacheUsed(c);
    }));
    EXPECT_EQ(await(database.run(cacheUsed)), small) << "a few pages are kept";

    const int busy = await(database.transaction([&](Connection &c) {
        c.execute("CREATE TABLE big (v BLOB)");
        c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                  "INSERT INTO big (v) SELECT randomblob(1000) FROM n");
        c.scalar("SELECT sum(length(v)) FROM big");
        return cacheUsed(c);
    }));
    EXPECT_GT(busy, 1024 * 1024);
    EXPECT_LT(await(database.run(cacheUsed)), 256 * 1024) << "the big read's pages are still held";
    EXPECT_EQ(await(database.run([](Connection &c) { return c.scalar("SELECT count(*) FROM big"); })), 2000);
    database.close();
}

} // namespace
} // namespace corvane::test
