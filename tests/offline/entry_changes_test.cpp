/*
 * Checks that a reader who keeps a list of entries by applying what entryChanges reports always
 * holds what a whole read of the store holds. The fixture's follow() passes the last token back to
 * entryChanges. On a whole read it replaces the list; otherwise it merges the changed and gone
 * entries through withEntryChanges. The first test runs a table of steps, each one store change
 * followed by one follow() and a comparison with entries(ws). The second test shows which tokens
 * and which reopened stores fall back to a whole list.
 */
#include "store_fixture.h"

#include "api/entry_list_update.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Keeps the list order, so a failed comparison shows which ids are missing, extra or out of place
// before the full field comparison runs.
std::vector<std::int64_t> idsOf(const std::vector<TimeEntry> &entries)
{
    std::vector<std::int64_t> ids;
    for (const TimeEntry &entry : entries)
        ids.push_back(entry.id);
    return ids;
}

class EntryChangesTest : public StoreTest {
protected:
    // The reader's list. It stays empty until the first follow() fills it from a whole read.
    std::vector<TimeEntry> list;
    // Empty before the first read, and entryChanges answers an empty token with a whole list.
    std::optional<std::uint64_t> token;

    // Reads the changes since the last read and applies them to `list`;
    // true when the read was a whole one.
    bool follow()
    {
        EntryListUpdate update = await(store->entryChanges(ws, token));
        // The token is kept in both branches, so the next read asks for changes since this read
        // whether or not it was whole.
        token = update.token;
        if (update.all) {
            // A whole read is expected to carry only the full list; changes sent beside it would
            // have nothing to apply to.
            EXPECT_TRUE(update.changed.empty() && update.gone.empty());
            list = std::move(*update.all);
            return true;
        }
        list = withEntryChanges(list, std::move(update));
        return false;
    }

