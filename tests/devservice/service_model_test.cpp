/*
 * Tests ServiceModel by calling handle() directly, with no network. A fixture sets the model
 * clock, an owner with a workspace, a token and one project. Its helpers build bearer-token
 * requests, push change batches and pull changes, so each test reads as a sequence of client
 * calls. The tests cover ISO time parsing, sign-in and token revocation, membership, offline push
 * with merged, stale and error results, the one-running-timer rule, full and incremental paged
 * pulls, online entry endpoints, billing reports and ticket-key tasks. Seeding helpers such as
 * addEntry and editRecord change the model behind the endpoints to set up each case.
 */
#include "devservice/service_model.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>
#include <string>
#include <vector>

namespace corvane::dev {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kNow = 1'714'730'400'000; // 2024-05-03T10:00:00Z
// One hour in milliseconds, the unit every time value here uses.
constexpr std::int64_t kHour = 3'600'000;

// An HTTP-like result: the status and the parsed body, which is null when the response body is
// empty, as with 204.
struct Answer {
    int status;
    Json body;
};

// Returns keys in stored order; ordered_json keeps insertion order, so tests can assert the exact
// field order of a response.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Each test starts with the clock at kNow, Ann owning workspace Studio, a token for her and the
// project Website. The report rows below show its third argument, 45, as the hourly rate.
class ServiceModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setNow(kNow);
        ann = model.addUser("Ann", "ann@example.com", "pass-ann");
        ws = model.addWorkspace("Studio", ann);
        token = model.issueToken(ann);
        website = model.addProject(ws, "Website", 45);
    }

    // Sends one request straight to handle(). The Authorization header always carries a bearer
    // token, Ann's fixture token unless asToken is given, so unauthenticated calls must build a
    // ModelRequest by hand. A null body leaves the request body empty rather than sending the text
    // null.
    Answer call(const std::string &method, const std::string &path, const Json &body = nullptr, TextPairs query = {},
                const std::string &asToken = "")
    {
        ModelRequest request;
        request.method = method;
        request.path = path;
        request.query = std::move(query);
        request.headers = {{"Authorization", "Bearer " + (asToken.empty() ? token : asToken)}};
        if (!body.is_null())
            request.body = body.dump();
        const ModelResponse response = model.handle(request);
        return {response.status, response.body.empty() ? Json(nullptr) : Json::parse(response.body)};
    }

    std::string wsPath(const std::string &rest) const { return "/workspaces/" + std::to_string(ws) + rest; }

    // Builds one change for a push batch. op_id comes from seq, so within a test the ids run 1, 2,
    // 3 and never repeat across pushes.
    Json change(const std::string &type, const std::string &action, const std::string &uuid, std::int64_t editedAt,
                const Json &data)
    {
        return Json{{"op_id", std::to_string(++seq)}, {"type", type}, {"action", action}, {"uuid", uuid},
                    {"edited_at", isoMs(editedAt)},   {"data", data}};
    }

    // Builds time entry data for a push. A missing end makes a running timer, and overlap says
    // whether a clash with another entry is refused or allowed.
    Json entryData(const std::string &project, std::int64_t start, std::optional<std::int64_t> end,
                   const std::string &overlap = "allow", const std::string &description = "Offline work")
    {
        return Json{{"project_uuid", project},    {"task_uuid", nullptr},
                    {"tag_uuids", Json::array()}, {"description", description},
                    {"started_at", isoMs(start)}, {"ended_at", end ? Json(isoMs(*end)) : Json(nullptr)},
                    {"overlap", overlap}};
    }

    // Expects every push to succeed as a whole and to stamp server_time from the model clock.
    // Per-change outcomes come back in results, in the order the changes were sent.
    Json push(const std::vector<Json> &changes)
    {
        const Answer answer = call("POST", wsPath("/sync/push"), Json{{"changes", changes}});
        EXPECT_EQ(answer.status, 200) << answer.body.dump();
        EXPECT_EQ(answer.body["server_time"], isoMs(model.now()));
        return answer.body["results"];
    }

    // Without since the pull is a full download; after is the cursor taken from the previous
    // page's next_after.
    Answer pull(std::optional<std::string> since = std::nullopt, std::optional<std::int64_t> after = std::nullopt)
    {
        TextPairs query;
        if (since)
            query.emplace_back("since", *since);
        if (after)
            query.emplace_back("after", std::to_string(*after));
        return call("GET", wsPath("/sync/changes"), nullptr, query);
    }

    ServiceModel model;
    std::int64_t ann = 0;
    std::int64_t ws = 0;
    std::string token;
    std::string website;
    // Counter behind op_id, shared by every change a test builds.
    int seq = 0;
};

