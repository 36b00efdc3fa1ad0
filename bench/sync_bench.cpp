// Sync engine throughput against floors over the same loopback service:
//   a full download of 20,000 entries in the service's pages of 100
//     vs fetching the same pages with a bare QNetworkAccessManager and
//     upserting the same rows with raw SQLite (same schema and pragmas);
//   a push of 10,000 queued changes in batches of 100
//     vs reading the same batches raw, posting the same bodies and writing
//     the same results raw (outbox rows deleted, entry rows rewritten).
// Each figure is the median of three rounds; peak memory is the rise of the
// process's peak resident set (VmHWM, reset before each run) over its
// resident set before the run.
#include "api/api_client.h"
#include "devservice/dev_service.h"
#include "offline/local_database.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"

#include "process_status.h"
#include "raw_sqlite.h"
#include "support/coro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// The workspace id is fixed at 1 throughout, and the raw URLs ("/workspaces/1/...") and meta keys
// ("ws.1.ready", "ws.1.since") hard-code the same value, so changing it means changing those
// strings too.
constexpr std::int64_t ws = 1;
constexpr std::int64_t userId = 9;
// Every clock in the bench returns this fixed instant in milliseconds, so server_time and every
// computed start and end time stay the same across runs.
constexpr std::int64_t t0 = 1'700'000'000'000;
// The download spans kEntries / kPage = 200 pages, and the push is expected to take kChanges /
// kPage = 100 batches; main checks both counts.
constexpr int kEntries = 20'000;
constexpr int kChanges = 10'000;
constexpr int kPage = 100;

using corvane::test::await;

// Builds a UUID-shaped string whose last group is n zero-padded to 12 digits, e.g. uuidNo(7) ends
// in "000000000007", so each id maps to a UUID that can be reproduced.
std::string uuidNo(std::int64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", static_cast<long long>(n));
    return text;
}

// ---- memory

using bench::statusKb;

// The result of one run: wall time in seconds, and the rise of peak resident memory over the
// resident set before the run, in MB.
struct Measure {
    double seconds = 0;
    double addedMb = 0;
};

// Runs fn once and times it. statusKb reports kilobytes, so a VmRSS of 50,000 kB before and a
// VmHWM of 60,240 kB after give addedMb = 10,240 / 1024 = 10.0.
template <typename F> Measure measure(F fn)
{
    std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current resident set
    const std::int64_t before = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    fn();
    Measure m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.addedMb = double(statusKb("VmHWM") - before) / 1024.0;
    return m;
}

// ---- the service's records, in the dev service's JSON

Json projectJson(int i)
{
    // Project i carries uuidNo(i), so projects 1..10 have UUIDs whose last four digits are
    // 0001..0010; answerPush depends on that to recover the project number from a UUID.
    return Json{{"id", i},
                {"uuid", uuidNo(i)},
                {"name", "Project " + std::to_string(i)},
                {"client", nullptr},
                {"color", "#4CAF50"},
                {"hourly_rate", 50},
                {"billing_type", "hourly"},
                {"day_rate", nullptr},
                {"hours_per_day", 7.5},
                {"fixed_fee", nullptr},
                {"estimated_hours", nullptr},
                {"logged_seconds", 0},
                {"status", "active"},
                {"workspace_id", ws},
                {"completed_at", nullptr}};
}

Json tagJson(int i)
{
    // Tag i gets id and UUID number 200 + i, so tags 1..5 are 201..205. answerPush inverts this by
    // subtracting 200.
    return Json{{"id", 200 + i}, {"uuid", uuidNo(200 + i)}, {"name", "Tag " + std::to_string(i)}, {"color", "#03A9F4"}};
}

