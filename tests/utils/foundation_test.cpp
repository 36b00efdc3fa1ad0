/*
 * Checks the basic building blocks: strict ISO-8601 instant parsing and writing, wall-clock
 * calendar arithmetic, the coroutine helpers `whenAll`, `spawn` and `runOffThread`, and typed
 * preference stores. Coroutine results are taken through `test::await`, and timed coroutines come
 * from `delayed`, which waits on a single-shot `QTimer`. Preferences are checked the same way
 * against an in-memory store and an INI-file store that is reopened from disk.
 */
#include "platform/preferences.h"
#include "support/coro.h"
#include "support/temp_dir.h"
#include "utils/async.h"
#include "utils/time_types.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace corvane;

namespace {

// An empty `ms` means the text must be rejected.
struct IsoCase {
    const char *text;
    std::optional<std::int64_t> ms;
};

TEST(IsoInstant, ParsesStrictlyAndFloorsBelowTheMillisecond)
{
    // Only an explicit Z or a UTC offset (with or without a colon) is accepted. Seconds are
    // optional, and fraction digits beyond three are floored, so .1239 gives 123 and .999999 gives
    // 999. A missing zone, an impossible date, hour 24, an empty fraction or trailing text are all
    // rejected. An offset that moves the UTC instant outside years 0001 to 9999 is also rejected,
    // so 00:30+01:00 on 1 January of year 1 fails.
    const IsoCase cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-03-04T20:30:00Z", 1709584200000},
        {"2024-03-04T20:30:00.123Z", 1709584200123},
        {"2024-03-04T20:30:00.1239Z", 1709584200123},
        {"2024-03-04T20:30:00.999999Z", 1709584200999},
        {"2024-03-04T20:30:00.5Z", 1709584200500},
        {"2024-03-04T21:30:00+01:00", 1709584200000},
        {"2024-03-04T15:00:00-0530", 1709584200000},
        {"2024-03-04T20:30Z", 1709584200000},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-03-04T20:30:00", std::nullopt},
        {"2024-03-04", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-03-04T24:00:00Z", std::nullopt},
        {"2024-03-04T20:30:00.Z", std::nullopt},
        {"2024-03-04T20:30:00Zjunk", std::nullopt},
        {"", std::nullopt},
        // every accepted instant can be written back in years 0001 to 9999
        {"0001-01-01T00:00:00Z", -62135596800000},
        {"9999-12-31T23:59:59.999Z", 253402300799999},
        {"0001-01-01T00:30:00+01:00", std::nullopt},
        {"9999-12-31T23:30:00-01:00", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = parseIsoInstant(std::string_view(c.text));
        // `ASSERT_EQ` stops the test here so that `*c.ms` is never read on an empty optional.
        ASSERT_EQ(got.has_value(), c.ms.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->ms, *c.ms) << c.text;
        }
    }
}

TEST(IsoInstant, WritesThreeDecimalsAndZ)
{
    // Milliseconds are always written as three digits, and a negative instant such as -1 ms still
    // formats as the last millisecond of 1969.
    EXPECT_EQ(isoMs(Instant{1709584200000}), "2024-03-04T20:30:00.000Z");
    EXPECT_EQ(isoMs(Instant{1709584200007}), "2024-03-04T20:30:00.007Z");
    EXPECT_EQ(isoMs(Instant{-1}), "1969-12-31T23:59:59.999Z");
}

// 30 March 2024 is a Saturday, expected as day 6. Adding 60 minutes to 23:30 rolls over to 00:30
// on the next day, with no zone shifts involved.
TEST(WallClock, CalendarArithmeticHasNoDaylightSavingJumps)
{
    const auto w = WallClock::fromFields(2024, 3, 30, 23, 30);
    EXPECT_EQ(w.addDays(1), WallClock::fromFields(2024, 3, 31, 23, 30));
    EXPECT_EQ(w.addMinutes(60), WallClock::fromFields(2024, 3, 31, 0, 30));
    EXPECT_EQ(w.startOfDay(), WallClock::fromFields(2024, 3, 30));
    EXPECT_EQ(w.dayOfWeek(), 6);
    EXPECT_EQ(w.minuteOfDay(), 23 * 60 + 30);
    const auto early = WallClock::fromFields(1960, 1, 1, 6, 7, 8, 9);
    EXPECT_EQ(early.hour(), 6);
    EXPECT_EQ(early.millisecond(), 9);
    EXPECT_EQ(early.date(), QDate(1960, 1, 1));
    // Before year 1 (QDate's year -1) days still follow one another.
    EXPECT_EQ(WallClock::fromFields(0, 12, 30, 12).addDays(1), WallClock::fromFields(0, 12, 31, 12));
    // Year 0 is followed directly by year 1.
    EXPECT_EQ(WallClock::fromFields(0, 12, 31, 12).addDays(1), WallClock::fromFields(1, 1, 1, 12));
    EXPECT_EQ(WallClock::fromDate(QDate(-1, 12, 31)), WallClock::fromFields(0, 12, 31));
}

// `fail` decides whether it throws after the wait, with the delay in the message so callers can
// tell which task failed.
QCoro::Task<> delayed(int ms, bool fail)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    if (fail)
        throw std::runtime_error("failed after " + std::to_string(ms));
}

