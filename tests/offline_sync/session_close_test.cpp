/*
 * Checks that a session destroyed while its close() is suspended still writes the edits queued
 * just before. ParkedCancelWatch stores its cancel() coroutine handle in a State shared with the
 * test. The test starts close(), queues 50 tag creations and destroys the session. It then resumes
 * the parked handle and lets events run. The database file, opened again, must hold all 50 tags
 * and 50 outbox rows.
 */
#include "sync_fixture.h"

#include "offline/offline_session.h"
#include "offline/tables.h"
#include "utils/async.h"

#include <coroutine>

namespace corvane::test {
namespace {

// A watch whose cancel() waits until the test lets it finish.
class ParkedCancelWatch : public ConnectivityWatch {
public:
    // Shared by the watch and the test, so the parked handle is still reachable after the watch is
    // destroyed.
    struct State {
        std::coroutine_handle<> parked;
    };

    explicit ParkedCancelWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    QCoro::Task<> subscribe(Listener) override { co_return; }

    // Does not finish on its own: it suspends and leaves its handle in the State for the test to
    // resume.
    QCoro::Task<> cancel() override
    {
        struct Park {
            State *state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { state->parked = h; }
            void await_resume() const noexcept {}
        };
        // Held by value: the watch is gone when the wait ends.
        const std::shared_ptr<State> state = m_state;
        Park park{state.get()};
        co_await park;
    }

private:
    std::shared_ptr<State> m_state;
};

// Awaits the tag task and drops the Tag, so the creation can be handed to spawn.
QCoro::Task<> ignoreTag(QCoro::Task<Tag> task)
{
    co_await std::move(task);
}

TEST_F(SyncTest, ASessionDestroyedWhileItsCloseWaitsForTheWatchStillFinishesItsWrites)
{
    auto state = std::make_shared<ParkedCancelWatch::State>();
    OfflineSession::Options options;
    options.supportFolder = dir.path();
    options.watch = std::make_unique<ParkedCancelWatch>(state);
    options.clock = [this] { return nowMs; };
    User ann;
    ann.id = user;
    auto session = await(OfflineSession::open(*api, ann, std::move(options)));
    const std::string file = session->database().path();
    await(session->engineFor(ws).start(false));

    spawn(session->close());
    // close() has reached the watch's cancel() and is suspended there.
    ASSERT_TRUE(state->parked);
    // Edits queued just before the session goes.
    constexpr int kTags = 50;
    for (int i = 0; i < kTags; ++i)
        spawn(ignoreTag(session->store().createTag(ws, std::nullopt, QStringLiteral("Tag %1").arg(i))));
    session.reset();
    // The handle is cleared before it is resumed, then queued events run so the pending writes can
    // finish.
    std::exchange(state->parked, {}).resume();
    QCoreApplication::processEvents();

    Connection check(file);
    EXPECT_EQ(Tags::select(check, "1").size(), std::size_t(kTags));
    EXPECT_EQ(Outbox::select(check, "1").size(), std::size_t(kTags));
}

} // namespace
} // namespace corvane::test
