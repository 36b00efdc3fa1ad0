#include "sync_fixture.h"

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

} // namespace
