// The offline store fed by the service: a sync changes page applied to a store
// holding queued local changes, or a push answer's results applied to the
// queued batch through the sync engine (over loopback). After every input the
// database passes its integrity check, queued changes are still there unless
// a result resolved them, and nothing escapes but the documented errors.

#include "fuzz_support.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "devservice/dev_service.h"
#include "offline/connection.h"
#include "offline/local_database.h"
#include "offline/local_store.h"
#include "offline/sync_engine.h"
#include "offline/tables.h"
#include "utils/json_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

using namespace corvane;
using namespace corvane::fuzz;

namespace {

// These ids match the seed page, whose entry 6 has user_id 9 and whose project 3 has workspace_id
// 1.
constexpr std::int64_t kWs = 1;
constexpr std::int64_t kUser = 9;
constexpr std::int64_t kNow = 1'714'730'400'000; // 2024-05-03T10:00:00Z
constexpr std::int64_t kHour = 3'600'000;
// Route keys registered with the loopback service in LLVMFuzzerInitialize.
const char *const kPush = "POST /workspaces/{w}/sync/push";
const char *const kChanges = "GET /workspaces/{w}/sync/changes";

// The service's copy of what the store starts from.
const Json kServerPage = Json::parse(R"({
  "server_time": "2024-05-03T10:00:00.000Z",
  "projects": [{"id": 3, "uuid": "00000000-0000-4000-8000-000000000003", "workspace_id": 1, "name": "Website",
                "client": null, "color": "#111111", "hourly_rate": 45, "billing_type": "hourly", "status": "active"}],
  "tasks": [{"id": 4, "uuid": "00000000-0000-4000-8000-000000000004", "project_id": 3, "name": "Design",
             "status": "active"}],
  "tags": [{"id": 5, "uuid": "00000000-0000-4000-8000-000000000005", "name": "Urgent", "color": "#222222"}],
  "time_entries": [{"id": 6, "uuid": "00000000-0000-4000-8000-000000000006",
                    "project": {"uuid": "00000000-0000-4000-8000-000000000003"}, "user_id": 9,
                    "description": "server", "started_at": "2024-05-03T06:00:00.000Z",
                    "ended_at": "2024-05-03T07:00:00.000Z", "edited_at": "2024-05-01T00:00:00.000Z",
                    "tags": []}],
  "deletions": []
})");

// Process-wide state, created once in LLVMFuzzerInitialize and kept for the whole run.
struct World {
    // On a memory file system where there is one: the store syncs every commit to disk.
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/corvane-fuzz-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/corvane-fuzz-XXXXXX")};
    dev::DevService service;
    // The push handler reads pushBody under this lock, and applyPushAnswer writes it under the
    // same lock.
    std::mutex mutex;
    std::string pushBody;
};
World *world = nullptr;

struct Queued {
    std::string uuid;
    std::string type;
    std::string action;
};

// Keyed by seq, so the before and after snapshots are compared by sequence number, not by uuid.
std::map<std::int64_t, Queued> queuedOps(Connection &db)
{
    std::map<std::int64_t, Queued> ops;
    for (const OutboxRow &row : Outbox::select(db, "1 ORDER BY seq"))
        ops[row.seq] = {row.uuid, row.type, row.action};
    return ops;
}

// mayResolve caps how many earlier outbox rows may disappear: 0 for a changes page, and the count
// of resolving results for a push answer.
void checkDatabase(Connection &db, const std::map<std::int64_t, Queued> &before, std::size_t mayResolve)
{
    {
        Query q(db, "PRAGMA integrity_check");
        require(q.next() && q.text(0) == "ok", "the database passes its integrity check");
    }
    const auto after = queuedOps(db);
    std::size_t gone = 0;
    // Counts only sequence numbers that existed before; rows added later are ignored.
    for (const auto &[seq, op] : before)
        gone += after.count(seq) == 0;
    require(gone <= mayResolve, "a queued change goes only when a result resolves it");
    for (const auto &[seq, op] : after) {
        // A queued change to a time entry that is not a delete must still have exactly one local
        // row.
        if (op.type != "time_entry" || op.action == "delete")
            continue;
        Query q(db, "SELECT COUNT(*) FROM local_entries WHERE uuid = ?");
        q.bindAll(op.uuid);
        require(q.next() && q.integer(0) == 1, "a queued entry keeps its row");
    }
}