// Builds an entry record with its project embedded and edited_at equal to its end.
// duration_seconds is whole seconds, e.g. a 1,800,000 ms span gives 1800.
Json entryJson(std::int64_t id, const std::string &uuid, int project, std::int64_t start, std::int64_t end,
               const Json &description, const Json &tags)
{
    Json j;
    j["id"] = id;
    j["uuid"] = uuid;
    j["workspace_id"] = ws;
    j["project_id"] = project;
    j["project"] = projectJson(project);
    j["user_id"] = userId;
    j["description"] = description;
    j["started_at"] = isoMsText(start);
    j["ended_at"] = isoMsText(end);
    j["is_running"] = false;
    j["duration_seconds"] = (end - start) / 1000;
    j["task"] = nullptr;
    j["tags"] = tags;
    j["edited_at"] = isoMsText(end);
    return j;
}

// The pages of a full download, as the dev service serves them.
std::vector<std::string> downloadPages()
{
    std::vector<std::string> pages;
    const int count = kEntries / kPage;
    // Entry n = p * 100 + k starts (n + 1) hours before t0 and lasts 30 minutes, so no two entries
    // overlap. It has id and UUID number 10,000 + n, project 1 + n % 10 and tag 1 + n % 5.
    for (int p = 0; p < count; ++p) {
        Json page;
        page["server_time"] = isoMsText(t0);
        // next_after is the index of the next page, and the service handler uses it as the "after"
        // cursor. It is null on the last page (p = 199), which is what ends both clients' paging
        // loops.
        page["next_after"] = p + 1 < count ? Json(p + 1) : Json(nullptr);
        // Only the first page carries the projects, tasks and tags that the entries refer to, so
        // the entries on later pages point at records written on page 0.
        if (p == 0) {
            page["projects"] = Json::array();
            for (int i = 1; i <= 10; ++i)
                page["projects"].push_back(projectJson(i));
            page["tasks"] = Json::array();
            page["tags"] = Json::array();
            for (int i = 1; i <= 5; ++i)
                page["tags"].push_back(tagJson(i));
        }
        Json entries = Json::array();
        for (int k = 0; k < kPage; ++k) {
            const std::int64_t n = std::int64_t(p) * kPage + k;
            const std::int64_t start = t0 - 3'600'000LL * (n + 1);
            entries.push_back(entryJson(10'000 + n, uuidNo(10'000 + n), int(1 + n % 10), start, start + 1'800'000,
                                        "Work item " + std::to_string(n), Json::array({tagJson(int(1 + n % 5))})));
        }
        page["time_entries"] = entries;
        page["deletions"] = Json::array();
        pages.push_back(page.dump());
    }
    return pages;
}

// Served in place of the real pages once serveDownload is off. It has no projects or tags, no
// entries and a null cursor, so a sync that asks for changes during the push rounds downloads
// nothing.
const std::string emptyPage = Json{{"server_time", isoMsText(t0)},
                                   {"next_after", nullptr},
                                   {"time_entries", Json::array()},
                                   {"deletions", Json::array()}}
                                  .dump();

// Answers every pushed change "ok" with the record it makes.
dev::Reply answerPush(const dev::LoggedRequest &request)
{
    // The body must hold a "changes" array whose op_id values are decimal strings. An op_id of
    // "42" becomes record id 100,042.
    const Json body = Json::parse(request.body);
    Json results = Json::array();
    for (const Json &change : body["changes"]) {
        const Json &data = change["data"];
        const std::int64_t id = 100'000 + std::stoll(change["op_id"].get<std::string>());
        const std::string projectUuid = data["project_uuid"];
        // Takes the project number from the last four characters of the UUID, e.g.
        // "...000000000003" gives 3. This only works for the project and tag UUIDs built by uuidNo
        // with numbers below 10,000.
        const int project = std::stoi(projectUuid.substr(projectUuid.size() - 4));
        // started_at and ended_at are dereferenced without a check, so every pushed change must
        // carry both times.
        const auto start = msOrNull(data["started_at"]);
        const auto end = msOrNull(data["ended_at"]);
        Json tags = Json::array();
        for (const Json &t : data["tag_uuids"]) {
            const std::string uuid = t;
            tags.push_back(tagJson(std::stoi(uuid.substr(uuid.size() - 4)) - 200));
        }
        // Returns one result per change, in the same order. rawPush relies on that order to pair
        // result i with outbox row i.
        results.push_back(
            Json{{"status", "ok"},
                 {"record", entryJson(id, change["uuid"], project, *start, *end, data["description"], tags)}});
    }
    return dev::Reply::json(200, Json{{"server_time", isoMsText(t0)}, {"results", results}}.dump());
}

