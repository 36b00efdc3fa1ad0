#include "sync_fixture.h"

#include <algorithm>
#include <cctype>
#include <ostream>

using namespace corvane;
using namespace corvane::test;

namespace {

// A record's edits reach the service in the order they were made, however the
// clock offset to the service moved between their pushes: a stop pushed after
// a run measured the service's clock further behind is not undone as stale.
TEST_F(SyncTest, AnEditGoesOutAfterTheRecordsLastOneWhateverTheClockOffsetDid)
{
    download();
    const std::int64_t project = model.record(website)["id"];
    await(store->startTimer(ws, QStringLiteral("Quick"), project, {}, std::nullopt));
    sync();
    ASSERT_TRUE(await(api->getCurrentTimer(ws)));

    // The next run reads the service's clock 2 s behind this computer's.
    model.setNow(nowMs - 2000);
    sync();
    nowMs += 300;
    const std::optional<TimeEntry> running = await(store->runningEntry(ws));
    ASSERT_TRUE(running);
    await(store->stopTimer(ws, running->id));
    sync();

    const std::vector<dev::LoggedRequest> pushes = requestsOf(kPush);
    ASSERT_EQ(pushes.size(), 2u);
    const auto editedAt = [](const dev::LoggedRequest &push) {
        return Json::parse(push.body)["changes"][0]["edited_at"].get<std::string>();
    };
    EXPECT_GT(editedAt(pushes[1]), editedAt(pushes[0]));
    EXPECT_FALSE(await(api->getCurrentTimer(ws))) << "the stop was undone as stale";
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(notices.empty()) << notices.front().toStdString();
}

// How the service's clock stands to the computer's around a pulled entry's
// two local edits.
struct ClockCase {
    const char *name;
    // The service's clock minus the computer's.
    std::int64_t serviceAhead;
    // The entry is edited on the web after the first local edit, before its push.
    bool webEditAfter;
    // The service's clock steps back this far between the two local edits.
    std::int64_t stepBack;
};

void PrintTo(const ClockCase &c, std::ostream *out)
{
    *out << c.name;
}

class EditTimes : public SyncTest, public ::testing::WithParamInterface<ClockCase> {
protected:
    // Moves both clocks, keeping the offset between them.
    void tick(std::int64_t ms)
    {
        nowMs += ms;
        model.advance(ms);
    }

    // Edits the entry here and gives the service's clock at that moment.
    std::int64_t editHere(const std::string &uuid, const char *description)
    {
        const std::int64_t id = model.record(uuid)["id"];
        await(store->updateEntry(ws, id,
                                 TimeEntryFields{}
                                     .withDescription(QString::fromUtf8(description))
                                     .withStartedAt(Instant::fromMs(kT0 - 2 * kHour))
                                     .withEndedAt(Instant::fromMs(kT0 - kHour))
                                     .withProjectId(model.record(website)["id"])));
        return model.now();
    }

    // The "edited_at" the last push sent for the entry.
    std::int64_t lastSentEdit(const std::string &uuid)
    {
        const std::vector<dev::LoggedRequest> pushes = requestsOf(kPush);
        if (pushes.empty())
            return 0;
        const Json body = Json::parse(pushes.back().body);
        for (const Json &change : body["changes"])
            if (change["uuid"] == uuid)
                return dev::parseIso(change["edited_at"].get<std::string>()).value_or(0);
        return 0;
    }
};

// Each edit goes out stamped with the moment it was made on the service's
// clock, ahead of the computer's or behind it: an entry's edits still rise,
// and a web edit made after the local one wins with a notice.
TEST_P(EditTimes, AnEditGoesOutAtItsMomentOnTheServicesClock)
{
    const ClockCase &c = GetParam();
    model.setNow(nowMs + c.serviceAhead);
    const std::string entry = model.addEntry(ws, user, website, kT0 - 2 * kHour, kT0 - kHour, "Build page");
    download();
    ASSERT_EQ(engine->clockOffsetMs(), c.serviceAhead);

    // Right after the pull, offline.
    tick(1000);
    const std::int64_t firstEdit = editHere(entry, "Build page (offline edit)");
    if (c.webEditAfter) {
        tick(1000);
        ASSERT_TRUE(model.editRecord(entry, Json{{"description", "Build page (web edit)"}}));
    }
    tick(1000);
    sync();
    const std::int64_t firstSent = lastSentEdit(entry);
    EXPECT_EQ(firstSent, firstEdit) << dev::isoMs(firstSent) << " sent for an edit at " << dev::isoMs(firstEdit);
    if (c.webEditAfter) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], QStringLiteral("Your change to 'Build page (offline edit)' on Fri 3 May was replaced "
                                             "by a newer edit made on the web."));
        EXPECT_EQ(model.record(entry)["description"], "Build page (web edit)");
        EXPECT_EQ(entryRow(entry)->description, std::optional<std::string>("Build page (web edit)"));
    } else {
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(model.record(entry)["description"], "Build page (offline edit)");
    }

    // A run measures the stepped clock before the next edit.
    model.advance(-c.stepBack);
    sync();
    tick(1000);
    const std::int64_t secondEdit = editHere(entry, "Build page (second edit)");
    tick(1000);
    sync();
    const std::int64_t secondSent = lastSentEdit(entry);
    EXPECT_GT(secondSent, firstSent);
    EXPECT_EQ(secondSent, std::max(secondEdit, firstSent + 1))
        << dev::isoMs(secondSent) << " sent for an edit at " << dev::isoMs(secondEdit);
    EXPECT_EQ(model.record(entry)["description"], "Build page (second edit)");
    EXPECT_EQ(notices.size(), c.webEditAfter ? 1u : 0u);
    EXPECT_TRUE(outbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EditTimes,
                         ::testing::Values(ClockCase{"ahead", 120'000, false, 0},
                                           ClockCase{"behind", -120'000, false, 0},
                                           ClockCase{"ahead newer web edit", 120'000, true, 0},
                                           ClockCase{"behind newer web edit", -120'000, true, 0},
                                           ClockCase{"ahead then stepped back", 120'000, false, 5000},
                                           ClockCase{"behind then stepped back", -120'000, false, 5000}),
                         [](const ::testing::TestParamInfo<ClockCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
