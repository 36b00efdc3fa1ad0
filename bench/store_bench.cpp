// Local store throughput against raw SQLite floors with the same file settings:
//   createEntry (one local entry: row + queued change, awaited from the UI loop)
//     vs one raw transaction inserting the same entry row and outbox row;
//   applyChanges of a 1,000-entry page (inside one transaction)
//     vs raw upserts of the same rows in one transaction.
// Prints the ratio of each store figure to its floor at the end. BM_RoundTrip
// shows the cost of one empty job (UI loop -> worker -> UI loop) for reference.
#include "offline/local_database.h"
#include "offline/local_store.h"

#include "support/coro.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace corvane;

namespace {

constexpr std::int64_t ws = 1;
constexpr std::int64_t t0 = 1'700'000'000'000;

using corvane::test::await;

std::string uuidNo(std::int64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", static_cast<long long>(n));
    return text;
}

Json project(std::int64_t id)
{
    return Json{{"id", id},          {"uuid", uuidNo(id)},  {"workspace_id", ws}, {"name", "Project " + std::to_string(id)},
                {"client", nullptr}, {"color", "#111111"}, {"hourly_rate", 50},  {"billing_type", "hourly"},
                {"status", "active"}};
}

// A workspace of 10 projects, 20 tasks and 10 tags.
Json referencePage()
{
    Json page = {{"projects", Json::array()}, {"tasks", Json::array()}, {"tags", Json::array()}};
    for (int i = 1; i <= 10; ++i)
        page["projects"].push_back(project(i));
    for (int i = 1; i <= 20; ++i)
        page["tasks"].push_back(Json{{"id", 100 + i}, {"uuid", uuidNo(100 + i)}, {"project_id", 1 + i % 10},
                                     {"name", "Task " + std::to_string(i)}, {"status", "active"}});
    for (int i = 1; i <= 10; ++i)
        page["tags"].push_back(Json{{"id", 200 + i}, {"uuid", uuidNo(200 + i)}, {"name", "Tag " + std::to_string(i)},
                                    {"color", "#222222"}});
    return page;
}

Json entriesPage()
{
    Json page = {{"time_entries", Json::array()}};
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t start = t0 - 3'600'000LL * (i + 1);
        page["time_entries"].push_back(Json{
            {"id", 10'000 + i},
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

struct StoreBed {
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<LocalStore> store;
    std::int64_t nextUuid = 1'000'000;

    StoreBed()
    {
        db = std::make_unique<LocalDatabase>(dir.filePath("bench.db").toStdString());
        store = std::make_unique<LocalStore>(*db, 9, [] { return t0; }, [this] { return uuidNo(nextUuid++); },
                                             [](std::uint32_t) { return 0u; });
        const Json page = referencePage();
        await(db->transaction([&](Connection &c) {
            std::set<std::string> seen;
            store->applyChanges(c, ws, page, seen);
            return 0;
        }));
    }
};

// A raw connection on a file with the same schema and pragmas.
struct RawBed {
    QTemporaryDir dir;
    sqlite3 *db = nullptr;

    RawBed()
    {
        {
            LocalDatabase schema(dir.filePath("raw.db").toStdString());
            await(schema.run([](Connection &) { return 0; }));
        }
        sqlite3_open(dir.filePath("raw.db").toUtf8().constData(), &db);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
    }
    ~RawBed() { sqlite3_close(db); }
    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
};

void text(sqlite3_stmt *s, int i, const std::string &v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }

void BM_StoreCreateEntry(benchmark::State &state)
{
    StoreBed bed;
    std::int64_t n = 0;
    for (auto _ : state) {
        ++n;
        const auto entry = await(bed.store->createEntry(ws, QStringLiteral("Bench entry"), 4, Instant::fromMs(t0 - n * 60'000),
                                                        {202, 205}, 103, Instant::fromMs(t0 - n * 60'000 + 30'000),
                                                        OverlapCheck::reject));
        benchmark::DoNotOptimize(entry.id);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RoundTrip(benchmark::State &state)
{
    StoreBed bed;
    for (auto _ : state)
        benchmark::DoNotOptimize(await(bed.db->run([](Connection &) { return 1; })));
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawCreateEntry(benchmark::State &state)
{
    RawBed bed;
    auto *entry = bed.prepare("INSERT INTO local_entries (uuid, workspace_id, user_id, server_id, local_id, project_uuid, "
                              "task_uuid, tag_uuids, description, started_at, ended_at, edited_at, deleted, server_json) "
                              "VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL)");
    auto *outbox = bed.prepare("INSERT INTO outbox (workspace_id, type, action, uuid, payload, edited_at, created_at) "
                               "VALUES (?, 'time_entry', 'upsert', ?, ?, ?, ?)");
    const std::string tags = "[\"" + uuidNo(202) + "\",\"" + uuidNo(205) + "\"]";
    std::int64_t n = 0;
    for (auto _ : state) {
        ++n;
        const std::string uuid = uuidNo(1'000'000 + n);
        const std::int64_t start = t0 - n * 60'000;
        const std::string payload = "{\"project_uuid\":\"" + uuidNo(4) + "\",\"task_uuid\":\"" + uuidNo(103)
                                    + "\",\"tag_uuids\":" + tags + ",\"description\":\"Bench entry\",\"started_at\":\""
                                    + isoMsText(start) + "\",\"ended_at\":\"" + isoMsText(start + 30'000)
                                    + "\",\"overlap\":\"reject\"}";
        bed.exec("BEGIN IMMEDIATE");
        text(entry, 1, uuid);
        sqlite3_bind_int64(entry, 2, ws);
        sqlite3_bind_int64(entry, 3, 9);
        sqlite3_bind_int64(entry, 4, -n);
        text(entry, 5, uuidNo(4));
        text(entry, 6, uuidNo(103));
        text(entry, 7, tags);
        text(entry, 8, "Bench entry");
        sqlite3_bind_int64(entry, 9, start);
        sqlite3_bind_int64(entry, 10, start + 30'000);
        sqlite3_bind_int64(entry, 11, t0);
        sqlite3_step(entry);
        sqlite3_reset(entry);
        sqlite3_bind_int64(outbox, 1, ws);
        text(outbox, 2, uuid);
        text(outbox, 3, payload);
        sqlite3_bind_int64(outbox, 4, t0);
        sqlite3_bind_int64(outbox, 5, t0);
        sqlite3_step(outbox);
        sqlite3_reset(outbox);
        bed.exec("COMMIT");
    }
    sqlite3_finalize(entry);
    sqlite3_finalize(outbox);
    state.SetItemsProcessed(state.iterations());
}

void BM_StoreApplyChanges(benchmark::State &state)
{
    StoreBed bed;
    const Json page = entriesPage();
    for (auto _ : state) {
        const auto count = await(bed.db->transaction([&](Connection &c) {
            std::set<std::string> seen;
            bed.store->applyChanges(c, ws, page, seen);
            return seen.size();
        }));
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_RawApplyChanges(benchmark::State &state)
{
    RawBed bed;
    const Json page = entriesPage();
    struct Row {
        std::string uuid, projectUuid, taskUuid, tags, description, json;
        std::int64_t id, start, end, edited;
    };
    std::vector<Row> rows;
    for (const auto &e : page["time_entries"])
        rows.push_back({e["uuid"], e["project"]["uuid"], e["task"]["uuid"],
                        "[\"" + e["tags"][0]["uuid"].get<std::string>() + "\"]", e["description"], e.dump(), e["id"],
                        *msOrNull(e["started_at"]), *msOrNull(e["ended_at"]), *msOrNull(e["edited_at"])});
    auto *upsert = bed.prepare(
        "INSERT INTO local_entries (uuid, workspace_id, user_id, server_id, local_id, project_uuid, task_uuid, tag_uuids, "
        "description, started_at, ended_at, edited_at, deleted, server_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, "
        "?) ON CONFLICT (uuid) DO UPDATE SET workspace_id = excluded.workspace_id, user_id = excluded.user_id, server_id = "
        "excluded.server_id, project_uuid = excluded.project_uuid, task_uuid = excluded.task_uuid, tag_uuids = "
        "excluded.tag_uuids, description = excluded.description, started_at = excluded.started_at, ended_at = "
        "excluded.ended_at, edited_at = excluded.edited_at, deleted = excluded.deleted, server_json = excluded.server_json");
    for (auto _ : state) {
        bed.exec("BEGIN IMMEDIATE");
        for (const auto &r : rows) {
            text(upsert, 1, r.uuid);
            sqlite3_bind_int64(upsert, 2, ws);
            sqlite3_bind_int64(upsert, 3, 9);
            sqlite3_bind_int64(upsert, 4, r.id);
            sqlite3_bind_int64(upsert, 5, r.id);
            text(upsert, 6, r.projectUuid);
            text(upsert, 7, r.taskUuid);
            text(upsert, 8, r.tags);
            text(upsert, 9, r.description);
            sqlite3_bind_int64(upsert, 10, r.start);
            sqlite3_bind_int64(upsert, 11, r.end);
            sqlite3_bind_int64(upsert, 12, r.edited);
            text(upsert, 13, r.json);
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
        bed.exec("COMMIT");
    }
    sqlite3_finalize(upsert);
    state.SetItemsProcessed(state.iterations() * 1000);
}

// Keeps the real time per iteration of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> perIteration;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration) {
                std::string name = run.benchmark_name();
                perIteration[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string &name)
    {
        auto values = perIteration[name];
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
    // Store and floor runs alternate, so a change in the disk's speed during
    // the run affects both; each ratio uses the medians of five rounds.
    for (int round = 1; round <= 5; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_StoreCreateEntry" + suffix).c_str(), BM_StoreCreateEntry)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_RawCreateEntry" + suffix).c_str(), BM_RawCreateEntry)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    for (int round = 1; round <= 5; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_StoreApplyChanges" + suffix).c_str(), BM_StoreApplyChanges)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_RawApplyChanges" + suffix).c_str(), BM_RawApplyChanges)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *store, const char *floor, double target, double perSecond, const char *unit) {
        const double s = reporter.median(store), f = reporter.median(floor);
        if (s <= 0 || f <= 0)
            return;
        const double r = f / s; // store rate / floor rate
        std::printf("%s: %.1f %s/s, %s: %.1f %s/s, ratio %.2f (target %.1f) %s\n", store, perSecond / s, unit, floor,
                    perSecond / f, unit, r, target, r >= target ? "met" : "NOT met");
    };
    ratio("BM_StoreCreateEntry", "BM_RawCreateEntry", 0.7, 1e6, "entries");
    ratio("BM_StoreApplyChanges", "BM_RawApplyChanges", 0.5, 1e3, "pages");
    benchmark::Shutdown();
    return 0;
}