TEST(ServiceModelTime, IsoTextRoundTrips)
{
    EXPECT_EQ(isoMs(kNow), "2024-05-03T10:00:00.000Z");
    // One millisecond before the epoch formats as the prior day's last millisecond, so negative
    // times are floored, not truncated toward zero.
    EXPECT_EQ(isoMs(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(parseIso("2024-05-03T10:00:00.000Z"), kNow);
    // The offset is subtracted: 12:30 at +02:30 is 10:00 UTC. The fraction .1239 gives 123 ms,
    // with its fourth digit dropped rather than rounded.
    EXPECT_EQ(parseIso("2024-05-03T12:30:00.1239+02:30"), kNow + 123);
    // Seconds may be left out.
    EXPECT_EQ(parseIso("2024-05-03T10:00Z"), kNow);
    // A missing zone, an impossible day, a space instead of T, empty text and a lone Z all fail to
    // parse.
    for (const char *bad : {"2024-05-03T10:00:00", "2024-02-30T10:00:00Z", "2024-05-03 10:00:00Z", "", "Z"})
        EXPECT_FALSE(parseIso(bad).has_value()) << bad;
}

TEST_F(ServiceModelTest, SignInTokensAndAccess)
{
    // Fields in order: method, path, query, headers, body. Signing in needs no Authorization
    // header, and a wrong password answers 422.
    ModelRequest login{"POST", "/login", {}, {}, R"({"email":"ANN@example.com","password":"wrong"})"};
    EXPECT_EQ(model.handle(login).status, 422);
    login.body = R"({"email":"ann@example.com","password":"pass-ann","device_name":"Corvane for Windows"})";
    const ModelResponse signedIn = model.handle(login);
    ASSERT_EQ(signedIn.status, 200);
    const Json result = Json::parse(signedIn.body);
    // The answer carries the token, the user and the workspace list, in that key order.
    EXPECT_EQ(keysOf(result), (std::vector<std::string>{"token", "user", "workspaces"}));
    EXPECT_EQ(keysOf(result["user"]),
              (std::vector<std::string>{"id", "name", "email", "time_format", "email_verified", "timezone"}));
    EXPECT_EQ(result["workspaces"][0],
              (Json{{"id", ws}, {"name", "Studio"}, {"currency", "GBP"}, {"role", "owner"}, {"member_count", 1}}));
    const std::string fresh = result["token"];
    // Tokens take the form id|secret; the revocation below splits the fixture token the same way.
    ASSERT_NE(fresh.find('|'), std::string::npos);

    EXPECT_EQ(call("GET", "/user", nullptr, {}, fresh).body["email"], "ann@example.com");
    // A made-up secret is refused.
    EXPECT_EQ(call("GET", "/user", nullptr, {}, "1|not-the-secret").status, 401);
    // Logout revokes only the token it was sent with; the fixture token still works later in this
    // test.
    EXPECT_EQ(call("POST", "/logout", nullptr, {}, fresh).status, 204);
    EXPECT_EQ(call("GET", "/user", nullptr, {}, fresh).status, 401);

    // Revocation needs the hash of the secret.
    const std::string id = token.substr(0, token.find('|'));
    const std::string secret = token.substr(token.find('|') + 1);
    // Lower-case hex of the SHA-256 of the secret, two characters per byte. The two revoke calls
    // below show that token_hash is compared against this form.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hash;
    for (unsigned int i = 0; i < size; ++i) {
        static const char hex[] = "0123456789abcdef";
        hash += hex[digest[i] >> 4];
        hash += hex[digest[i] & 15];
    }
    ModelRequest revoke{"POST",
                        "/tokens/revoke",
                        {},
                        {},
                        Json{{"token_id", std::stoll(id)}, {"token_hash", "0"}}.dump()};
    // A hash that doesn't match still answers 204, so only the next /user call shows that nothing
    // was revoked. This request carries no Authorization header at all.
    EXPECT_EQ(model.handle(revoke).status, 204);
    EXPECT_EQ(call("GET", "/user").status, 200);
    revoke.body = Json{{"token_id", std::stoll(id)}, {"token_hash", hash}}.dump();
    EXPECT_EQ(model.handle(revoke).status, 204);
    EXPECT_EQ(call("GET", "/user").status, 401);
}

TEST_F(ServiceModelTest, MembershipAndWorkspaceRemovalAnswerTheirCodes)
{
    const std::int64_t bob = model.addUser("Bob", "bob@example.com", "pass-bob");
    model.addMember(ws, bob);
    const std::string bobToken = model.issueToken(bob);
    // Bob joins as a member, so he sees the role member and a count of two.
    EXPECT_EQ(call("GET", "/workspaces", nullptr, {}, bobToken).body[0]["role"], "member");
    EXPECT_EQ(call("GET", "/workspaces", nullptr, {}, bobToken).body[0]["member_count"], 2);
    model.addEntry(ws, ann, website, kNow - kHour, kNow);
    // A member pulls the workspace's projects but not other users' entries; the owner's pull below
    // does include Ann's entry.
    const Answer bobsPull = call("GET", wsPath("/sync/changes"), nullptr, {}, bobToken);
    EXPECT_EQ(bobsPull.status, 200);
    EXPECT_TRUE(bobsPull.body["time_entries"].empty());
    EXPECT_EQ(bobsPull.body["projects"].size(), 1u);
    EXPECT_EQ(pull().body["time_entries"].size(), 1u);

    model.removeMember(ws, bob);
    // Once removed, Bob's pull is refused with a code and his workspace list is empty.
    const Answer notMember = call("GET", wsPath("/sync/changes"), nullptr, {}, bobToken);
    EXPECT_EQ(notMember.status, 403);
    EXPECT_EQ(notMember.body["code"], "not_a_member");
    EXPECT_TRUE(call("GET", "/workspaces", nullptr, {}, bobToken).body.empty());

    model.removeWorkspace(ws);
    // After the workspace is removed, even an empty push answers 404 with its own code.
    const Answer gone = call("POST", wsPath("/sync/push"), Json{{"changes", Json::array()}});
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body["code"], "workspace_not_found");
}

TEST_F(ServiceModelTest, PushAcceptsMergesAndReportsStaleChanges)
{
    const std::string design = model.addTask(website, "Design");
    const std::string urgent = model.addTag(ws, "Urgent", "#F44336");
    // Fixed uuids for records this device made offline. The project, task and first tag reuse
    // names the service already has; newTag does not.
    const std::string fresh = "00000000-0000-4000-8000-000000000001";
    const std::string localProject = "00000000-0000-4000-8000-000000000002";
    const std::string localTask = "00000000-0000-4000-8000-000000000003";
    const std::string localTag = "00000000-0000-4000-8000-000000000004";
    const std::string newTag = "00000000-0000-4000-8000-000000000005";

    // An entry that links the service's own project, task and tag.
    Json data = entryData(website, kNow - 2 * kHour, kNow - kHour);
    data["task_uuid"] = design;
    data["tag_uuids"] = Json::array({urgent});
    const Json results = push({
        change("time_entry", "upsert", fresh, kNow - 1000, data),
        change("project", "upsert", localProject, kNow,
               Json{{"name", "  website "},
                    {"client", nullptr},
                    {"color", "#000000"},
                    {"billing_type", "hourly"},
                    {"hourly_rate", 10}}),
        change("task", "upsert", localTask, kNow, Json{{"project_uuid", website}, {"name", "DESIGN"}}),
        change("tag", "upsert", localTag, kNow, Json{{"name", "urgent"}, {"color", "#000000"}}),
        change("tag", "upsert", newTag, kNow, Json{{"name", "Review"}, {"color", "#4CAF50"}}),
    });
    ASSERT_EQ(results.size(), 5u);

    const Json &entry = results[0]["record"];
    EXPECT_EQ(results[0]["status"], "ok");
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"id", "uuid", "workspace_id", "project_id", "project", "user_id",
                                                       "description", "started_at", "ended_at", "is_running",
                                                       "duration_seconds", "task", "tags", "edited_at"}));
    EXPECT_EQ(entry["uuid"], fresh);
    EXPECT_GT(entry["id"].get<std::int64_t>(), 0);
    EXPECT_EQ(entry["project"]["uuid"], website);
    EXPECT_EQ(entry["task"]["uuid"], design);
    EXPECT_EQ(entry["tags"][0]["uuid"], urgent);
    // One hour between start and end gives 3600 seconds.
    EXPECT_EQ(entry["duration_seconds"], 3600);
    // edited_at is taken from the change, a second before the model clock, not stamped with the
    // clock.
    EXPECT_EQ(entry["edited_at"], isoMs(kNow - 1000));
    EXPECT_EQ(keysOf(entry["project"]),
              (std::vector<std::string>{"id", "uuid", "name", "client", "color", "hourly_rate", "billing_type",
                                        "day_rate", "hours_per_day", "fixed_fee", "estimated_hours", "logged_seconds",
                                        "status", "workspace_id", "completed_at"}));

    // Same names (any case, trimmed) merge into the service's records.
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(results[i]["status"], "merged") << i;
        // The empty first item only pads the list so it can be indexed by i. Names match after
        // trimming and ignoring case, and the tag's differing color doesn't stop a merge.
        EXPECT_EQ(results[i]["record"]["uuid"], (std::vector<std::string>{"", website, design, urgent})[i]);
    }
    EXPECT_EQ(results[4]["status"], "ok");
    // A name not already used is saved as sent, and the record push returns equals the stored one.
    EXPECT_EQ(results[4]["record"], model.record(newTag));

    // Changes that still name a merged uuid reach the record it was merged into.
    Json viaAlias = entryData(localProject, kNow - 4 * kHour, kNow - 3 * kHour);
    viaAlias["task_uuid"] = localTask;
    // localTag was merged into urgent, so naming both yields one tag on the entry.
    viaAlias["tag_uuids"] = Json::array({localTag, urgent});
    // A later upsert on the merged project uuid, even under a new name, still answers merged and
    // points at Website.
    const Json aliased = push({change("time_entry", "upsert", "00000000-0000-4000-8000-000000000006", kNow, viaAlias),
                               change("project", "upsert", localProject, kNow, Json{{"name", "Other name"}})});
    EXPECT_EQ(aliased[0]["status"], "ok");
    EXPECT_EQ(aliased[0]["record"]["project"]["uuid"], website);
    EXPECT_EQ(aliased[0]["record"]["task"]["uuid"], design);
    EXPECT_EQ(aliased[0]["record"]["tags"].size(), 1u);
    EXPECT_EQ(aliased[1]["status"], "merged");
    EXPECT_EQ(aliased[1]["record"]["uuid"], website);

    // Another device edits the entry later; an older local edit is stale and
    // gets the service's version back; a deleted entry answers "deleted".
    model.advance(60'000);
    // The web edit happens a minute after kNow, so a change edited at kNow is older and comes back
    // stale.
    ASSERT_TRUE(model.editRecord(fresh, Json{{"description", "Edited on the web"}}));
    const std::string other = model.addEntry(ws, ann, website, kNow - 5 * kHour, kNow - 4 * kHour);
    ASSERT_TRUE(model.deleteRecord(other));
    // The first change is older than the web edit. The second is edited after the deletion yet is
    // still stale, so a deletion wins whatever the time. The third carries exactly the model's
    // time.
    const Json stale = push({
        change("time_entry", "upsert", fresh, kNow, entryData(website, kNow - 2 * kHour, kNow - kHour)),
        change("time_entry", "upsert", other, kNow + 120'000, entryData(website, kNow - 5 * kHour, kNow - 4 * kHour)),
        change("time_entry", "upsert", fresh, model.now(),
               entryData(website, kNow - 2 * kHour, kNow - kHour, "allow", "Mine")),
    });
    // A stale result holds only the status and the service's current record.
    EXPECT_EQ(stale[0], (Json{{"status", "stale"}, {"record", stale[0]["record"]}}));
    EXPECT_EQ(stale[0]["record"]["description"], "Edited on the web");
    EXPECT_EQ(stale[1], (Json{{"status", "stale"}, {"deleted", true}}));
    // An edit at the same time as the service's wins.
    EXPECT_EQ(stale[2]["status"], "ok");
    EXPECT_EQ(model.record(fresh)["description"], "Mine");

    // A deletion is applied; deleting again is still fine.
    const Json deleted = push({change("time_entry", "delete", fresh, model.now(), Json::object()),
                               change("time_entry", "delete", fresh, model.now(), Json::object())});
    // A delete result holds just the status.
    EXPECT_EQ(deleted[0], (Json{{"status", "ok"}}));
    EXPECT_EQ(deleted[1], (Json{{"status", "ok"}}));
    EXPECT_TRUE(model.isDeleted(fresh));
}

TEST_F(ServiceModelTest, PushRefusesBrokenRulesWithCodes)
{
    const std::string done = model.addProject(ws, "Archive");
    // Completed through editRecord, which these tests use to set state that the endpoints then
    // check.
    ASSERT_TRUE(model.editRecord(done, Json{{"status", "completed"}}));
    const std::string busy = model.addEntry(ws, ann, website, kNow - 3 * kHour, kNow - 2 * kHour);
    // A task of Archive, used below as a task that doesn't belong to Website.
    const std::string otherTask = model.addTask(done, "Old");

    struct Case {
        const char *name;
        Json data;
        const char *code;
        const char *message;
    };
    Json wrongTask = entryData(website, kNow - kHour, kNow);
    wrongTask["task_uuid"] = otherTask;
    Json wrongTag = entryData(website, kNow - kHour, kNow);
    wrongTag["tag_uuids"] = Json::array({"no-such-tag"});
    // The overlap case runs 150 to 90 minutes before kNow and clashes for 30 minutes with busy,
    // which runs 180 to 120 minutes before.
    const std::vector<Case> cases = {
        {"unknown project", entryData("no-such-project", kNow - kHour, kNow), "not_found",
         "That project no longer exists."},
        {"completed project", entryData(done, kNow - kHour, kNow), "project_completed",
         "\"Archive\" is completed. Reopen it to track new time on it."},
        {"task of another project", wrongTask, "validation", "Choose a task from this entry's project."},
        {"tag not in the workspace", wrongTag, "validation", "Choose tags from this workspace."},
        {"end before start", entryData(website, kNow, kNow - kHour), "validation",
         "The end time must be after the start time."},
        {"overlap rejected", entryData(website, kNow - 150 * 60'000, kNow - 90 * 60'000, "reject"), "overlap",
         "This overlaps another entry."},
    };
    std::vector<Json> changes;
    // Each case gets its own uuid so the loop below can check that no refused entry was stored.
    for (const Case &c : cases)
        changes.push_back(change("time_entry", "upsert", "uuid-" + std::string(c.name), kNow, c.data));
    // The same overlap allowed is saved.
    changes.push_back(change("time_entry", "upsert", "uuid-allowed", kNow,
                             entryData(website, kNow - 150 * 60'000, kNow - 90 * 60'000, "allow")));
    const Json results = push(changes);
    ASSERT_EQ(results.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i]["status"], "error");
        EXPECT_EQ(results[i]["code"], cases[i].code);
        EXPECT_EQ(results[i]["message"], cases[i].message);
        EXPECT_TRUE(model.record("uuid-" + std::string(cases[i].name)).is_null());
    }
    // Result 5 is the refused overlap, which also lists the entries it clashes with.
    ASSERT_EQ(results[5]["overlapping_entries"].size(), 1u);
    EXPECT_EQ(results[5]["overlapping_entries"][0]["uuid"], busy);
    EXPECT_EQ(results[6]["status"], "ok");

    // An entry already on a completed project may still be edited there.
    const std::string kept = model.addEntry(ws, ann, website, kNow - 9 * kHour, kNow - 8 * kHour);
    // editRecord moves the entry onto the completed project without going through the push rules.
    ASSERT_TRUE(model.editRecord(kept, Json{{"project_uuid", done}}));
    // Edited one millisecond after kNow, when the move was made, so the change isn't stale; a
    // longer end on the completed project is still accepted.
    EXPECT_EQ(push({change("time_entry", "upsert", kept, kNow + 1,
                           entryData(done, kNow - 9 * kHour, kNow - 7 * kHour))})[0]["status"],
              "ok");

    // Completing a project: unknown refused, deleted stale, else applied.
    const std::string gone = model.addProject(ws, "Gone");
    ASSERT_TRUE(model.deleteRecord(gone));
    // An unknown uuid is refused and a deleted project is stale. Reopen sets the status back to
    // active, and a task on a deleted project is refused as not_found.
    const Json status = push({
        change("project", "complete", "nothing", kNow + 1, Json{{"project_uuid", "nothing"}}),
        change("project", "complete", gone, kNow + 1, Json{{"project_uuid", gone}}),
        change("project", "reopen", done, kNow + 1, Json{{"project_uuid", done}}),
        change("task", "upsert", "new-task", kNow + 1, Json{{"project_uuid", gone}, {"name", "Late"}}),
    });
    EXPECT_EQ(status[0]["code"], "not_found");
    EXPECT_EQ(status[1], (Json{{"status", "stale"}, {"deleted", true}}));
    EXPECT_EQ(status[2]["status"], "ok");
    EXPECT_EQ(status[2]["record"]["status"], "active");
    EXPECT_EQ(status[3]["code"], "not_found");
}