// Counter 100 gives 00000000-0000-4000-8000-000000000100. Starting at 100 keeps these uuids apart
// from the page's ids 3 to 6.
QString nextUuid(int &counter)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", counter++);
    return QString::fromLatin1(text);
}

// A store over `path` with a fixed clock and predictable uuids.
struct Bed {
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<LocalStore> store;
    int uuidCounter = 100;

    // A fixed clock, sequential uuids and a third callable that always returns 0 make each run
    // reproducible.
    explicit Bed(const QString &path)
    {
        database = std::make_unique<LocalDatabase>(path.toStdString());
        store = std::make_unique<LocalStore>(
            *database, kUser, [] { return kNow; }, [this] { return nextUuid(uuidCounter).toStdString(); },
            [](std::uint32_t) { return 0u; });
    }
    // The store refers to the database, so it is released first.
    ~Bed()
    {
        store.reset();
        database.reset();
    }

    // The service's records and five queued local changes.
    void seed()
    {
        // Everything is seeded in one transaction: the service page, then local changes on top of
        // it, which queue outbox rows.
        await(database->transaction([this](Connection &db) {
            std::set<std::string> seen;
            store->serverChanges().applyChanges(db, kWs, kServerPage, seen);
            store->createEntry(db, kWs,
                               TimeEntryFields{}
                                   .withDescription(QStringLiteral("Local"))
                                   .withProjectId(3)
                                   .withStartedAt(Instant::fromMs(kNow - 3 * kHour))
                                   .withEndedAt(Instant::fromMs(kNow - 2 * kHour))
                                   .withTagIds({5})
                                   .withTaskId(4)
                                   .withOverlap(OverlapCheck::allow));
            // Started on project 3 with no end, so it stays running.
            store->startTimer(db, kWs, QStringLiteral("Running"), 3, {}, std::nullopt);
            store->createTag(db, kWs, std::nullopt, QStringLiteral("New tag"));
            // The next entry uses this project's local id, so it depends on a project the service
            // has not seen.
            const Project project = store->createProject(db, kWs, std::nullopt, std::nullopt, QStringLiteral("New"),
                                                         ProjectRate{BillingType::nonBillable, 0, 7.5, std::nullopt});
            store->createEntry(db, kWs,
                               TimeEntryFields{}
                                   .withDescription(QStringLiteral("On the new project"))
                                   .withProjectId(project.id)
                                   .withStartedAt(Instant::fromMs(kNow - 5 * kHour))
                                   .withEndedAt(Instant::fromMs(kNow - 4 * kHour))
                                   .withOverlap(OverlapCheck::allow));
            // Server entry 6 is found among the listed entries and edited, which turns a service
            // record into a queued local update.
            for (const TimeEntry &e : store->entries(db, kWs, std::nullopt, std::nullopt)) {
                if (e.id == 6)
                    store->updateEntry(db, kWs, e.id,
                                       TimeEntryFields{}
                                           .withDescription(QStringLiteral("Edited here"))
                                           .withProjectId(3)
                                           .withStartedAt(e.startedAt)
                                           .withEndedAt(e.endedAt));
            }
        }));
    }
};

// Seeded once at start-up; each push input works on a fresh copy of this file.
QString seededPath()
{
    return world->dir.filePath(QStringLiteral("seeded.db"));
}

// Thrown to roll a page back once it has been checked.
struct Undo {};

void applyPage(const Json &page)
{
    // Static and reused for every page input. It starts as a copy of the seeded store, and the
    // Undo rollback keeps it that way between inputs.
    static Bed bed(world->dir.filePath(QStringLiteral("pages.db")));
    await(bed.database->run([&](Connection &db) {
        try {
            db.transaction([&] {
                const auto before = queuedOps(db);
                std::set<std::string> seen;
                // A malformed page may throw FormatError partway through; whatever was applied
                // before the throw is still checked.
                try {
                    bed.store->serverChanges().applyChanges(db, kWs, page, seen);
                    // Relies on the uuids that applyChanges recorded in seen, and is skipped when
                    // applyChanges throws.
                    bed.store->serverChanges().dropEntriesNotIn(db, kWs, seen);
                } catch (const FormatError &) {
                }
                // A changes page may resolve nothing, so no queued change may disappear.
                checkDatabase(db, before, 0);
                // Throwing out of the transaction rolls the page back, so the next input sees the
                // seeded state; the outer catch absorbs the throw.
                throw Undo{};
            });
        } catch (const Undo &) {
        }
    }));
}