// One service for every run: the download pages by cursor, and the push.
struct Service {
    // Records the requests it receives; main reads them to capture the engine's push bodies.
    dev::DevService service;
    // All 200 page bodies are serialized once, so the time spent building JSON is not counted in
    // any measured run.
    std::vector<std::string> pages = downloadPages();
    // Turned off before the push rounds so that the engine's sync and the floor's final fetch both
    // get emptyPage.
    bool serveDownload = true;

    Service()
    {
        // The "after" query value indexes pages directly, and a missing cursor means page 0.
        // pages.at throws on an index of 200 or more.
        service.setHandler("GET /workspaces/{w}/sync/changes",
                           [this](const dev::LoggedRequest &request, const std::vector<std::string> &) {
                               if (!serveDownload)
                                   return dev::Reply::json(200, emptyPage);
                               std::size_t index = 0;
                               for (const auto &[key, value] : request.query)
                                   if (key == "after")
                                       index = std::stoul(value);
                               return dev::Reply::json(200, pages.at(index));
                           });
        service.setHandler("POST /workspaces/{w}/sync/push",
                           [](const dev::LoggedRequest &request, const std::vector<std::string> &) {
                               return answerPush(request);
                           });
        service.start();
    }
    QString base() const { return QString::fromStdString(service.baseUrl()); }
};

// ---- the engine side

struct EngineBed {
    // Each bed gets a fresh temporary directory, so every round starts from an empty engine
    // database that is removed with the bed.
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<SyncEngine> engine;
    // The UUIDs the store generates start at uuidNo(1,000,000), far above the 10,000-range entry
    // UUIDs and the 200-range tag UUIDs, so locally created entries never collide with service
    // records.
    std::int64_t nextUuid = 1'000'000;

    explicit EngineBed(const Service &service)
    {
        db = std::make_unique<LocalDatabase>(dir.filePath("engine.db").toStdString());
        // The store reads the fixed clock t0 and takes a new UUID from nextUuid on each call.
        store = std::make_unique<LocalStore>(
            *db, userId, [] { return t0; }, [this] { return uuidNo(nextUuid++); }, [](std::uint32_t) { return 0u; });
        api = std::make_unique<ApiClient>(service.base());
        api->setToken(QStringLiteral("1|bench"));
        engine = std::make_unique<SyncEngine>([](std::int64_t) {}, [] {}, *api, *store, ws, [] { return t0; },
                                              [] { return 0.5; });
    }