    // A one-minute finished entry on project 10, so that steps differ only in where the entry
    // starts.
    TimeEntryFields finished(std::int64_t startMs) const
    {
        return TimeEntryFields{}.withProjectId(10).withStartedAt(at(startMs)).withEndedAt(at(startMs + 60'000));
    }
};

} // namespace

// After each change, the list a reader keeps by applying the changes it is
// told reads as a whole read of the store does, and only the changes that
// can't be told one by one make the read a whole one.
TEST_F(EntryChangesTest, AListFollowedByItsChangesReadsAsTheStoreDoes)
{
    seedStandard();
    seed(Json{{"projects", Json::array({serverProject(50, uuidNo(50), "Elsewhere")})}}, 2);
    seed(Json{{"time_entries", Json::array({serverEntry(40, uuidNo(40), uuidNo(10), "2023-11-14T10:00:00.000Z",
                                                        "2023-11-14T11:00:00.000Z")})}});
    std::optional<TimeEntry> local, running;
    const std::int64_t minute = 60'000;
    // Entries that come to share one start; equal starts read in row order.
    const std::int64_t together = t0 - 50 * minute;
    // moved starts at t0 - 70 minutes, 20 minutes before the shared start, until a later step
    // moves it there.
    std::optional<TimeEntry> moved, older, newer, third;
    // Replaces the held entry with the one updateEntry returns, so later steps use its current
    // fields.
    const auto edit = [&](std::optional<TimeEntry> &entry, std::int64_t startMs, const char *description) {
        entry = await(
            store->updateEntry(ws, entry->id, finished(startMs).withDescription(QString::fromLatin1(description))));
    };
    // Reads the uuid straight from local_entries, so a seeded service record can name a local
    // entry by the same uuid.
    const auto uuidOf = [&](std::int64_t id) {
        return sync([&](LocalStore &, Connection &c) {
            return *c.scalarText("SELECT uuid FROM local_entries WHERE local_id = ?", id);
        });
    };

    // One scenario: a label for the trace, the change to make, and whether the read that follows
    // must be whole.
    struct Step {
        const char *what;
        std::function<void()> change;
        bool whole;
    };
    // Only the first read and the last two steps may give a whole read; every other change must
    // arrive as changed or gone entries.
    const std::vector<Step> steps = {
        {"the first read", [] {}, true},
        {"nothing changed", [] {}, false},
        {"another workspace's entry is created",
         [&] {
             // An entry in workspace 2 must neither reach the list for ws nor turn the read for ws
             // into a whole one.
             await(store->createEntry(2, TimeEntryFields{}.withProjectId(50).withStartedAt(at(t0)).withEndedAt(
                                             at(t0 + minute))));
         },
         false},
        {"an entry is created", [&] { local = await(store->createEntry(ws, finished(t0 - 10 * minute))); }, false},
        {"it is edited",
         [&] {
             local = await(store->updateEntry(ws, local->id,
                                              finished(t0 - 20 * minute).withDescription(QStringLiteral("edited"))));
         },
         false},
        {"a timer starts",
         [&] { running = await(store->startTimer(ws, QStringLiteral("running"), 10, {30}, std::nullopt)); }, false},
        {"the timer stops", [&] { await(store->stopTimer(ws, running->id)); }, false},
        {"the service names the created entry by its id",
         [&] {
             // Service id 41 with the local entry's uuid: the entry must now read by id 41 without
             // showing twice.
             auto record =
                 serverEntry(41, uuidOf(local->id), uuidNo(10), "2023-11-14T21:53:20.000Z", "2023-11-14T21:54:20.000Z");
             seed(Json{{"time_entries", Json::array({record})}});
         },
         false},
        {"an entry the reader listed itself is named by its id before the next read",
         [&] {
             // The reader adds its own new entry to the list before reading. The next read must
             // swap it for the service's id 42 rather than add a second copy.
             const TimeEntry added = await(store->createEntry(ws, finished(t0 - 40 * minute)));
             EntryListUpdate own;
             own.changed = {added};
             list = withEntryChanges(list, own);
             seed(Json{
                 {"time_entries", Json::array({serverEntry(42, uuidOf(added.id), uuidNo(10), "2023-11-14T21:33:20.000Z",
                                                           "2023-11-14T21:34:20.000Z")})}});
         },
         false},
        {"an entry is deleted", [&] { await(store->deleteEntry(ws, 40)); }, false},
        {"the newest row goes and its rowid comes back with a new entry",
         [&] {
             // Removes the newest row directly, so the store's next insert can take the same
             // rowid; the read must still report the old entry gone and the new one present.
             sync([](LocalStore &, Connection &c) {
                 const auto newest = c.scalar("SELECT max(rowid) FROM local_entries").value_or(0);
                 c.execute("DELETE FROM local_entries WHERE rowid = ?", newest);
             });
             await(store->createEntry(ws, finished(t0 + 30 * minute)));
         },
         false},
        {"two entries are created with one start",
         [&] {
             moved = await(store->createEntry(ws, finished(t0 - 70 * minute)));
             older = await(store->createEntry(ws, finished(together)));
             newer = await(store->createEntry(ws, finished(together)));
         },
         false},
        {"the older of the two is edited", [&] { edit(older, together, "older"); }, false},
        {"the newer of the two is edited", [&] { edit(newer, together, "newer"); }, false},
        {"a third entry starts with them", [&] { third = await(store->createEntry(ws, finished(together))); }, false},
        {"the middle one of three is edited", [&] { edit(newer, together, "middle"); }, false},
        {"the oldest row is moved to their start", [&] { edit(moved, together, "moved"); }, false},
        {"the service names the older one by its id",
         [&] {
             seed(Json{
                 {"time_entries", Json::array({serverEntry(43, uuidOf(older->id), uuidNo(10),
                                                           "2023-11-14T21:23:20.000Z", "2023-11-14T21:24:20.000Z")})}});
         },
         false},
        {"two of them are edited at once",
         [&] {
             // Two edits before one read must both come through in a single update.
             edit(third, together, "third");
             edit(moved, together, "moved again");
         },
         false},
        {"a project is renamed",
         [&] {
             // A rename changes every entry that shows project 10, so the step expects a whole
             // read.
             seed(Json{{"projects", Json::array({serverProject(10, uuidNo(10), "Renamed")})}});
         },
         true},
        {"more rows are written than are kept track of",
         [&] {
             sync([](LocalStore &, Connection &c) {
                 // The loop runs kMaxDirtyRows + 1 updates of rowid 1, one more than the change
                 // log keeps track of, so the next read must be whole.
                 for (std::size_t i = 0; i <= EntryChangeLog::kMaxDirtyRows; ++i)
                     c.execute("UPDATE local_entries SET edited_at = edited_at + 1 WHERE rowid = 1");
             });
         },
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The read's kind is checked separately, because a whole read would also leave a correct
        // list and hide a lost change record.
        EXPECT_EQ(follow(), step.whole);
        const auto stored = await(store->entries(ws));
        EXPECT_EQ(idsOf(list), idsOf(stored));
        // Matching ids can still hide stale descriptions, times or projects; this compares every
        // field.
        EXPECT_TRUE(list == stored) << "the entries read apart";
    }
    EXPECT_EQ(list.front().project->name, QStringLiteral("Renamed"));
}

// Only the token of the latest read reads changes: a reader holding an older
// one, or a store opened anew, gets the whole list.
TEST_F(EntryChangesTest, AnOlderTokenOrANewConnectionGivesTheWholeList)
{
    seedStandard();
    await(store->createEntry(ws, finished(t0)));
    EXPECT_TRUE(follow());
    // The token of the whole read, which the next follow() replaces.
    const auto first = token;
    EXPECT_FALSE(follow());
    // first is now older than the current token, so the store answers with the whole list, and
    // that list equals the followed one.
    const auto update = await(store->entryChanges(ws, first));
    ASSERT_TRUE(update.all);
    EXPECT_EQ(idsOf(*update.all), idsOf(list));

    // Taking the token from that whole read makes the next follow() a change read again.
    token = update.token;
    EXPECT_FALSE(follow());
    // After the file is reopened through a new database and store, the token held from before must
    // give a whole read.
    database->close();
    database = std::make_unique<LocalDatabase>(dir.file("store.db").toStdString(), counter.hook());
    store = std::make_unique<LocalStore>(*database, 9, [this] { return nowMs; });
    EXPECT_TRUE(follow());
}
