// Random runs of local edits, edits made on the web, sync runs and injected
// faults, each from a fixed seed. Once the faults stop and a final sync has
// settled, the local copy must hold exactly the service's records, and every
// queued change must have reached the service once (or have been replaced by
// a newer change of its record before it was sent).
#include "sync_fixture.h"

#include "api/api_exception.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace corvane::test {
namespace {

// Client limits of this test, far above a loopback answer's time (a request
// the service handled but the client gave up on would be sent twice); a
// time-out fault holds the answer three times as long.
constexpr auto kLimit = 400ms;
// Random steps per seed; settle sets step to kSteps + 1 so the final syncs are reported as the
// step after the last.
constexpr int kSteps = 45;
// One minute in milliseconds, the unit of the fixture clock that pastSpan builds on.
constexpr std::int64_t kMinute = 60'000;

// Any non-string, including the null ended_at of a running entry, gives nullopt, so it compares
// equal to an empty local endedAt.
std::optional<std::int64_t> msOfJson(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return dev::parseIso(value.get<std::string>());
}

// A null service description becomes nullopt, matching a local row with no description.
std::optional<std::string> textOf(const Json &value)
{
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// One run per seed parameter: the test's draws from rng and the uuids the store makes both follow
// from the seed, so a failing seed replays the same steps and its history() can be read against
// them.
class RandomisedSync : public SyncTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    // The fixture's engine is dropped before its api and store are replaced; makeEngine then
    // builds a new engine over the replacements.
    RandomisedSync() : seed(GetParam()), rng(GetParam())
    {
        // Short client limits and uuids that follow from the seed.
        engine.reset();
        api = std::make_unique<ApiClient>(QString::fromStdString(service.baseUrl()), kLimit, kLimit);
        // The new client needs a token of its own from the model.
        api->setToken(QString::fromStdString(model.issueToken(user)));
        // Same database and clock as the fixture, plus a uuid maker and a third function that
        // returns 0 for any argument.
        store = std::make_unique<LocalStore>(
            *database, user, [this] { return nowMs; },
            [this] {
                char text[40];
                // The seed fills the first eight hex digits and the counter the last twelve; seed
                // 42's third uuid is 0000002a-0000-4000-8000-000000000003, 36 characters plus the
                // terminator in the 40-byte buffer.
                std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", seed, ++uuidCounter);
                return std::string(text);
            },
            [](std::uint32_t) { return 0u; });
        makeEngine();
        // Four changes per page makes most pulls span several pages, so a fault aimed at pull page
        // 2 can land.
        model.setPageSize(4);
        // The seeded project counts as made on the service, so the end checks compare it too.
        serviceProjects.insert(website);
    }

    // ---- randomness

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); }
    bool chance(int percent) { return below(100) < percent; }
    // items must not be empty: below(0) would build a distribution from 0 to -1.
    template <typename T> const T &pick(const std::vector<T> &items)
    {
        return items[std::size_t(below(int(items.size())))];
    }

    // The empty pool entry means no description, one draw in seven; the padded and non-ASCII texts
    // must come back unchanged, since expectEntriesMatch compares descriptions exactly.
    std::optional<QString> description()
    {
        static const std::vector<const char *> pool = {"",          "Design review", "  Client call  ",
                                                       "Invoices",  "Café notes ☕",  "Planning",
                                                       "Bug triage"};
        const char *text = pick(pool);
        if (!*text)
            return std::nullopt;
        return QString::fromUtf8(text);
    }

    // A finished span well before the first timer of the run.
    std::pair<std::int64_t, std::int64_t> pastSpan()
    {
        // start lies 3 to about 86 hours before kT0 in 10-minute steps and lasts 5 to 120 minutes
        // in 5-minute steps; with below(500) = 6 and below(24) = 3 the span starts at kT0 - 4h and
        // lasts 20 minutes. Every span ends by kT0 - 1h, before nowMs, which starts at kT0 and
        // only grows.
        const std::int64_t start = kT0 - 3 * kHour - below(500) * 10 * kMinute;
        return {start, start + (1 + below(24)) * 5 * kMinute};
    }

    // ---- what the run has seen

    std::string where() const
    {
        std::ostringstream out;
        // Prefix for failure messages: the seed, the step and what the step did so far.
        out << "seed " << seed << ", step " << step << " (" << action << ")";
        return out.str();
    }

    std::string history() const
    {
        std::ostringstream out;
        out << "\nSteps of seed " << seed << ":";
        // Steps are numbered from 1; the log also holds the final discards made by settle.
        for (std::size_t i = 0; i < log.size(); ++i)
            out << "\n  " << (i + 1) << ". " << log[i];
        return out.str();
    }

    // Appends to the current step's action, so the log shows which record a step touched and how
    // it ended.
    void note(const std::string &text) { action += text; }

    // Remembers every queued change and every record uuid met locally.
    void observe()
    {
        // emplace keeps the first row seen for a seq and ignores later snapshots; rows stay here
        // after they leave the outbox, so expectEveryChangeSentOnce can still check them.
        for (const OutboxRow &row : outbox())
            seenOps.emplace(row.seq, row);
        // Every row is read, and the uuid sets only grow, so a record later deleted on either side
        // is still checked at the end.
        db([this](LocalStore &, Connection &c) {
            for (const EntryRow &row : Entries::select(c, "1"))
                entryUuids.insert(row.uuid);
            for (const ProjectRow &row : Projects::select(c, "1"))
                projectUuids.insert(row.uuid);
            for (const TagRow &row : Tags::select(c, "1"))
                tagUuids.insert(row.uuid);
            return 0;
        });
    }

    std::vector<std::string> liveServiceEntries(bool runningOnly = false)
    {
        std::vector<std::string> out;
        // Uuids met locally or added on the web; the model decides which are still live (record
        // not null), and runningOnly keeps just those with a null ended_at.
        std::set<std::string> all = entryUuids;
        all.insert(serviceEntries.begin(), serviceEntries.end());
        for (const auto &uuid : all) {
            const Json record = model.record(uuid);
            if (!record.is_null() && (!runningOnly || record["ended_at"].is_null()))
                out.push_back(uuid);
        }
        return out;
    }

    // Live service entries, most often those with a change queued here, so
    // that edits on both sides meet.
    std::vector<std::string> webTargets()
    {
        const auto live = liveServiceEntries();
        // Four draws in ten take every live entry; otherwise only those with a queued change, or
        // all live ones when none is queued.
        if (chance(40))
            return live;
        std::vector<std::string> queued;
        // A uuid with several queued rows appears once per row, which makes it likelier to be
        // picked.
        for (const OutboxRow &row : outbox())
            if (row.type == "time_entry" && std::find(live.begin(), live.end(), row.uuid) != live.end())
                queued.push_back(row.uuid);
        return queued.empty() ? live : queued;
    }

    std::vector<std::string> liveServiceTags()
    {
        std::vector<std::string> out;
        std::set<std::string> all = tagUuids;
        // Same union as liveServiceEntries, for tags.
        all.insert(serviceTags.begin(), serviceTags.end());
        for (const auto &uuid : all) {
            if (!model.record(uuid).is_null())
                out.push_back(uuid);
        }
        return out;
    }

    std::vector<Project> activeProjects()
    {
        std::vector<Project> out;
        // Completed projects are left out, so new entries, timers and project changes pick only
        // active ones.
        for (const Project &p : await(store->projects(ws)))
            if (!p.isCompleted)
                out.push_back(p);
        return out;
    }

    std::vector<std::int64_t> someTags()
    {
        const auto tags = await(store->tags(ws));
        std::vector<std::int64_t> ids;
        if (tags.empty())
            return ids;
        // below(3) gives 0 to 2 picks, possibly the same tag twice; with no tags the list stays
        // empty.
        for (int i = below(3); i > 0; --i)
            ids.push_back(pick(tags).id);
        return ids;
    }

    // ---- local edits

    void createEntry()
    {
        const auto projects = activeProjects();
        const auto [start, end] = pastSpan();
        const Project &p = pick(projects);
        // Overlap is allowed because random past spans often overlap earlier ones.
        await(store->createEntry(ws, TimeEntryFields{}
                                         .withDescription(description())
                                         .withStartedAt(Instant::fromMs(start))
                                         .withEndedAt(Instant::fromMs(end))
                                         .withProjectId(p.id)
                                         .withTagIds(someTags())
                                         .withOverlap(OverlapCheck::allow)));
    }

    void updateEntry()
    {
        std::vector<TimeEntry> finished;
        // Only finished entries are edited here; the running one changes through timer().
        for (const TimeEntry &e : await(store->entries(ws)))
            if (e.endedAt)
                finished.push_back(e);
        if (finished.empty())
            return note(": none");
        const TimeEntry e = pick(finished);
        auto [start, end] = std::pair(e.startedAt.ms, e.endedAt->ms);
        // The entry's span is kept unless a 40% draw gives a new past span; project (25%) and tags
        // (40%) follow the same pattern.
        if (chance(40))
            std::tie(start, end) = pastSpan();
        std::int64_t projectId = e.projectId;
        if (chance(25)) {
            const auto projects = activeProjects();
            projectId = pick(projects).id;
        }
        std::vector<std::int64_t> tags;
        for (const Tag &t : e.tags)
            tags.push_back(t.id);
        if (chance(40))
            tags = someTags();
        note(" " + std::to_string(e.id));
        // The description is redrawn on 60% of runs and may become none; otherwise the current one
        // is kept.
        await(store->updateEntry(ws, e.id,
                                 TimeEntryFields{}
                                     .withDescription(chance(60) ? description() : e.description)
                                     .withStartedAt(Instant::fromMs(start))
                                     .withEndedAt(Instant::fromMs(end))
                                     .withProjectId(projectId)
                                     .withTagIds(tags)
                                     .withOverlap(OverlapCheck::allow)));
    }

    void deleteEntry()
    {
        const auto entries = await(store->entries(ws));
        // entries() lists finished entries only, as the count in expectEntriesMatch shows, so the
        // running timer is not deleted here.
        if (entries.empty())
            return note(": none");
        const TimeEntry &e = pick(entries);
        note(" " + std::to_string(e.id));
        await(store->deleteEntry(ws, e.id));
    }

    void timer()
    {
        // With no running entry a timer starts; otherwise 60% stop it and 40% rename it with a new
        // description and tags.
        const auto running = await(store->runningEntry(ws));
        if (!running) {
            note(": start");
            const auto projects = activeProjects();
            await(store->startTimer(ws, description(), pick(projects).id, someTags(), std::nullopt));
        } else if (chance(60)) {
            note(": stop " + std::to_string(running->id));
            await(store->stopTimer(ws, running->id));
        } else {
            note(": rename " + std::to_string(running->id));
            await(store->updateRunning(ws, running->id, description(), someTags(), std::nullopt));
        }
    }

    void createProject()
    {
        // Names differing only in case, and one equal to the seeded project's, put clashing names
        // into the queue; "Local N" names are unique within a run.
        static const std::vector<const char *> names = {"Website", "website", "Design", "Research", "Ops", "Web 1"};
        const QString name = chance(30) ? QStringLiteral("Local %1").arg(++localNames) : QString::fromUtf8(pick(names));
        note(" " + name.toStdString());
        await(store->createProject(ws, std::nullopt, QStringLiteral("#4CAF50"), name,
                                   ProjectRate{BillingType::hourly, 40, 7.5, std::nullopt}));
    }

    void createTag()
    {
        static const std::vector<const char *> names = {"Billable", "urgent", "Urgent", "Review", "Web tag 1"};
        const QString name = QString::fromUtf8(pick(names));
        note(" " + name.toStdString());
        // Only the store's duplicate-name refusal is tolerated; any other ApiException is rethrown
        // and fails the run in the test's catch. The pool shares "Billable" with the seeded tag
        // and "Web tag 1" with the first tag webAddRecord makes.
        try {
            await(store->createTag(ws, QStringLiteral("#03A9F4"), name));
        } catch (const ApiException &e) {
            // The store keeps tag names distinct.
            if (e.message() != QStringLiteral("There is already a tag with that name."))
                throw;
            note(": already there");
        }
    }

    // ---- edits made on the web

    void webAddEntry()
    {
        const auto [start, end] = pastSpan();
        // Web entries always go on the seeded project and are tracked as service uuids.
        serviceEntries.insert(model.addEntry(ws, user, website, start, end, "From the web"));
    }

    void webStartTimer()
    {
        // Another device starts a timer only while the service has none running.
        if (!liveServiceEntries(true).empty())
            return note(": one is running");
        // Starts at the current clock with no end, which makes it a running timer.
        serviceEntries.insert(model.addEntry(ws, user, website, nowMs, std::nullopt, "Web timer"));
    }

    void webEditEntry()
    {
        const auto targets = webTargets();
        if (targets.empty())
            return note(": none");
        const std::string &uuid = pick(targets);
        const bool running = model.record(uuid)["ended_at"].is_null();
        Json fields = Json::object();
        // A running target only gets a new description (below(1) is 0); a finished one gets a new
        // description, span or tag list with equal odds.
        switch (below(running ? 1 : 3)) {
        case 0:
            fields["description"] = "Edited on the web " + std::to_string(step);
            break;
        case 1: {
            const auto [start, end] = pastSpan();
            fields["started_at"] = dev::isoMs(start);
            fields["ended_at"] = dev::isoMs(end);
            break;
        }
        default: {
            // Stays empty when no tag is live, which clears the entry's tags.
            Json tags = Json::array();
            const auto live = liveServiceTags();
            if (!live.empty())
                tags.push_back(pick(live));
            fields["tag_uuids"] = tags;
        }
        }
        note(" " + uuid + " " + fields.dump());
        // An ASSERT failure returns from this function only; the test's HasFatalFailure check then
        // ends the run.
        ASSERT_TRUE(model.editRecord(uuid, fields));
    }

    // Candidates are held by this call, so the reference pick returns stays valid through
    // deleteRecord.
    void webDelete(std::vector<std::string> candidates)
    {
        if (candidates.empty())
            return note(": none");
        const std::string &uuid = pick(candidates);
        note(" " + uuid);
        ASSERT_TRUE(model.deleteRecord(uuid));
    }

    void webAddRecord()
    {
        // A per-run counter keeps web names unique among themselves; local names may still clash
        // with them.
        const std::string name = std::to_string(++webNames);
        if (chance(50)) {
            note(" tag");
            serviceTags.insert(model.addTag(ws, "Web tag " + name));
        } else {
            note(" project");
            serviceProjects.insert(model.addProject(ws, "Web " + name, 60));
        }
    }

    std::vector<std::string> webProjectsButTheFirst()
    {
        std::vector<std::string> out;
        std::set<std::string> all = projectUuids;
        all.insert(serviceProjects.begin(), serviceProjects.end());
        for (const auto &uuid : all)
            if (uuid != website && !model.record(uuid).is_null())
                out.push_back(uuid);
        return out;
    }

    // ---- sync runs and faults

    dev::Reply faultReply(int kind)
    {
        // kind indexes the names in syncRun's kinds array: 0 is 503, 1 429, 2 502, 3 504, 4 500, 5
        // the cut body and 6 the time-out.
        switch (kind) {
        case 0: {
            dev::Reply r = dev::Reply::json(503, R"({"message":"Down for maintenance"})");
            // The 503 also carries a Retry-After of 30.
            r.headers.emplace_back("Retry-After", "30");
            return r;
        }
        case 1:
            return dev::Reply::json(429, "{}");
        case 2:
            return dev::Reply::json(502, "");
        case 3:
            return dev::Reply::json(504, "");
        case 4:
            return dev::Reply::json(500, R"({"message":"Boom"})");
        case 5: {
            // The connection closes part way through the body.
            dev::Reply r = dev::Reply::json(200, R"({"server_time":"2024-05-03T10:00:00.000Z","results":[]})");
            // With 8-byte chunks and a close after the first one, the client gets 8 bytes of a
            // body whose declared length is longer.
            r.chunkBytes = 8;
            r.closeAfterChunks = 1;
            r.declareLength = true;
            return r;
        }
        default: {
            dev::Reply r = dev::Reply::json(200, "{}");
            // 3 × 400ms = 1200ms before the head, three times the client limit, so the client
            // gives up first.
            r.delayBeforeHead = 3 * kLimit;
            return r;
        }
        }
    }

    void syncRun()
    {
        // A fault comes in 45% of sync steps; 40% of those hit push and the rest pull.
        if (chance(45)) {
            static const char *const kinds[] = {"503", "429", "502", "504", "500", "cut", "time-out"};
            const int kind = below(7);
            const bool onPush = chance(40);
            const char *route = onPush ? kPush : kChanges;
            // A pull fault may hit a later page.
            const int later = onPush ? 0 : below(2);
            // Aims at the route's next request, or the one after it for a pull; with 5 pulls
            // logged and later = 1 the fault answers the 7th, the second page if this run pulls
            // more than one.
            service.fault(route, requestsTo(route) + 1 + later, faultReply(kind));
            note(std::string(": ") + kinds[kind] + (onPush ? " on push" : later ? " on pull page 2" : " on pull"));
        }
        sync();
        // Whatever the fault, the awaited run must have ended.
        ASSERT_FALSE(engine->isRunning()) << where();
        // The status label after the run goes into the log.
        note(" -> " + engine->status().label().toStdString());
    }

    void oneStep()
    {
        // Each step moves both clocks by 30 seconds to 5 minutes.
        advance((1 + below(10)) * 30'000);
        // roll picks the step: 12% create entry, 10% update, 5% delete, 10% timer, 4% each for
        // local project and tag, web steps adding up to 23%, and the remaining 32% a sync run.
        const int roll = below(100);
        if (roll < 12) {
            action = "create entry";
            createEntry();
        } else if (roll < 22) {
            action = "update entry";
            updateEntry();
        } else if (roll < 27) {
            action = "delete entry";
            deleteEntry();
        } else if (roll < 37) {
            action = "timer";
            timer();
        } else if (roll < 41) {
            action = "create project";
            createProject();
        } else if (roll < 45) {
            action = "create tag";
            createTag();
        } else if (roll < 50) {
            action = "web: add entry";
            webAddEntry();
        } else if (roll < 52) {
            action = "web: start timer";
            webStartTimer();
        } else if (roll < 59) {
            action = "web: edit entry";
            webEditEntry();
        } else if (roll < 63) {
            action = "web: delete entry";
            webDelete(webTargets());
        } else if (roll < 66) {
            action = "web: add";
            webAddRecord();
        } else if (roll < 67) {
            action = "web: delete tag";
            webDelete(liveServiceTags());
        } else if (roll < 68) {
            action = "web: delete project";
            webDelete(webProjectsButTheFirst());
        } else {
            action = "sync";
            syncRun();
        }
    }

    // ---- the end state

    // Runs until nothing is queued; refused changes are discarded, as the
    // sync panel would.
    void settle()
    {
        // Past the last step, so where() labels these rounds as the final sync.
        step = kSteps + 1;
        action = "final sync";
        // The service is reset before the final rounds; the end checks assume these syncs run
        // without the injected faults.
        service.reset();
        // Each round syncs, records what is queued and discards every change the store lists for
        // attention; after 8 rounds with changes left the run fails.
        for (int round = 0; round < 8; ++round) {
            sync();
            // Every final round must end idle.
            ASSERT_EQ(engine->status().phase, SyncPhase::idle) << where() << history();
            observe();
            const auto items = await(store->outbox().attentionItems(ws));
            // Done only when no attention item remains and the outbox holds no rows.
            if (items.empty() && outbox().empty())
                return;
            for (const AttentionItem &item : items) {
                log.push_back("final: discard " + item.type.toStdString() + " change " + std::to_string(item.seq) +
                              " (" + item.code.toStdString() + ")");
                await(store->discard(ws, item.seq));
            }
        }
        FAIL() << where() << ": changes still queued" << history();
    }

    void expectEntriesMatch()
    {
        // Uuids met locally or added on the web; each must be gone on both sides or equal field by
        // field.
        std::set<std::string> all = entryUuids;
        all.insert(serviceEntries.begin(), serviceEntries.end());
        for (const auto &uuid : all) {
            SCOPED_TRACE("time entry " + uuid);
            Json svc = model.record(uuid);
            const auto row = entryRow(uuid);
            if (svc.is_null()) {
                EXPECT_FALSE(row.has_value()) << "kept locally but gone from the service";
                continue;
            }
            ASSERT_TRUE(row.has_value()) << "on the service but not kept locally";
            EXPECT_FALSE(row->deleted);
            EXPECT_EQ(row->serverId, svc["id"].get<std::int64_t>());
            EXPECT_EQ(std::optional<std::string>(row->projectUuid),
                      svc["project"].is_object() ? textOf(svc["project"]["uuid"]) : std::nullopt);
            EXPECT_EQ(std::optional<std::int64_t>(row->startedAt), msOfJson(svc["started_at"]));
            EXPECT_EQ(row->endedAt, msOfJson(svc["ended_at"]));
            EXPECT_EQ(row->description, textOf(svc["description"]));
            // No step sets a task, so none may appear.
            EXPECT_EQ(row->taskUuid, std::nullopt);
            // Tag uuids are compared as ordered lists, so their order must match as well.
            std::vector<std::string> localTags = Json::parse(row->tagUuids).get<std::vector<std::string>>();
            std::vector<std::string> serviceTagList;
            for (const Json &t : svc["tags"])
                serviceTagList.push_back(t["uuid"]);
            EXPECT_EQ(localTags, serviceTagList);
        }
        // What the reads show (finished entries and the timer) is all of it.
        const int running = await(store->runningEntry(ws)).has_value() ? 1 : 0;
        // The count also catches local entries the tracked uuid sets would miss.
        EXPECT_EQ(int(await(store->entries(ws)).size()) + running, model.entryCount(ws));
    }

    // all is taken by value; the server id and the name kept in the row's JSON are compared with
    // the service record.
    template <typename Table> void expectRecordsMatch(const char *kind, std::set<std::string> all)
    {
        for (const auto &uuid : all) {
            SCOPED_TRACE(std::string(kind) + " " + uuid);
            const Json svc = model.record(uuid);
            const auto row = db([uuid](LocalStore &, Connection &c) { return Table::selectOne(c, "uuid = ?", uuid); });
            if (svc.is_null()) {
                EXPECT_FALSE(row.has_value()) << "kept locally but not a record of the service";
                continue;
            }
            ASSERT_TRUE(row.has_value()) << "on the service but not kept locally";
            EXPECT_EQ(row->serverId, svc["id"].get<std::int64_t>());
            EXPECT_EQ(Json::parse(row->json)["name"], svc["name"]);
        }
    }

    // Every queued change reached the service at most once, and one that
    // never did was replaced by a later change of the same record.
    void expectEveryChangeSentOnce()
    {
        for (const auto &[seq, row] : seenOps) {
            // The seq, as text, is the op id the model counts pushes by.
            const int times = model.timesPushed(std::to_string(seq));
            EXPECT_LE(times, 1) << "change " << seq << " (" << row.type << " " << row.action << " " << row.uuid
                                << ") was sent " << times << " times";
            if (times > 0)
                continue;
            // A change never sent passes only if a later seq touched the same uuid, e.g. seq 7
            // updating an entry and seq 9 deleting it.
            const bool replaced = std::any_of(seenOps.begin(), seenOps.end(), [&](const auto &other) {
                return other.first > seq && other.second.uuid == row.uuid;
            });
            EXPECT_TRUE(replaced) << "change " << seq << " (" << row.type << " " << row.action << " " << row.uuid
                                  << ") never reached the service";
        }
    }

    std::uint32_t seed;
    std::mt19937 rng;
    // Starts at 0, so the first uuid the store makes ends in 000000000001.
    std::uint32_t uuidCounter = 0;
    int localNames = 0;
    int webNames = 0;
    int step = 0;
    std::string action;
    std::vector<std::string> log;
    // First snapshot of each queued change by seq, kept after it leaves the outbox.
    std::map<std::int64_t, OutboxRow> seenOps;
    // Uuids met in the local tables at any observe().
    std::set<std::string> entryUuids, projectUuids, tagUuids;
    // Uuids made on the web side; serviceProjects starts with the seeded project.
    std::set<std::string> serviceEntries, serviceProjects, serviceTags;
};