    ~EngineBed()
    {
        // The engine holds references to api and store, so it is destroyed first. Objects queued
        // with deleteLater are only deleted when deferred-delete events are processed, and no
        // event loop runs between rounds, so they are flushed here while their owners still exist.
        engine.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The workspace downloaded (its projects and tags) with `count` local
    // entries queued.
    void queueChanges(int count)
    {
        // All setup runs in one transaction before anything is measured, so only the later sync()
        // is timed.
        await(db->transaction([&](Connection &c) {
            // The same 10 projects and 5 tags as download page 0 are applied as server changes, so
            // the queued entries refer to records the store already knows.
            Json page{{"projects", Json::array()}, {"tags", Json::array()}};
            for (int i = 1; i <= 10; ++i)
                page["projects"].push_back(projectJson(i));
            for (int i = 1; i <= 5; ++i)
                page["tags"].push_back(tagJson(i));
            std::set<std::string> seen;
            store->serverChanges().applyChanges(c, ws, page, seen);
            // Marks the workspace as already downloaded as of t0, matching the meta rows that
            // rawDownload writes.
            store->setMeta(c, "ws.1.ready", std::string("1"));
            store->setMeta(c, "ws.1.since", isoMsText(t0));
            for (int n = 0; n < count; ++n) {
                const std::int64_t start = t0 - 3'600'000LL * (n + 1);
                // Entry n uses the same hour-spaced layout as the download, with tag id 201..205.
                // Overlap is allowed, so creating an entry never rejects it.
                store->createEntry(c, ws,
                                   TimeEntryFields{}
                                       .withDescription(QStringLiteral("Offline item %1").arg(n))
                                       .withStartedAt(Instant::fromMs(start))
                                       .withEndedAt(Instant::fromMs(start + 1'800'000))
                                       .withProjectId(1 + n % 10)
                                       .withTagIds({200 + 1 + n % 5})
                                       .withOverlap(OverlapCheck::allow));
            }
            return 0;
        }));
    }

    void sync()
    {
        // Both awaits must finish before the phase is checked. A phase other than idle is only
        // reported on stderr, not treated as an error, so the run is still timed and counted.
        await(engine->start(false));
        await(engine->syncNow());
        if (engine->status().phase != SyncPhase::idle)
            std::fprintf(stderr, "sync ended in phase %d\n", int(engine->status().phase));
    }

    std::int64_t count(const char *sql)
    {
        // Returns -1 when the query yields no value, which the callers' count checks report as a
        // mismatch.
        return await(db->run([sql](Connection &c) { return c.scalar(sql).value_or(-1); }));
    }
};

// ---- the floor side

using bench::RawBed;
using bench::text;
// Binds a JSON string as text and any other value, such as a null description, as SQL NULL.
void optText(sqlite3_stmt *s, int i, const Json &v)
{
    if (v.is_string())
        text(s, i, v.get_ref<const std::string &>());
    else
        sqlite3_bind_null(s, i);
}

// The literal 0 fills the deleted column, so the statement has 13 placeholders for 14 columns. On
// a UUID conflict every column except uuid and local_id is overwritten, so an existing row keeps
// its local_id.
const char *const kUpsertEntry =
    "INSERT INTO local_entries (uuid, workspace_id, user_id, server_id, local_id, project_uuid, task_uuid, tag_uuids, "
    "description, started_at, ended_at, edited_at, deleted, server_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "0, "
    "?) ON CONFLICT (uuid) DO UPDATE SET workspace_id = excluded.workspace_id, user_id = excluded.user_id, server_id = "
    "excluded.server_id, project_uuid = excluded.project_uuid, task_uuid = excluded.task_uuid, tag_uuids = "
    "excluded.tag_uuids, description = excluded.description, started_at = excluded.started_at, ended_at = "
    "excluded.ended_at, edited_at = excluded.edited_at, deleted = excluded.deleted, server_json = excluded.server_json";

// Writes one service entry as the store keeps it.
void upsertEntry(sqlite3_stmt *s, const Json &e)
{
    // tag_uuids is stored as a JSON array of the tags' UUID strings only, not the full tag
    // objects.
    Json tags = Json::array();
    for (const Json &t : e["tags"])
        tags.push_back(t["uuid"]);
    text(s, 1, e["uuid"].get_ref<const std::string &>());
    sqlite3_bind_int64(s, 2, ws);
    sqlite3_bind_int64(s, 3, e["user_id"].get<std::int64_t>());
    // server_id and local_id both take the service id, and task_uuid (placeholder 7) is always
    // bound NULL.
    sqlite3_bind_int64(s, 4, e["id"].get<std::int64_t>());
    sqlite3_bind_int64(s, 5, e["id"].get<std::int64_t>());
    text(s, 6, e["project"]["uuid"].get_ref<const std::string &>());
    sqlite3_bind_null(s, 7);
    text(s, 8, tags.dump());
    optText(s, 9, e["description"]);
    // The three times are dereferenced without a check, so every stored entry must have
    // started_at, ended_at and edited_at.
    sqlite3_bind_int64(s, 10, *msOrNull(e["started_at"]));
    sqlite3_bind_int64(s, 11, *msOrNull(e["ended_at"]));
    sqlite3_bind_int64(s, 12, *msOrNull(e["edited_at"]));
    // The whole service record is kept as server_json. The statement is reset but stays prepared,
    // so the caller reuses it for every row.
    text(s, 13, e.dump());
    sqlite3_step(s);
    sqlite3_reset(s);
}

// Fetches with a bare network manager, waiting on the UI loop.
std::string fetch(QNetworkAccessManager &nam, const QString &url, const std::string *body = nullptr)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer 1|bench");
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        reply = nam.post(request, QByteArray::fromStdString(*body));
    } else {
        reply = nam.get(request);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop only runs if the reply has not finished yet, so a reply that is already done cannot
    // leave exec() waiting for a finished signal that already fired.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray data = reply->readAll();
    // The reply is only freed when deferred deletes are processed, e.g. in a later fetch's loop or
    // the EngineBed destructor's flush.
    reply->deleteLater();
    return data.toStdString();
}