TEST_F(ServiceModelTest, OneRunningTimerPerUser)
{
    // A web timer started earlier is stopped when this computer's later one arrives.
    const std::string web = model.addEntry(ws, ann, website, kNow - kHour, std::nullopt, "Web timer");
    const std::string local = "00000000-0000-4000-8000-00000000000a";
    // This timer starts ten minutes before kNow with reject, yet it is saved rather than refused.
    // The earlier web timer is ended at this timer's start and reported in also_changed.
    const Json first = push(
        {change("time_entry", "upsert", local, kNow, entryData(website, kNow - 600'000, std::nullopt, "reject"))})[0];
    EXPECT_EQ(first["status"], "ok");
    EXPECT_TRUE(first["record"]["ended_at"].is_null());
    ASSERT_EQ(first["also_changed"].size(), 1u);
    EXPECT_EQ(first["also_changed"][0]["uuid"], web);
    EXPECT_EQ(first["also_changed"][0]["ended_at"], isoMs(kNow - 600'000));

    // A local timer started before the running one is itself stopped.
    const std::string earlier = "00000000-0000-4000-8000-00000000000b";
    // This one starts fifteen minutes before kNow, before the running timer's ten. So it is the
    // one ended, at the running timer's start, and no other record changes.
    const Json second = push(
        {change("time_entry", "upsert", earlier, kNow, entryData(website, kNow - 900'000, std::nullopt, "allow"))})[0];
    EXPECT_EQ(second["status"], "ok");
    EXPECT_EQ(second["record"]["ended_at"], isoMs(kNow - 600'000));
    EXPECT_FALSE(second.contains("also_changed"));

    // Online: a second start is refused; stop, then nothing runs.
    const std::int64_t projectId = model.record(website)["id"];
    // The online endpoint takes numeric ids and refuses a start while a timer runs, rather than
    // stopping the other timer.
    const Answer again = call("POST", wsPath("/timer/start"),
                              Json{{"project_id", projectId},
                                   {"task_id", nullptr},
                                   {"tag_ids", Json::array()},
                                   {"description", nullptr}});
    EXPECT_EQ(again.status, 422);
    EXPECT_EQ(again.body["code"], "timer_running");
    const Answer current = call("GET", wsPath("/timer/current"));
    ASSERT_EQ(current.status, 200);
    EXPECT_EQ(current.body["uuid"], local);
    model.advance(60'000);
    // Stopping sets the end to the model clock, a minute after kNow.
    const Answer stopped =
        call("POST", wsPath("/timer/" + std::to_string(current.body["id"].get<std::int64_t>()) + "/stop"));
    EXPECT_EQ(stopped.body["ended_at"], isoMs(model.now()));
    // 204 means no timer is running.
    EXPECT_EQ(call("GET", wsPath("/timer/current")).status, 204);
}

TEST_F(ServiceModelTest, FullPullPagesThroughEveryEntryOnce)
{
    // With 100 per page, the 250 seeded entries plus the one edited mid-way make 251 rows: pages
    // of 100, 100 and 51.
    model.setPageSize(100);
    // 250 finished entries starting 300 hours before kNow; the returned uuids are used to check
    // coverage.
    const auto seeded = model.seedEntries(ws, ann, website, 250, kNow - 300 * kHour);
    const std::string tag = model.addTag(ws, "Urgent");

    std::multiset<std::string> seen;
    std::vector<std::size_t> sizes;
    std::optional<std::int64_t> after;
    std::string since;
    // Capped at ten pages so the test ends even if next_after never turns null.
    for (int page = 0; page < 10; ++page) {
        const Answer answer = pull(std::nullopt, after);
        ASSERT_EQ(answer.status, 200);
        const Json &body = answer.body;
        // Only the first page carries projects, tasks and tags; its server_time is kept as the
        // since for a later incremental pull.
        if (page == 0) {
            EXPECT_EQ(keysOf(body), (std::vector<std::string>{"server_time", "next_after", "projects", "tasks", "tags",
                                                              "time_entries", "deletions"}));
            EXPECT_EQ(body["projects"].size(), 1u);
            EXPECT_EQ(body["tags"][0]["uuid"], tag);
            since = body["server_time"];
        } else {
            EXPECT_FALSE(body.contains("projects"));
        }
        sizes.push_back(body["time_entries"].size());
        for (const auto &e : body["time_entries"])
            seen.insert(e["uuid"].get<std::string>());
        // An entry edited between pages comes again on a later page.
        if (page == 0) {
            // Editing an entry already sent moves it past the cursor, so it comes again on a later
            // page and is counted twice.
            ASSERT_TRUE(model.editRecord(seeded.front(), Json{{"description", "Moved on"}}));
        }
        if (body["next_after"].is_null())
            break;
        after = body["next_after"].get<std::int64_t>();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 51}));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>(seeded.begin(), seeded.end()));
    EXPECT_EQ(seen.count(seeded.front()), 2u);
    // The clock was never advanced, so server_time is kNow.
    EXPECT_EQ(since, isoMs(kNow));
}

TEST_F(ServiceModelTest, IncrementalPullReturnsOnlineEditsAndDeletions)
{
    const auto seeded = model.seedEntries(ws, ann, website, 3, kNow - 10 * kHour);
    const std::string doomed = model.addProject(ws, "Doomed");
    const std::string doomedTask = model.addTask(doomed, "Gone too");
    const std::string doomedEntry = model.addEntry(ws, ann, doomed, kNow - 20 * kHour, kNow - 19 * kHour);
    // Advancing makes the full pull's server_time later than every seeding write.
    model.advance(1000);
    const Answer full = pull();
    ASSERT_EQ(full.status, 200);
    // Three seeded entries plus doomedEntry.
    EXPECT_EQ(full.body["time_entries"].size(), 4u);
    const std::string since = full.body["server_time"];

    // Nothing changed: nothing comes, and no kind's list either.
    model.advance(1000);
    const Answer quiet = pull(since);
    // With nothing changed, the project, task and tag lists are left out entirely, while
    // time_entries and deletions are still present.
    EXPECT_EQ(keysOf(quiet.body), (std::vector<std::string>{"server_time", "next_after", "time_entries", "deletions"}));
    EXPECT_TRUE(quiet.body["time_entries"].empty());

    // Online edits through the ordinary endpoints.
    const Json edited = model.record(seeded[1]);
    // The ordinary endpoints use numeric ids, not uuids.
    const Answer put = call("PUT", wsPath("/time-entries/" + std::to_string(edited["id"].get<std::int64_t>())),
                            Json{{"project_id", edited["project_id"]},
                                 {"task_id", nullptr},
                                 {"tag_ids", Json::array()},
                                 {"description", "Renamed online"},
                                 {"started_at", edited["started_at"]},
                                 {"ended_at", edited["ended_at"]}});
    ASSERT_EQ(put.status, 200) << put.body.dump();
    const Json removed = model.record(seeded[2]);
    EXPECT_EQ(call("DELETE", wsPath("/time-entries/" + std::to_string(removed["id"].get<std::int64_t>()))).status, 204);
    const Answer tag = call("POST", wsPath("/tags"), Json{{"name", "Billable"}});
    ASSERT_EQ(tag.status, 201);
    // Tag names are unique regardless of case.
    EXPECT_EQ(call("POST", wsPath("/tags"), Json{{"name", "billable"}}).body["message"],
              "There is already a tag with that name.");
    const std::int64_t doomedId = model.record(doomed)["id"];
    // Deleting the project also deletes its task and entry, which appear in deletions below.
    EXPECT_EQ(call("DELETE", wsPath("/projects/" + std::to_string(doomedId))).status, 204);

    const Answer changes = pull(since);
    ASSERT_EQ(changes.status, 200);
    const Json &body = changes.body;
    ASSERT_EQ(body["time_entries"].size(), 1u);
    EXPECT_EQ(body["time_entries"][0]["description"], "Renamed online");
    EXPECT_EQ(body["tags"], Json::array({tag.body}));
    // Website is listed even though only entries on it were edited or deleted; Doomed appears only
    // in deletions.
    EXPECT_EQ(body["projects"].size(), 1u);
    EXPECT_EQ(body["projects"][0]["uuid"], website);
    EXPECT_TRUE(body["tasks"].empty());
    std::set<std::pair<std::string, std::string>> deletions;
    for (const auto &item : body["deletions"])
        deletions.insert({item["type"].get<std::string>(), item["uuid"].get<std::string>()});
    EXPECT_EQ(deletions, (std::set<std::pair<std::string, std::string>>{{"time_entry", seeded[2]},
                                                                        {"time_entry", doomedEntry},
                                                                        {"project", doomed},
                                                                        {"task", doomedTask}}));

    // Paged incremental pulls keep "since" on every page.
    model.setPageSize(1);
    const Answer first = pull(since);
    ASSERT_FALSE(first.body["next_after"].is_null());
    // With a page size of one, a later page of an incremental pull leaves out the kind lists and
    // holds exactly one changed entry or deletion.
    const Answer second = pull(since, first.body["next_after"].get<std::int64_t>());
    EXPECT_FALSE(second.body.contains("tags"));
    EXPECT_EQ(second.body["time_entries"].size() + second.body["deletions"].size(), 1u);

    // Changes older than the service keeps ask for a full download.
    model.forgetChangesBefore(model.now());
    const Answer tooOld = pull(since);
    EXPECT_EQ(tooOld.status, 410);
    EXPECT_EQ(tooOld.body["code"], "since_too_old");
    EXPECT_EQ(pull().status, 200);
    EXPECT_EQ(pull("yesterday").status, 422);
}

TEST_F(ServiceModelTest, OnlineEntryRulesMatchTheStoreMessages)
{
    const std::int64_t projectId = model.record(website)["id"];
    // Builds an online entry body; the overlap key is added only when one is given.
    const auto body = [&](std::int64_t start, std::int64_t end, const char *overlap) {
        Json b{{"project_id", projectId}, {"task_id", nullptr},         {"tag_ids", Json::array()},
               {"description", " Work "}, {"started_at", isoMs(start)}, {"ended_at", isoMs(end)}};
        if (overlap)
            b["overlap"] = overlap;
        return b;
    };
    const Answer made = call("POST", wsPath("/time-entries"), body(kNow - 2 * kHour, kNow - kHour, nullptr));
    ASSERT_EQ(made.status, 201);
    // The description is trimmed.
    EXPECT_EQ(made.body["description"], "Work");

    // This entry runs from 90 minutes before kNow and clashes with made's last 30 minutes; reject
    // answers 409 and lists made.
    const Answer overlap = call("POST", wsPath("/time-entries"), body(kNow - 90 * 60'000, kNow, "reject"));
    EXPECT_EQ(overlap.status, 409);
    EXPECT_EQ(overlap.body["overlapping_entries"][0]["uuid"], made.body["uuid"]);
    EXPECT_EQ(call("POST", wsPath("/time-entries"), body(kNow - 90 * 60'000, kNow, "allow")).status, 201);

    // The allowed entry starts exactly at to and is not listed, so only made comes back.
    const Answer listed = call("GET", wsPath("/time-entries"), nullptr,
                               {{"from", isoMs(kNow - 2 * kHour)}, {"to", isoMs(kNow - 90 * 60'000)}});
    ASSERT_EQ(listed.body.size(), 1u);
    EXPECT_EQ(listed.body[0]["id"], made.body["id"]);

    Json badProject = body(kNow, kNow + kHour, nullptr);
    badProject["project_id"] = 999;
    // Unknown ids answer with the same messages the push rules use.
    EXPECT_EQ(call("POST", wsPath("/time-entries"), badProject).body["message"], "That project no longer exists.");
    EXPECT_EQ(call("PUT", wsPath("/time-entries/999"), body(kNow, kNow + kHour, nullptr)).body["message"],
              "That entry no longer exists.");
}

// A week of Ann's (and one of Bob's) entries on projects billed each way.
// Ann's zone is Europe/London (BST in May), so an entry at 23:30 UTC falls on
// the next day. Every amount is whole cents: each entry's time at its
// project's rate rounded half away from zero, and the totals are their sums.
class ServiceModelReportTest : public ServiceModelTest {
protected:
    void SetUp() override
    {
        ServiceModelTest::SetUp();
        bob = model.addUser("Bob", "bob@example.com", "pass-bob");
        model.addMember(ws, bob);
        support = model.addProject(ws, "Support");
        // 600 a day over 8 hours gives the 75 an hour seen in the rows and entries.
        model.editRecord(support, Json{{"billing_type", "daily"}, {"day_rate", 600}, {"hours_per_day", 8}});
        brand = model.addProject(ws, "Brand");
        // A completed fixed project counts toward fixed_price; an active one, such as Launch,
        // counts toward fixed_in_progress.
        model.editRecord(brand, Json{{"billing_type", "fixed"}, {"fixed_fee", 900}, {"status", "completed"}});
        launch = model.addProject(ws, "Launch");
        model.editRecord(launch, Json{{"billing_type", "fixed"}, {"fixed_fee", 500}});
        // No rate is set, so its row is non_billable.
        internal = model.addProject(ws, "Internal");
        // Daily without a day rate bills by the hour, as the client reads it.
        legacy = model.addProject(ws, "Legacy", 30);
        model.editRecord(legacy, Json{{"billing_type", "daily"}});
        design = model.addTask(website, "Design");
        urgent = model.addTag(ws, "Urgent", "#E11D48");

        // Parses the fixed times used here, which are all valid.
        const auto at = [](const char *iso) { return *parseIso(iso); };
        // Adds a finished entry by Ann or Bob, then applies links such as a task or tags; an empty
        // object leaves the entry as it is.
        const auto entry = [&](std::int64_t user, const std::string &project, const char *start, std::int64_t seconds,
                               const Json &links = Json::object()) {
            const std::string uuid = model.addEntry(ws, user, project, at(start), at(start) + seconds * 1000, "Work");
            model.editRecord(uuid, links);
            return uuid;
        };
        entry(ann, website, "2024-04-28T23:30:00Z", 1800); // 29 April in London: £22.50
        entry(ann, website, "2024-04-29T09:00:00Z", 5400,
              Json{{"task_uuid", design}, {"tag_uuids", {urgent}}}); // £67.50
        entry(ann, website, "2024-04-30T09:00:00Z", 1001);           // £12.5125 → £12.51
        entry(ann, support, "2024-04-30T10:00:00Z", 14400);          // half a day of £600: £300
        entry(ann, support, "2024-05-01T10:00:00Z", 100);            // £2.0833 → £2.08
        entry(ann, brand, "2024-05-01T13:00:00Z", 7200);
        entry(ann, brand, "2024-04-20T13:00:00Z", 7200); // before the range: only in the effective rate
        entry(ann, launch, "2024-05-02T13:00:00Z", 3600);
        entry(ann, internal, "2024-05-02T15:00:00Z", 1800, Json{{"tag_uuids", {urgent}}});
        entry(ann, legacy, "2024-05-02T16:00:00Z", 1800);                        // £15
        entry(bob, website, "2024-05-02T09:00:00Z", 3600);                       // £45, in the owner's report only
        entry(ann, website, "2024-05-03T23:30:00Z", 1800);                       // 4 May in London: after the range
        model.addEntry(ws, ann, website, kNow - kHour, std::nullopt, "Running"); // not finished: left out
    }

    // Always calls the reports endpoint of the fixture workspace, as Ann unless asToken is given.
    Answer report(TextPairs query, const std::string &asToken = "")
    {
        return call("GET", wsPath("/reports"), nullptr, std::move(query), asToken);
    }

    // A record's numeric id as text, the form query filters take.
    std::string id(const std::string &uuid) { return std::to_string(model.record(uuid)["id"].get<std::int64_t>()); }

    std::int64_t bob = 0;
    std::string support, brand, launch, internal, legacy, design, urgent;
};

TEST_F(ServiceModelReportTest, BillsEachProjectByItsTermsInWholeCentsAndAddsThemUp)
{
    const Answer answer = report({{"from", "2024-04-29"}, {"to", "2024-05-03"}});
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    const Json &body = answer.body;
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"projectRows", "entryRows", "from", "to", "totals", "tagRows"}));
    EXPECT_EQ(body["from"], "2024-04-29");
    EXPECT_EQ(body["to"], "2024-05-03");
    // Billable is the sum of entry costs: 22.50 + 67.50 + 12.51 + 300 + 2.08 + 15 + 45 = 464.59.
    // Completed Brand's 900 is fixed_price and Launch's 500 is fixed_in_progress.
    EXPECT_EQ(body["totals"], (Json{{"billable", 464.59}, {"fixed_price", 900.0}, {"fixed_in_progress", 500.0}}));

    struct Row {
        const char *name;
        const char *billing;
        std::int64_t seconds;
        double rate;
        double cost;
        Json fee;
        Json effective;
    };
    // Most time first; equal times by name.
    const std::vector<Row> rows = {
        {"Support", "daily", 14500, 75, 302.08, nullptr, nullptr},
        {"Website", "hourly", 11801, 45, 147.51, nullptr, nullptr},
        {"Brand", "fixed", 7200, 0, 0, 900.0, 225.0}, // 900 over all 4 hours logged
        {"Launch", "fixed", 3600, 0, 0, 500.0, 500.0},
        {"Internal", "non_billable", 1800, 0, 0, nullptr, nullptr},
        {"Legacy", "hourly", 1800, 30, 15, nullptr, nullptr},
    };
    // Support sums 14400 + 100 seconds and costs 300 + 2.08. Website's 11801 seconds include Bob's
    // hour and cost 22.50 + 67.50 + 12.51 + 45. Internal and Legacy tie on time and follow name
    // order.
    ASSERT_EQ(body["projectRows"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json &row = body["projectRows"][i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(row["project_name"], rows[i].name);
        EXPECT_EQ(row["billing_type"], rows[i].billing);
        EXPECT_EQ(row["total_seconds"], rows[i].seconds);
        EXPECT_DOUBLE_EQ(row["total_hours"].get<double>(), rows[i].seconds / 3600.0);
        EXPECT_EQ(row["hourly_rate"], rows[i].rate);
        EXPECT_EQ(row["total_cost"], rows[i].cost);
        EXPECT_EQ(row["fixed_fee"], rows[i].fee);
        EXPECT_EQ(row["effective_hourly_rate"], rows[i].effective);
    }
    // A project whose time has no task has no task lines.
    EXPECT_TRUE(body["projectRows"][0]["tasks"].empty());
    const Json &websiteRow = body["projectRows"][1];
    EXPECT_EQ(keysOf(websiteRow),
              (std::vector<std::string>{"project_id", "project_name", "project_color", "total_hours", "hourly_rate",
                                        "total_cost", "total_seconds", "billing_type", "fixed_fee",
                                        "effective_hourly_rate", "tasks"}));
    // Untasked Website time is 1800 + 1001 + 3600 seconds, costing 22.50 + 12.51 + 45 = 80.01; the
    // Design entry forms its own line.
    EXPECT_EQ(websiteRow["tasks"],
              (Json::array(
                  {{{"task_id", nullptr}, {"task_name", nullptr}, {"total_seconds", 6401}, {"total_cost", 80.01}},
                   {{"task_id", model.record(design)["id"]},
                    {"task_name", "Design"},
                    {"total_seconds", 5400},
                    {"total_cost", 67.5}}})));
    // Urgent tags the Design entry and the Internal one, 5400 + 1800 seconds, but only the
    // billable entry adds cost.
    EXPECT_EQ(body["tagRows"], (Json::array({{{"tag_id", model.record(urgent)["id"]},
                                              {"tag_name", "Urgent"},
                                              {"tag_color", "#E11D48"},
                                              {"total_seconds", 7200},
                                              {"total_cost", 67.5}}})));

    // Entries in order of start; the first began on 29 April in London.
    const Json &entries = body["entryRows"];
    // Twelve finished entries and one running timer were added. The early Brand entry, the one
    // after the range and the running timer are left out, leaving ten.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(keysOf(entries[0]),
              (std::vector<std::string>{"id", "date", "project_id", "project_name", "project_color", "user_name",
                                        "description", "started_at", "ended_at", "hours", "hourly_rate", "cost",
                                        "billing_type", "duration_seconds", "task_id", "task_name", "tags"}));
    EXPECT_EQ(entries[0]["date"], "2024-04-29");
    EXPECT_EQ(entries[0]["started_at"], "2024-04-28T23:30:00.000Z");
    EXPECT_EQ(entries[0]["cost"], 22.5);
    EXPECT_EQ(entries[1]["task_name"], "Design");
    EXPECT_EQ(entries[1]["tags"][0]["name"], "Urgent");
    EXPECT_EQ(entries[2]["cost"], 12.51);
    EXPECT_EQ(entries[2]["duration_seconds"], 1001);
    EXPECT_EQ(entries[4]["cost"], 2.08);
    // Index 4 is Support's 100 seconds at 75 an hour: 2.0833, rounded to 2.08.
    EXPECT_EQ(entries[4]["hourly_rate"], 75.0);
    EXPECT_EQ(entries[5]["billing_type"], "fixed");
    // Entries on fixed projects carry no cost of their own.
    EXPECT_EQ(entries[5]["cost"], 0.0);
    std::int64_t cents = 0;
    std::set<std::string> people;
    for (const Json &e : entries) {
        // Adding the hourly and daily costs in cents reproduces the billable total exactly, so
        // totals are sums of already rounded entry costs.
        if (e["billing_type"] == "hourly" || e["billing_type"] == "daily")
            cents += std::llround(e["cost"].get<double>() * 100);
        people.insert(e["user_name"].get<std::string>());
    }
    EXPECT_EQ(cents, 46459);
    EXPECT_EQ(people, (std::set<std::string>{"Ann", "Bob"}));

    // A member's report holds their own time only.
    const Answer bobs = report({{"from", "2024-04-29"}, {"to", "2024-05-03"}}, model.issueToken(bob));
    ASSERT_EQ(bobs.body["entryRows"].size(), 1u);
    EXPECT_EQ(bobs.body["entryRows"][0]["user_name"], "Bob");
    // Bob's report holds only his hour on Website, 45.
    EXPECT_EQ(bobs.body["totals"]["billable"], 45.0);
}

TEST_F(ServiceModelReportTest, FiltersNarrowTheTimeAndATaskOrTagLeavesOutTheFixedFees)
{
    const TextPairs week = {{"from", "2024-04-29"}, {"to", "2024-05-03"}};
    struct Case {
        const char *name;
        TextPairs filters;
        std::vector<std::string> projects;
        Json totals;
        std::size_t entries;
    };
    // Where the expected totals hold only billable, a task or tag filter has dropped the fixed
    // keys. The Brand filter keeps one entry because the other lies before the range.
    const std::vector<Case> cases = {
        {"project",
         {{"project_id", id(support)}},
         {"Support"},
         Json{{"billable", 302.08}, {"fixed_price", 0.0}, {"fixed_in_progress", 0.0}},
         2},
        {"fixed project",
         {{"project_id", id(brand)}},
         {"Brand"},
         Json{{"billable", 0.0}, {"fixed_price", 900.0}, {"fixed_in_progress", 0.0}},
         1},
        {"task", {{"project_id", id(website)}, {"task_id", id(design)}}, {"Website"}, Json{{"billable", 67.5}}, 1},
        {"tag", {{"tag_id", id(urgent)}}, {"Website", "Internal"}, Json{{"billable", 67.5}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextPairs query = week;
        query.insert(query.end(), c.filters.begin(), c.filters.end());
        const Answer answer = report(query);
        ASSERT_EQ(answer.status, 200) << answer.body.dump();
        std::vector<std::string> names;
        for (const Json &row : answer.body["projectRows"])
            names.push_back(row["project_name"]);
        EXPECT_EQ(names, c.projects);
        EXPECT_EQ(answer.body["totals"], c.totals);
        EXPECT_EQ(answer.body["entryRows"].size(), c.entries);
    }
}

TEST_F(ServiceModelReportTest, RangeDefaultsToTheWeekEndingTodayAndBadValuesAnswerTheUsualErrors)
{
    // Today is 3 May in London.
    const auto range = [&](TextPairs query) {
        const Answer answer = report(std::move(query));
        return answer.body["from"].get<std::string>() + " " + answer.body["to"].get<std::string>();
    };
    // With no range, the report covers seven days ending on the model's London day.
    EXPECT_EQ(range({}), "2024-04-27 2024-05-03");
    // A from alone ends six days later; a to alone starts six days earlier.
    EXPECT_EQ(range({{"from", "2024-04-29"}}), "2024-04-29 2024-05-05");
    EXPECT_EQ(range({{"to", "2024-03-01"}}), "2024-02-24 2024-03-01");
    // The default range holds the same ten entries as the explicit one.
    EXPECT_EQ(report({}).body["entryRows"].size(), 10u);

    // A task of Support, used for the mismatched task case.
    const std::string otherTask = id(model.addTask(support, "Calls"));
    struct Case {
        TextPairs query;
        int status;
        const char *code;
        const char *message;
    };
    const std::vector<Case> cases = {
        {{{"from", "2024-02-30"}}, 422, "validation", "The from value must be a date (YYYY-MM-DD)."},
        {{{"to", "3 May"}}, 422, "validation", "The to value must be a date (YYYY-MM-DD)."},
        {{{"from", "2024-05-03"}, {"to", "2024-05-02"}},
         422,
         "validation",
         "The from date must be on or before the to date."},
        {{{"project_id", "web"}}, 422, "validation", "The project_id value must be an integer."},
        {{{"project_id", "999"}}, 404, "not_found", "That project no longer exists."},
        {{{"task_id", "999"}}, 404, "not_found", "That task no longer exists."},
        {{{"project_id", id(website)}, {"task_id", otherTask}}, 422, "validation", "Choose a task from this project."},
        {{{"tag_id", "999"}}, 404, "not_found", "That tag no longer exists."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const Answer answer = report(c.query);
        EXPECT_EQ(answer.status, c.status);
        // Errors carry just a message and a code.
        EXPECT_EQ(answer.body, (Json{{"message", c.message}, {"code", c.code}}));
    }
}

TEST_F(ServiceModelTest, TicketKeysAreWholeDescriptionsAndBecomeTasksWithTheirEntriesLinked)
{
    // An existing lower-case task whose name matches the WEB-2 key.
    const std::string review = model.addTask(website, "web-2");
    const std::string other = model.addProject(ws, "Other");
    std::vector<std::string> keyed;
    const auto entry = [&](const std::string &project, const char *description, int hour) {
        return model.addEntry(ws, ann, project, kNow - hour * kHour, kNow - hour * kHour + 600'000, description);
    };
    // A key counts only when the whole trimmed description is one, matched without case, so the
    // two WEB-1 entries group together. The longer description, Fix, the entry on Other and the
    // entry that already has a task are not offered.
    keyed.push_back(entry(website, "WEB-1", 10));
    keyed.push_back(entry(website, " web-1 ", 9));
    keyed.push_back(entry(website, "WEB-2", 8));
    entry(website, "WEB-2 and the footer", 7);
    entry(website, "Fix", 6);
    entry(other, "WEB-3", 5);
    const std::string linked = entry(website, "WEB-4", 4);
    ASSERT_TRUE(model.editRecord(linked, Json{{"task_uuid", review}}));

    const std::string keys = wsPath("/projects/" + std::to_string(model.record(website)["id"].get<std::int64_t>()));
    const Answer offered = call("GET", keys + "/ticket-keys");
    ASSERT_EQ(offered.status, 200);
    // WEB-1 has two entries and WEB-2 has one.
    EXPECT_EQ(offered.body,
              (Json::array({{{"key", "WEB-1"}, {"entry_count", 2}}, {{"key", "WEB-2"}, {"entry_count", 1}}})));

    // Only the owner may; the client asks for no one else.
    const std::int64_t bob = model.addUser("Bob", "bob@example.com", "pass-bob");
    model.addMember(ws, bob);
    // A member is refused, and an unknown project id answers 404.
    EXPECT_EQ(call("GET", keys + "/ticket-keys", nullptr, {}, model.issueToken(bob)).status, 403);
    EXPECT_EQ(call("GET", wsPath("/projects/999/ticket-keys")).status, 404);

    // The advances place this pull's server_time after the seeding and before the tasks are made.
    model.advance(1000);
    const Answer since = pull();
    model.advance(1000);
    const Answer made = call("POST", keys + "/tasks/from-ticket-keys");
    ASSERT_EQ(made.status, 200);
    // "web-2" already names a task, so only WEB-1 is new.
    EXPECT_EQ(made.body, (Json{{"tasks_created", 1}, {"entries_linked", 3}}));
    const Json byUuid = model.record(keyed[0]);
    EXPECT_EQ(byUuid["task"]["name"], "WEB-1");
    EXPECT_EQ(model.record(keyed[1])["task"]["uuid"], byUuid["task"]["uuid"]);
    EXPECT_EQ(model.record(keyed[2])["task"]["uuid"], review);
    // Once entries are linked no keys remain, and a second run changes nothing.
    EXPECT_TRUE(call("GET", keys + "/ticket-keys").body.empty());
    EXPECT_EQ(call("POST", keys + "/tasks/from-ticket-keys").body, (Json{{"tasks_created", 0}, {"entries_linked", 0}}));

    // Another device's pull brings the new task and the linked entries.
    const Answer changes = pull(since.body["server_time"].get<std::string>());
    // The three linked entries come back as changed.
    EXPECT_EQ(changes.body["time_entries"].size(), 3u);
    EXPECT_EQ(changes.body["tasks"].size(), 2u);
}

} // namespace
} // namespace corvane::dev