// The 5 ms task fails before the 30 ms one, so the earliest failure in time is reported, not the
// first task in the list.
TEST(Async, WhenAllWaitsForEveryTaskAndReportsTheFirstFailure)
{
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(delayed(30, true));
    tasks.push_back(delayed(5, true));
    tasks.push_back(delayed(10, false));
    try {
        test::await(whenAll(std::move(tasks)));
        FAIL() << "expected a failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "failed after 5");
    }
    // An empty list must complete at once without throwing.
    test::await(whenAll({}));
}

TEST(Async, SpawnRoutesAnEscapedExceptionToTheHandler)
{
    // The current handler is saved and restored at the end so later tests keep it.
    const auto previous = uncaughtHandler();
    std::string seen;
    setUncaughtHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            seen = ex.what();
        }
    });
    // The task throws after `spawn` returns, so the test polls until the handler has recorded a
    // message.
    spawn(delayed(1, true));
    EXPECT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "failed after 1");
    setUncaughtHandler(previous);
}

// The thread a coroutine carries on in after `task`, whatever its outcome.
template <typename T> QCoro::Task<std::thread::id> threadAfter(QCoro::Task<T> task)
{
    // Any exception is swallowed so the resuming thread can be reported for both outcomes.
    try {
        co_await std::move(task);
    } catch (...) {
    }
    co_return std::this_thread::get_id();
}

TEST(Async, RunOffThreadRunsTheJobElsewhereAndCarriesOnOnTheUiThread)
{
    const std::thread::id ui = std::this_thread::get_id();
    const auto where = [] { return std::this_thread::get_id(); };
    // The job is expected to run on a thread other than the calling one.
    EXPECT_NE(test::await(runOffThread(where)), ui);

    const auto fails = []() -> int { throw std::runtime_error("parse failed"); };
    try {
        test::await(runOffThread(fails));
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "parse failed");
    }

    const auto answers = [] { return 42; };
    // After awaiting, success or failure, the coroutine is expected to resume on the calling
    // thread.
    EXPECT_EQ(test::await(threadAfter(runOffThread(answers))), ui);
    EXPECT_EQ(test::await(threadAfter(runOffThread(fails))), ui);
}

// A value read under the other type comes back empty, and setting a key with a new type replaces
// the old value, so the old type can no longer read it.
template <typename Prefs> void checkTypedValues(Prefs &p)
{
    test::await(p.setString("a", "text"));
    test::await(p.setInt("n", 42));
    EXPECT_EQ(test::await(p.getString("a")), QString("text"));
    EXPECT_EQ(test::await(p.getInt("n")), 42);
    EXPECT_FALSE(test::await(p.getInt("a")).has_value());
    EXPECT_FALSE(test::await(p.getString("n")).has_value());
    test::await(p.setString("n", "now text"));
    EXPECT_FALSE(test::await(p.getInt("n")).has_value());
    test::await(p.remove("a"));
    EXPECT_FALSE(test::await(p.getString("a")).has_value());
}

TEST(Preferences, KeepTypesAndSurviveReopening)
{
    MemoryPreferences memory;
    checkTypedValues(memory);

    test::TempDir dir;
    const QString path = dir.file("prefs.ini");
    {
        // The inner scope destroys this store before the file is opened again, so `reopened` reads
        // what was written to disk.
        SettingsPreferences settings(path);
        checkTypedValues(settings);
        // The key contains a space, dots, brackets and a colon, and the value contains quotes, so
        // both must round-trip through the file unchanged.
        test::await(settings.setString("auth.session (example.com:8443)", "{\"user\":1}"));
        test::await(settings.setInt("defaultProjectId_7", -3));
    }
    SettingsPreferences reopened(path);
    EXPECT_EQ(test::await(reopened.getString("auth.session (example.com:8443)")), QString("{\"user\":1}"));
    EXPECT_EQ(test::await(reopened.getInt("defaultProjectId_7")), -3);
}

} // namespace