void rawDownload(const Service &service, RawBed &bed)
{
    QNetworkAccessManager nam;
    sqlite3_stmt *entry = bed.prepare(kUpsertEntry);
    sqlite3_stmt *record = nullptr;
    const QString base = service.base() + QStringLiteral("/workspaces/1/sync/changes");
    std::optional<std::int64_t> cursor;
    for (;;) {
        // The first request has no cursor. Later requests pass the previous page's next_after as
        // "after", walking pages 0..199.
        const QString url = cursor ? base + QStringLiteral("?after=%1").arg(*cursor) : base;
        const Json page = Json::parse(fetch(nam, url));
        // Each page is written in its own transaction.
        bed.exec("BEGIN IMMEDIATE");
        for (const char *kind : {"projects", "tags"}) {
            if (!page.contains(kind))
                continue;
            // kind[0] selects the table: "projects" goes to local_projects and "tags" to
            // local_tags. The statement is prepared and finalized once per kind on each page that
            // carries that kind.
            const std::string sql =
                std::string("INSERT INTO ") + (kind[0] == 'p' ? "local_projects" : "local_tags") +
                " (uuid, workspace_id, server_id, local_id, json) VALUES (?, ?, ?, ?, ?) ON "
                "CONFLICT (uuid) DO UPDATE SET server_id = excluded.server_id, json = excluded.json";
            record = bed.prepare(sql.c_str());
            for (const Json &r : page[kind]) {
                text(record, 1, r["uuid"].get_ref<const std::string &>());
                sqlite3_bind_int64(record, 2, ws);
                sqlite3_bind_int64(record, 3, r["id"].get<std::int64_t>());
                sqlite3_bind_int64(record, 4, r["id"].get<std::int64_t>());
                text(record, 5, r.dump());
                sqlite3_step(record);
                sqlite3_reset(record);
            }
            sqlite3_finalize(record);
        }
        for (const Json &e : page["time_entries"])
            upsertEntry(entry, e);
        bed.exec("COMMIT");
        // A null or missing cursor ends the download after the page's rows are committed.
        if (!page["next_after"].is_number_integer())
            break;
        cursor = page["next_after"].get<std::int64_t>();
    }
    // Writes the same meta keys the engine bed sets, outside any page transaction, after all pages
    // are stored.
    bed.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('ws.1.since', '2023-11-14T22:13:20.000Z')");
    bed.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('ws.1.ready', '1')");
    sqlite3_finalize(entry);
}

