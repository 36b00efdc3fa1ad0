// Local store throughput against raw SQLite floors with the same file settings:
//   createEntry (one local entry: row + queued change, awaited from the UI loop)
//     vs one raw transaction inserting the same entry row and outbox row;
//   applyChanges of a 1,000-entry page (inside one transaction)
//     vs raw upserts of the same rows in one transaction.
// Each benchmark times the store and its floor in alternation and prints the
// median ratio of five runs at the end. BM_RoundTrip shows the cost of one
// empty job (UI loop -> worker -> UI loop) for reference.
#include "offline/local_database.h"
#include "offline/local_store.h"

#include "raw_sqlite.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace corvane;

namespace {

// Every row in both beds belongs to workspace 1, and 9 is the user id throughout.
constexpr std::int64_t ws = 1;
// Epoch milliseconds: the store's clock always returns this value, and every entry time counts
// back from it.
constexpr std::int64_t t0 = 1'700'000'000'000;

using corvane::test::await;
using corvane::test::drive;

// Twelve zero-padded digits after a fixed prefix give each number its own uuid-shaped text; 42
// ends in 000000000042.
std::string uuidNo(std::int64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", static_cast<long long>(n));
    return text;
}

Json project(std::int64_t id)
{
    return Json{{"id", id},           {"uuid", uuidNo(id)},
                {"workspace_id", ws}, {"name", "Project " + std::to_string(id)},
                {"client", nullptr},  {"color", "#111111"},
                {"hourly_rate", 50},  {"billing_type", "hourly"},
                {"status", "active"}};
}

// A workspace of 10 projects, 20 tasks and 10 tags.
Json referencePage()
{
    Json page = {{"projects", Json::array()}, {"tasks", Json::array()}, {"tags", Json::array()}};
    for (int i = 1; i <= 10; ++i)
        page["projects"].push_back(project(i));
    // Tasks 101 to 120 each belong to project 1 + i % 10, so task 110 is in project 1.
    for (int i = 1; i <= 20; ++i)
        page["tasks"].push_back(Json{{"id", 100 + i},
                                     {"uuid", uuidNo(100 + i)},
                                     {"project_id", 1 + i % 10},
                                     {"name", "Task " + std::to_string(i)},
                                     {"status", "active"}});
    for (int i = 1; i <= 10; ++i)
        page["tags"].push_back(Json{{"id", 200 + i},
                                    {"uuid", uuidNo(200 + i)},
                                    {"name", "Tag " + std::to_string(i)},
                                    {"color", "#222222"}});
    return page;
}

Json entriesPage()
{
    Json page = {{"time_entries", Json::array()}};
    for (int i = 0; i < 1000; ++i) {
        // Entry i starts i + 1 hours before t0 and lasts half an hour, so no two entries overlap:
        // entry 0 runs from t0 - 1 h to t0 - 30 min.
        const std::int64_t start = t0 - 3'600'000LL * (i + 1);
        // Its project, task and tag ids (1 + i % 10, 101 + i % 20 and 201 + i % 10) all name rows
        // that referencePage created.
        page["time_entries"].push_back(
            Json{{"id", 10'000 + i},
                 {"uuid", uuidNo(10'000 + i)},
                 {"workspace_id", ws},
                 {"project_id", 1 + i % 10},
                 {"project", Json{{"id", 1 + i % 10}, {"uuid", uuidNo(1 + i % 10)}, {"name", "Project"}}},
                 {"user_id", 9},
                 {"description", "Work item " + std::to_string(i)},
                 {"started_at", isoMsText(start)},
                 {"ended_at", isoMsText(start + 1'800'000)},
                 {"edited_at", isoMsText(start + 1'800'000)},
                 {"task", Json{{"id", 101 + i % 20}, {"uuid", uuidNo(101 + i % 20)}, {"name", "Task"}}},
                 {"tags", Json::array({Json{{"id", 201 + i % 10}, {"uuid", uuidNo(201 + i % 10)}, {"name", "Tag"}}})}});
    }
    return page;
}

// The store's side: its own database in a temporary directory, a LocalStore with a fixed clock,
// and referencePage already applied so that entries can name its projects, tasks and tags.
struct StoreBed {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    // Declared after db and dir, so it is destroyed first, then db, then the directory.
    std::unique_ptr<LocalStore> store;
    // Feeds the store's uuid maker, one number per call; starting at 1'000'000 keeps clear of the
    // reference and page numbers.
    std::int64_t nextUuid = 1'000'000;

    StoreBed()
    {
        db = std::make_unique<LocalDatabase>(dir.filePath("bench.db").toStdString());
        // User 9, a clock frozen at t0, the counting uuid maker, and a function that returns 0 for
        // any argument.
        store = std::make_unique<LocalStore>(
            *db, 9, [] { return t0; }, [this] { return uuidNo(nextUuid++); }, [](std::uint32_t) { return 0u; });
        const Json page = referencePage();
        // Applied through the same server-changes path and inside one transaction, as a synced
        // page would be.
        await(db->transaction([&](Connection &c) {
            std::set<std::string> seen;
            store->serverChanges().applyChanges(c, ws, page, seen);
            return 0;
        }));
    }
};

using bench::RawBed;
using bench::text;

// The floor of one local creation: a raw transaction inserting the entry row
// and the outbox row that the store writes for the same entry.
class RawCreate {
public:
    // Both statements are prepared once here and reused by every call.
    explicit RawCreate(RawBed &bed) : m_bed(bed)
    {
        // server_id and server_json are NULL and deleted is 0, as for an entry made locally.
        m_entry =
            bed.prepare("INSERT INTO local_entries (uuid, workspace_id, user_id, server_id, local_id, project_uuid, "
                        "task_uuid, tag_uuids, description, started_at, ended_at, edited_at, deleted, server_json) "
                        "VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL)");
        m_outbox = bed.prepare("INSERT INTO outbox (workspace_id, type, action, uuid, payload, edited_at, created_at) "
                               "VALUES (?, 'time_entry', 'upsert', ?, ?, ?, ?)");
    }
    // Not copyable: the destructor finalizes the statements this object owns.
    RawCreate(const RawCreate &) = delete;
    RawCreate &operator=(const RawCreate &) = delete;
    ~RawCreate()
    {
        sqlite3_finalize(m_entry);
        sqlite3_finalize(m_outbox);
    }

    void operator()(std::int64_t n)
    {
        // Same start time and 30 s length as the store's entry n.
        const std::string uuid = uuidNo(1'000'000 + n);
        const std::int64_t start = t0 - n * 60'000;
        // The queued change's JSON, with the same fields and overlap choice that BM_CreateEntry
        // passes to the store.
        const std::string payload = "{\"project_uuid\":\"" + uuidNo(4) + "\",\"task_uuid\":\"" + uuidNo(103) +
                                    "\",\"tag_uuids\":" + m_tags +
                                    ",\"description\":\"Bench entry\",\"started_at\":\"" + isoMsText(start) +
                                    "\",\"ended_at\":\"" + isoMsText(start + 30'000) + "\",\"overlap\":\"reject\"}";
        // BEGIN IMMEDIATE takes the write lock at once, and both inserts commit together.
        m_bed.exec("BEGIN IMMEDIATE");
        text(m_entry, 1, uuid);
        sqlite3_bind_int64(m_entry, 2, ws);
        sqlite3_bind_int64(m_entry, 3, 9);
        // local_id is -n, a different value on each call.
        sqlite3_bind_int64(m_entry, 4, -n);
        text(m_entry, 5, uuidNo(4));
        text(m_entry, 6, uuidNo(103));
        text(m_entry, 7, m_tags);
        text(m_entry, 8, "Bench entry");
        sqlite3_bind_int64(m_entry, 9, start);
        sqlite3_bind_int64(m_entry, 10, start + 30'000);
        sqlite3_bind_int64(m_entry, 11, t0);
        sqlite3_step(m_entry);
        // Reset so the statement can run again on the next call; its bindings stay until they are
        // rebound.
        sqlite3_reset(m_entry);
        sqlite3_bind_int64(m_outbox, 1, ws);
        text(m_outbox, 2, uuid);
        text(m_outbox, 3, payload);
        sqlite3_bind_int64(m_outbox, 4, t0);
        sqlite3_bind_int64(m_outbox, 5, t0);
        sqlite3_step(m_outbox);
        sqlite3_reset(m_outbox);
        m_bed.exec("COMMIT");
    }

private:
    RawBed &m_bed;
    sqlite3_stmt *m_entry = nullptr;
    sqlite3_stmt *m_outbox = nullptr;
    // Tags 202 and 205, the same pair BM_CreateEntry passes with withTagIds.
    const std::string m_tags = "[\"" + uuidNo(202) + "\",\"" + uuidNo(205) + "\"]";
};

// The floor of applying a page: raw upserts of the same rows in one transaction.
class RawApply {
public:
    RawApply(RawBed &bed, const Json &page) : m_bed(bed)
    {
        // Every row is extracted and converted here, so the timed call only binds and steps;
        // msOrNull is dereferenced because every page entry has all three times.
        for (const auto &e : page["time_entries"])
            m_rows.push_back({e["uuid"], e["project"]["uuid"], e["task"]["uuid"],
                              "[\"" + e["tags"][0]["uuid"].get<std::string>() + "\"]", e["description"], e.dump(),
                              e["id"], *msOrNull(e["started_at"]), *msOrNull(e["ended_at"]),
                              *msOrNull(e["edited_at"])});
        // Every call writes the same uuids, so from the second call on each row takes the ON
        // CONFLICT update branch; the store side likewise gets the same page again each time.
        m_upsert = bed.prepare(
            "INSERT INTO local_entries (uuid, workspace_id, user_id, server_id, local_id, project_uuid, task_uuid, "
            "tag_uuids, description, started_at, ended_at, edited_at, deleted, server_json) VALUES (?, ?, ?, ?, ?, ?, "
            "?, "
            "?, ?, ?, ?, ?, 0, ?) ON CONFLICT (uuid) DO UPDATE SET workspace_id = excluded.workspace_id, user_id = "
            "excluded.user_id, server_id = excluded.server_id, project_uuid = excluded.project_uuid, task_uuid = "
            "excluded.task_uuid, tag_uuids = excluded.tag_uuids, description = excluded.description, started_at = "
            "excluded.started_at, ended_at = excluded.ended_at, edited_at = excluded.edited_at, deleted = "
            "excluded.deleted, server_json = excluded.server_json");
    }
    RawApply(const RawApply &) = delete;
    RawApply &operator=(const RawApply &) = delete;
    ~RawApply() { sqlite3_finalize(m_upsert); }

    void operator()()
    {
        m_bed.exec("BEGIN IMMEDIATE");
        for (const auto &r : m_rows) {
            text(m_upsert, 1, r.uuid);
            sqlite3_bind_int64(m_upsert, 2, ws);
            sqlite3_bind_int64(m_upsert, 3, 9);
            // server_id and local_id both take the server's id.
            sqlite3_bind_int64(m_upsert, 4, r.id);
            sqlite3_bind_int64(m_upsert, 5, r.id);
            text(m_upsert, 6, r.projectUuid);
            text(m_upsert, 7, r.taskUuid);
            text(m_upsert, 8, r.tags);
            text(m_upsert, 9, r.description);
            sqlite3_bind_int64(m_upsert, 10, r.start);
            sqlite3_bind_int64(m_upsert, 11, r.end);
            sqlite3_bind_int64(m_upsert, 12, r.edited);
            text(m_upsert, 13, r.json);
            sqlite3_step(m_upsert);
            sqlite3_reset(m_upsert);
        }
        m_bed.exec("COMMIT");
    }

private:
    struct Row {
        std::string uuid, projectUuid, taskUuid, tags, description, json;
        std::int64_t id, start, end, edited;
    };
    RawBed &m_bed;
    std::vector<Row> m_rows;
    sqlite3_stmt *m_upsert = nullptr;
};

// Times the store's operation and its floor in turn within every iteration,
// swapping which goes first, so both meet the same disk: the disk's speed
// drifts by tens of percent within seconds, which separate runs cannot
// cancel. Reports each rate and the ratio store / floor.
template <typename StoreOp, typename FloorOp>
void paired(benchmark::State &state, StoreOp &&storeOp, FloorOp &&floorOp, double itemsPerOp)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration storeTime{}, floorTime{};
    std::int64_t n = 0;
    for (auto _ : state) {
        ++n;
        // n = 1 runs the store then the floor, n = 2 the floor then the store, and so on.
        const bool storeFirst = n % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            // The store runs on turn 0 when storeFirst is true, and on turn 1 otherwise.
            const bool store = (turn == 0) == storeFirst;
            const auto begin = Clock::now();
            // Both ops get n, so the creation benchmark writes a new row each iteration.
            if (store)
                storeOp(n);
            else
                floorOp(n);
            (store ? storeTime : floorTime) += Clock::now() - begin;
        }
    }
    const double storeSeconds = std::chrono::duration<double>(storeTime).count();
    const double floorSeconds = std::chrono::duration<double>(floorTime).count();
    // itemsPerOp turns calls into rows: 1,000 per call for a page.
    state.counters["store_per_s"] = double(n) * itemsPerOp / storeSeconds;
    state.counters["floor_per_s"] = double(n) * itemsPerOp / floorSeconds;
    // Floor time over store time, which is store rate over floor rate: a floor of 1 s against a
    // store of 2 s gives 0.5.
    state.counters["ratio"] = floorSeconds / storeSeconds;
}

void BM_CreateEntry(benchmark::State &state)
{
    // Both beds are built before timing starts, each in its own temporary directory.
    StoreBed bed;
    RawBed rawBed;
    RawCreate raw(rawBed);
    paired(
        state,
        [&](std::int64_t n) {
            // The same description, times, project, task and tags that RawCreate writes for n.
            const auto entry =
                drive(bed.store->createEntry(ws, TimeEntryFields{}
                                                     .withDescription(QStringLiteral("Bench entry"))
                                                     .withStartedAt(Instant::fromMs(t0 - n * 60'000))
                                                     .withEndedAt(Instant::fromMs(t0 - n * 60'000 + 30'000))
                                                     .withProjectId(4)
                                                     .withTaskId(103)
                                                     .withTagIds({202, 205})
                                                     .withOverlap(OverlapCheck::reject)));
            benchmark::DoNotOptimize(entry.id);
        },
        raw, 1);
}

void BM_ApplyChanges(benchmark::State &state)
{
    StoreBed bed;
    RawBed rawBed;
    const Json page = entriesPage();
    RawApply raw(rawBed, page);
    paired(
        state,
        [&](std::int64_t) {
            // The same page on every iteration, mirroring the floor, which rewrites the same rows
            // each time.
            const auto count = drive(bed.db->transaction([&](Connection &c) {
                // A fresh seen set on each call, so no iteration starts with what the last one
                // collected.
                std::set<std::string> seen;
                bed.store->serverChanges().applyChanges(c, ws, page, seen);
                return seen.size();
            }));
            benchmark::DoNotOptimize(count);
        },
        [&](std::int64_t) { raw(); }, 1000);
}

void BM_RoundTrip(benchmark::State &state)
{
    StoreBed bed;
    // The job touches no table and returns 1, so only the trip there and back is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(drive(bed.db->run([](Connection &) { return 1; })));
}

// Keeps each run's ratio for the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by benchmark function name; each repetition adds one ratio.
    std::map<std::string, std::vector<double>> ratios;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            const auto ratio = run.counters.find("ratio");
            // Takes per-repetition runs only: the aggregate rows also carry a ratio counter and
            // would otherwise be counted again.
            if (run.run_type == Run::RT_Iteration && ratio != run.counters.end())
                ratios[run.run_name.function_name].push_back(ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Not const, because operator[] inserts an empty list for an unknown name, which then gives 0.
    // With five sorted ratios it returns index 2, the middle one; with an even count, the upper of
    // the middle two.
    double median(const std::string &name)
    {
        auto values = ratios[name];
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Uses real time because the jobs run on a worker, and this thread's CPU time would miss them.
    benchmark::RegisterBenchmark("BM_RoundTrip", BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
    // Five repetitions of at least 2 s each give the five ratios whose median is checked below.
    benchmark::RegisterBenchmark("BM_CreateEntry", BM_CreateEntry)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(2)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("BM_ApplyChanges", BM_ApplyChanges)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2)
        ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The targets are minimum ratios: the store must reach 80% of the floor's rate for creation
    // and 70% for applying a page.
    for (const auto &[name, target] : {std::pair{"BM_CreateEntry", 0.8}, std::pair{"BM_ApplyChanges", 0.7}}) {
        const double ratio = reporter.median(name);
        // A ratio of 0 means the benchmark was filtered out or reported no ratio, and then nothing
        // is printed.
        if (ratio > 0)
            std::printf("%s: median ratio store / floor %.2f over %zu runs (target %.1f) %s\n", name, ratio,
                        reporter.ratios[name].size(), target, ratio >= target ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
