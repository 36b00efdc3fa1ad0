/*
 * Each case gets its own database file and a LocalStore whose clock, uuid source and random source
 * read the fields nowMs, nextUuid and randomIndex, so a test can change them between calls. sync
 * and dump block on the database thread, and seed wraps applyChanges in a transaction.
 * seedStandard, outbox and entryRow are built on those two. expectAtomic drives a StatementCounter
 * to make a chosen statement of an operation fail, and compares dumps around each attempt.
 */
#pragma once

// A LocalStore over a temporary database with a controlled clock, uuid and
// random source, plus helpers to seed service data and to check that an edit
// is atomic.

#include "db_fixture.h"
#include "offline/local_store.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

namespace corvane::test {

inline Instant at(std::int64_t ms)
{
    return Instant::fromMs(ms);
}

inline std::string uuidNo(int n)
{
    char text[40];
    // Pads n to twelve digits in the last group, e.g. uuidNo(10) gives
    // 00000000-0000-4000-8000-000000000010. The 40-byte buffer fits the 36 characters plus the
    // terminator.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// The service's JSON of a project, task, tag or time entry.
inline Json serverProject(std::int64_t id, const std::string &uuid, const std::string &name,
                          const std::string &status = "active")
{
    // workspace_id is always 1, even when the project is seeded into another workspace.
    return Json{{"id", id},          {"uuid", uuid},       {"workspace_id", 1}, {"name", name},
                {"client", nullptr}, {"color", "#111111"}, {"hourly_rate", 0},  {"billing_type", "non_billable"},
                {"status", status}};
}
inline Json serverTask(std::int64_t id, const std::string &uuid, std::int64_t projectId, const std::string &name,
                       const std::string &status = "active")
{
    return Json{{"id", id}, {"uuid", uuid}, {"project_id", projectId}, {"name", name}, {"status", status}};
}
inline Json serverTag(std::int64_t id, const std::string &uuid, const std::string &name)
{
    return Json{{"id", id}, {"uuid", uuid}, {"name", name}, {"color", "#222222"}};
}
inline Json serverEntry(std::int64_t id, const std::string &uuid, const std::string &projectUuid,
                        const std::string &startedAt, const Json &endedAt)
{
    // Tests compare against these fixed values: user 9, description "server", the edited_at time
    // and an empty tag list. The project is referenced only by a nested uuid.
    return Json{{"id", id},
                {"uuid", uuid},
                {"project", Json{{"uuid", projectUuid}}},
                {"user_id", 9},
                {"description", "server"},
                {"started_at", startedAt},
                {"ended_at", endedAt},
                {"edited_at", "2024-01-01T00:00:00.000Z"},
                {"tags", Json::array()}};
}

class StoreTest : public ::testing::Test {
protected:
    static constexpr std::int64_t ws = 1;
    static constexpr std::int64_t t0 = 1'700'000'000'000; // 2023-11-14T22:13:20Z

    TempDir dir;
    StatementCounter counter;
    // The clock lambda reads this on every call, so changing it moves the store's time.
    std::int64_t nowMs = t0;
    // Post-incremented from 1, so the first uuid handed out is uuidNo(1001).
    int nextUuid = 1;
    // The random source returns this modulo the requested bound.
    std::uint32_t randomIndex = 3;
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<LocalStore> store;

    StoreTest()
    {
        // counter.hook() sees every statement on this connection, which lets expectAtomic make a
        // chosen statement fail.
        database = std::make_unique<LocalDatabase>(dir.file("store.db").toStdString(), counter.hook());
        // The 9 given here is the user that null service user ids fall back to in the tests.
        store = std::make_unique<LocalStore>(
            *database, 9, [this] { return nowMs; }, [this] { return uuidNo(1000 + nextUuid++); },
            [this](std::uint32_t bound) { return randomIndex % bound; });
    }

    template <typename F> auto sync(F fn)
    {
        // Blocks until the database thread has run fn. fn is captured by value and the lambda is
        // mutable, so a stateful fn still works.
        return await(database->run([this, fn](Connection &c) mutable { return fn(*store, c); }));
    }

    std::string dump()
    {
        return await(database->run([](Connection &c) { return dumpAll(c); }));
    }

    // Seeds the workspace from a downloaded page.
    void seed(const Json &page, std::int64_t workspace = ws)
    {
        sync([&page, workspace](LocalStore &s, Connection &c) {
            std::set<std::string> seen;
            // The transaction means a page that throws leaves no partial rows. The seen set is
            // discarded.
            c.transaction([&] { s.serverChanges().applyChanges(c, workspace, page, seen); });
        });
    }

    // P1 (server id 10) active, P2 (11) completed; tasks 20 (P1), 21 (P2); tags 30, 31.
    void seedStandard()
    {
        seed(Json{{"projects", Json::array({serverProject(10, uuidNo(10), "Alpha"),
                                            serverProject(11, uuidNo(11), "Done project", "completed")})},
                  {"tasks",
                   Json::array({serverTask(20, uuidNo(20), 10, "Design"), serverTask(21, uuidNo(21), 11, "Old")})},
                  {"tags", Json::array({serverTag(30, uuidNo(30), "urgent"), serverTag(31, uuidNo(31), "later")})}});
    }

    std::vector<OutboxRow> outbox()
    {
        // The where clause "1" matches every row, and seq keeps the queue's order.
        return sync([](LocalStore &, Connection &c) { return Outbox::select(c, "1 ORDER BY seq"); });
    }
    std::optional<EntryRow> entryRow(const std::string &uuid)
    {
        // Empty when no entry has that uuid; callers dereference it directly.
        return sync([uuid](LocalStore &, Connection &c) { return Entries::selectOne(c, "uuid = ?", uuid); });
    }

    // Runs `op` (which must succeed) once per statement of its transaction with
    // that statement failing, and checks every failure leaves the file as it was;
    // then runs it for real.
    void expectAtomic(const std::function<void(LocalStore &, Connection &)> &op)
    {
        const std::string before = dump();
        // Stays 0 if op throws before reaching COMMIT, which the ASSERT_GT below then reports.
        int commitAt = 0;
        counter.reset();
        counter.failAt = -1;
        // Count the statements up to COMMIT, failing the COMMIT itself.
        auto probe = [&] {
            sync([&](LocalStore &s, Connection &c) {
                // The probe swaps in its own hook to number statements and throws at COMMIT, so
                // the transaction rolls back and the file stays as it was.
                c.setStatementHook([&](std::string_view sql) {
                    ++counter.seen;
                    if (sql == "COMMIT") {
                        commitAt = counter.seen;
                        throw DatabaseError("probe");
                    }
                });
                try {
                    op(s, c);
                } catch (...) {
                }
                // Restores the counter's hook, reached even when op throws because the throw is
                // caught above.
                c.setStatementHook(counter.hook());
            });
        };
        probe();
        // Requires at least one statement before COMMIT, and the dump check confirms the failed
        // COMMIT left nothing behind.
        ASSERT_GT(commitAt, 1);
        ASSERT_EQ(dump(), before);
        for (int i = 1; i <= commitAt; ++i) {
            SCOPED_TRACE("failing statement " + std::to_string(i) + " of " + std::to_string(commitAt));
            // Arms statement i to fail. Each failure must reach op's caller as a DatabaseError and
            // leave the file unchanged.
            counter.reset(i);
            bool failed = false;
            sync([&](LocalStore &s, Connection &c) {
                try {
                    op(s, c);
                } catch (const DatabaseError &) {
                    failed = true;
                }
            });
            counter.reset();
            EXPECT_TRUE(failed);
            EXPECT_EQ(dump(), before);
        }
        // The real run must change the file; otherwise the unchanged dumps above would prove
        // nothing.
        sync([&](LocalStore &s, Connection &c) { op(s, c); });
        EXPECT_NE(dump(), before);
    }
};

// Checks an ApiException's status, code and message.
#define EXPECT_API_ERROR(statement, wantStatus, wantCode, wantMessage)                                                 \
    do {                                                                                                               \
        try {                                                                                                          \
            statement;                                                                                                 \
            ADD_FAILURE() << "no error from " #statement;                                                              \
        } catch (const ApiException &e) {                                                                              \
            EXPECT_EQ(e.statusCode(), wantStatus);                                                                     \
            EXPECT_EQ(e.code().value_or(QString()), QString(wantCode));                                                \
            EXPECT_EQ(e.message(), QString(wantMessage));                                                              \
        }                                                                                                              \
    } while (0)

} // namespace corvane::test