// The same queue as the engine's bed, written through the store once and
// copied for each floor run.
void rawPush(const Service &service, RawBed &bed, const std::vector<std::string> &bodies)
{
    QNetworkAccessManager nam;
    // Takes the 100 oldest pending outbox rows, the same batch size the engine sends.
    sqlite3_stmt *pending = bed.prepare("SELECT seq, workspace_id, type, action, uuid, payload, edited_at, created_at, "
                                        "status, code, message, detail, attempts FROM outbox WHERE workspace_id = ? "
                                        "AND status = 'pending' ORDER BY seq LIMIT 100");
    sqlite3_stmt *remove = bed.prepare("DELETE FROM outbox WHERE seq = ?");
    sqlite3_stmt *entry = bed.prepare(kUpsertEntry);
    const QString url = service.base() + QStringLiteral("/workspaces/1/sync/push");
    // Each body is the exact request the engine posted, so the floor sends identical bytes and
    // receives identical results.
    for (const std::string &body : bodies) {
        std::vector<std::int64_t> seqs;
        sqlite3_bind_int64(pending, 1, ws);
        while (sqlite3_step(pending) == SQLITE_ROW) {
            seqs.push_back(sqlite3_column_int64(pending, 0));
            // Reading the payload column makes SQLite produce the text, so the floor reads each
            // row the way a real push would.
            benchmark::DoNotOptimize(sqlite3_column_text(pending, 5));
        }
        sqlite3_reset(pending);
        const Json answer = Json::parse(fetch(nam, url, &body));
        bed.exec("BEGIN IMMEDIATE");
        const Json &results = answer["results"];
        // Outbox row i is removed and result i's record upserted in one transaction per batch. The
        // loop stops at the shorter of the two lists.
        for (std::size_t i = 0; i < results.size() && i < seqs.size(); ++i) {
            sqlite3_bind_int64(remove, 1, seqs[i]);
            sqlite3_step(remove);
            sqlite3_reset(remove);
            upsertEntry(entry, results[i]["record"]);
        }
        bed.exec("COMMIT");
    }
    // One trailing changes request, answered by emptyPage because serveDownload is off.
    fetch(nam, service.base() + QStringLiteral("/workspaces/1/sync/changes?since=2023-11-14T22%3A13%3A20.000Z"));
    sqlite3_finalize(pending);
    sqlite3_finalize(remove);
    sqlite3_finalize(entry);
}