// Results that may resolve a queued change.
std::size_t resolvingResults(std::string_view body)
{
    // Counts results whose status is ok, merged or stale. For example, results
    // [{"status":"ok"},{"status":"conflict"},7] give 1. A malformed answer gives 0, so no queued
    // change may vanish.
    const auto answer = parseJsonOrNone(body);
    if (!answer || !answer->is_object())
        return 0;
    const auto results = answer->find("results");
    if (results == answer->end() || !results->is_array())
        return 0;
    std::size_t count = 0;
    for (const Json &result : *results) {
        if (!result.is_object())
            continue;
        const auto status = result.find("status");
        count += status != result.end() && status->is_string() &&
                 (*status == "ok" || *status == "merged" || *status == "stale");
    }
    return count;
}

void applyPushAnswer(std::string_view body)
{
    {
        std::lock_guard lock(world->mutex);
        // Stored before the sync so that the service's push handler answers with this input's
        // body.
        world->pushBody.assign(body);
    }
    const QString path = world->dir.filePath(QStringLiteral("push.db"));
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    if (!QFile::copy(seededPath(), path))
        fail("the seeded store is copied");
    Bed bed(path);
    // The outbox is snapshotted before the engine runs, for comparison afterwards.
    const auto before = await(bed.database->run([](Connection &db) { return queuedOps(db); }));
    ApiClient api(QString::fromStdString(world->service.baseUrl()));
    api.setToken(QStringLiteral("1|fuzz"));
    {
        // A fixed clock and constant callbacks, so the engine's behaviour depends only on the push
        // answer.
        SyncEngine engine([](std::int64_t) {}, [] {}, api, *bed.store, kWs, [] { return kNow; }, [] { return 0.5; });
        // A raw JSON library exception is not an allowed outcome and fails the run with its
        // message. ApiException and other runtime errors are allowed results of a bad answer.
        try {
            await(engine.start(false));
            await(engine.syncNow());
        } catch (const nlohmann::json::exception &e) {
            fail(e.what());
        } catch (const ApiException &) {
        } catch (const std::runtime_error &) {
        }
        // Disposed while still in scope, before the engine is destroyed.
        engine.dispose();
    }
    // Runs the deletions queued with deleteLater during the sync before the database is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::size_t mayResolve = resolvingResults(body);
    await(bed.database->run([&](Connection &db) { checkDatabase(db, before, mayResolve); }));
    // Clears the service's request log so it does not grow from input to input.
    world->service.clearRequests();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static so the application outlives every input; libFuzzer calls this function once, before
    // the first input.
    static QCoreApplication app(*argc, *argv);
    // The engine logs every failed run; thousands of them only slow the fuzzing.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    world = new World;
    // Every changes request gets the seed page, so a sync sees the service state unchanged.
    world->service.respond(kChanges, dev::Reply::json(200, kServerPage.dump()));
    // Every push is answered with whatever body the current input stored.
    world->service.setHandler(kPush, [](const dev::LoggedRequest &, const std::vector<std::string> &) {
        std::lock_guard lock(world->mutex);
        return dev::Reply::json(200, world->pushBody);
    });
    if (!world->service.start())
        fail("the loopback service starts");
    {
        // Scoped so the seeded store is closed before its file is copied.
        Bed seeded(seededPath());
        seeded.seed();
    }
    // The page store starts from the same seeded state as every push copy.
    QFile::copy(seededPath(), world->dir.filePath(QStringLiteral("pages.db")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    // The lowest bit of the first byte chooses between a push answer and a changes page.
    const bool push = input.byte() & 1;
    const std::string_view body = input.rest();
    if (push) {
        applyPushAnswer(body);
        return 0;
    }
    const auto page = parseJsonOrNone(body);
    // Only a JSON object can be a changes page; other bodies are skipped.
    if (page && page->is_object())
        applyPage(*page);
    return 0;
}