TEST_P(RandomisedSync, EndsWithTheServiceRecordsAndEachChangeSentOnce)
{
    // Six service entries from 30 hours before kT0, and a tag whose name is also in createTag's
    // pool, exist before the first download.
    for (const auto &uuid : model.seedEntries(ws, user, website, 6, kT0 - 30 * kHour))
        serviceEntries.insert(uuid);
    serviceTags.insert(model.addTag(ws, "Billable"));
    advance(1000);
    download();
    observe();

    for (step = 1; step <= kSteps; ++step) {
        // Failures inside a step show the seed and the step.
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
        try {
            // An exception out of a step fails the run with its message and the history so far.
            oneStep();
        } catch (const ApiException &e) {
            FAIL() << where() << ": " << e.message().toStdString() << history();
        } catch (const std::exception &e) {
            FAIL() << where() << ": " << e.what() << history();
        }
        // The action is logged even when the step failed, so the history ends with it.
        log.push_back(action);
        // A fatal failure inside a step, such as an ASSERT in a helper, ends the test here.
        if (HasFatalFailure())
            return;
        // A snapshot after each step records every queued change before a later sync can send it.
        observe();
    }
    settle();
    if (HasFatalFailure())
        return;

    SCOPED_TRACE(where() + history());
    expectEntriesMatch();
    // The end checks cover every record uuid ever seen locally or made on the web.
    std::set<std::string> projects = projectUuids, tags = tagUuids;
    projects.insert(serviceProjects.begin(), serviceProjects.end());
    tags.insert(serviceTags.begin(), serviceTags.end());
    expectRecordsMatch<Projects>("project", projects);
    expectRecordsMatch<Tags>("tag", tags);
    expectEveryChangeSentOnce();
}

// Six fixed seeds; each test is named after its seed, e.g. seed42.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomisedSync, ::testing::Values(2u, 7u, 42u, 143u, 1234u, 90210u),
                         [](const ::testing::TestParamInfo<std::uint32_t> &info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace corvane::test