// Takes v by value, sorts the copy and returns the middle element. For three rounds that is index
// 1; for an even count it is the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *name, const std::vector<Measure> &engine, const std::vector<Measure> &floor, double maxRatio,
            double maxMb)
{
    std::vector<double> et, ft, em, fm;
    for (const auto &m : engine) {
        et.push_back(m.seconds);
        em.push_back(m.addedMb);
    }
    for (const auto &m : floor) {
        ft.push_back(m.seconds);
        fm.push_back(m.addedMb);
    }
    // Time is judged on the ratio of the medians, e.g. engine 1.8 s over floor 1.0 s gives 1.80,
    // which meets a target of 2.0.
    const double ratio = median(et) / median(ft);
    // Memory is judged on the engine's worst round, not its median. The floor's worst round is
    // printed only for comparison.
    const double peak = *std::max_element(em.begin(), em.end());
    std::printf("%s: engine %.3f s, floor %.3f s, ratio %.2f (target at most %.1f) %s; added memory engine %.1f MB "
                "(floor %.1f MB; target under %.0f MB) %s\n",
                name, median(et), median(ft), ratio, maxRatio, ratio <= maxRatio ? "met" : "NOT met", peak,
                *std::max_element(fm.begin(), fm.end()), maxMb, peak < maxMb ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One service is used for the whole program, so every round of both sides talks to the same
    // loopback server.
    Service service;
    constexpr int rounds = 3;

    // Full download.
    std::vector<Measure> engineDown, floorDown;
    // Each bed lives in its own block, so its temporary database is gone before the next
    // measurement starts.
    for (int round = 0; round < rounds; ++round) {
        {
            EngineBed bed(service);
            engineDown.push_back(measure([&] { bed.sync(); }));
            const auto stored = bed.count("SELECT COUNT(*) FROM local_entries");
            if (stored != kEntries)
                std::fprintf(stderr, "engine stored %lld entries\n", static_cast<long long>(stored));
        }
        {
            RawBed bed;
            // The floor gets a fresh RawBed each round, so every raw download starts from an empty
            // schema.
            floorDown.push_back(measure([&] { rawDownload(service, bed); }));
            const auto stored = bed.count("SELECT COUNT(*) FROM local_entries");
            if (stored != kEntries)
                std::fprintf(stderr, "floor stored %lld entries\n", static_cast<long long>(stored));
        }
        std::printf("download round %d: engine %.3f s (+%.1f MB), floor %.3f s (+%.1f MB)\n", round + 1,
                    engineDown.back().seconds, engineDown.back().addedMb, floorDown.back().seconds,
                    floorDown.back().addedMb);
    }

    // Push.
    service.serveDownload = false;
    std::vector<Measure> enginePush, floorPush;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> bodies;
        QTemporaryDir copies;
        const std::string queued = copies.filePath("queued.db").toStdString();
        {
            EngineBed bed(service);
            // Queueing runs before measure(), so only the push itself is timed.
            bed.queueChanges(kChanges);
            // A copy of the queued database for the floor.
            await(bed.db->run([&](Connection &c) {
                // Copies the queued database before syncing, so the floor later starts from the
                // same outbox that the engine had.
                c.execute("VACUUM INTO ?", queued);
                return 0;
            }));
            // Clears the log so the bodies collected below come only from this sync. The check
            // expects exactly 100 push requests and an empty outbox.
            service.service.clearRequests();
            enginePush.push_back(measure([&] { bed.sync(); }));
            for (const auto &request : service.service.requests())
                if (request.route == "POST /workspaces/{w}/sync/push")
                    bodies.push_back(request.body);
            const auto left = bed.count("SELECT COUNT(*) FROM outbox");
            if (left != 0 || bodies.size() != kChanges / kPage)
                std::fprintf(stderr, "engine left %lld changes after %zu batches\n", static_cast<long long>(left),
                             bodies.size());
        }
        {
            RawBed bed;
            // The fresh bed's connection is closed, and its WAL and shared-memory files are
            // deleted, so nothing from the empty database can be applied to the copied file once
            // it is reopened.
            sqlite3_close(bed.db);
            std::remove((bed.path + "-wal").c_str());
            std::remove((bed.path + "-shm").c_str());
            {
                std::ifstream from(queued, std::ios::binary);
                std::ofstream to(bed.path, std::ios::binary | std::ios::trunc);
                to << from.rdbuf();
            }
            sqlite3_open(bed.path.c_str(), &bed.db);
            // Reapplies the journal mode and synchronous setting on the new connection, since the
            // connection opened for the fresh bed was closed.
            bed.exec("PRAGMA journal_mode = WAL");
            bed.exec("PRAGMA synchronous = FULL");
            floorPush.push_back(measure([&] { rawPush(service, bed, bodies); }));
            const auto left = bed.count("SELECT COUNT(*) FROM outbox");
            if (left != 0)
                std::fprintf(stderr, "floor left %lld changes\n", static_cast<long long>(left));
        }
        std::printf("push round %d: engine %.3f s (+%.1f MB), floor %.3f s (+%.1f MB)\n", round + 1,
                    enginePush.back().seconds, enginePush.back().addedMb, floorPush.back().seconds,
                    floorPush.back().addedMb);
    }

    // Download must stay within 2x the floor's time and add under 100 MB; push within 1.2x and
    // under 10 MB.
    report("full download of 20,000 entries", engineDown, floorDown, 2.0, 100);
    report("push of 10,000 queued changes", enginePush, floorPush, 1.2, 10);
    service.service.stop();
    return 0;
}
