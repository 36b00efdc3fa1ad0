/*
 * Tests the app message bar and the route for uncaught errors. AppMessenger shows text only while
 * a host object is mounted. Each show replaces the current message for a set duration, four
 * seconds unless the constructor gets another. A destroyed host unmounts the messenger only if it
 * was the latest one mounted. The error tests mount a host on the shared messenger from
 * appMessengerKey and restore the saved uncaught handler afterwards, checking that service errors
 * become messages while other errors are passed on.
 */
#include "state/app_messages.h"

#include "api/api_exception.h"
#include "messenger.h"
#include "support/coro.h"
#include "utils/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;

namespace {

TEST(AppMessages, WithoutAHostMessagesAreDropped)
{
    AppMessenger messenger;
    QSignalSpy shown(&messenger, &AppMessenger::shown);
    messenger.show(QStringLiteral("lost"));
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(messenger.current());
}

TEST(AppMessages, ANewMessageReplacesTheOneShownAndLastsFourSeconds)
{
    AppMessenger messenger;
    QObject host;
    messenger.mount(&host);
    QSignalSpy shown(&messenger, &AppMessenger::shown);
    QSignalSpy hidden(&messenger, &AppMessenger::hidden);
    messenger.show(QStringLiteral("first"));
    messenger.show(QStringLiteral("second"));
    EXPECT_EQ(messenger.current(), QStringLiteral("second"));
    ASSERT_EQ(shown.count(), 2);
    // Replacing a message emits hidden once for the message it replaced.
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(shown.at(1).at(0).toString(), QStringLiteral("second"));
    // The shown signal carries the text and the duration in milliseconds.
    EXPECT_EQ(shown.at(1).at(1).toInt(), 4000);
}

TEST(AppMessages, TheBarGoesWhenItsTimeIsUpOrItsHostGoes)
{
    AppMessenger messenger(std::chrono::milliseconds(20));
    auto host = std::make_unique<QObject>();
    messenger.mount(host.get());
    QSignalSpy hidden(&messenger, &AppMessenger::hidden);
    messenger.show(QStringLiteral("brief"));
    ASSERT_TRUE(test::waitUntil([&] { return !messenger.current(); }, std::chrono::seconds(5)));
    EXPECT_EQ(hidden.count(), 1);

    messenger.show(QStringLiteral("again"));
    // Destroying the mounted host unmounts the messenger and clears its message; later shows are
    // dropped.
    host.reset();
    EXPECT_FALSE(messenger.isMounted());
    EXPECT_FALSE(messenger.current());
    messenger.show(QStringLiteral("nobody listens"));
    EXPECT_FALSE(messenger.current());
}

TEST(AppMessages, AHostMountedBeforeLeavesTheBarAloneWhenItGoes)
{
    AppMessenger messenger;
    auto first = std::make_unique<QObject>();
    QObject second;
    messenger.mount(first.get());
    messenger.mount(&second);
    messenger.show(QStringLiteral("still here"));
    // The earlier host's destruction leaves the later mount and its message in place.
    first.reset();
    EXPECT_TRUE(messenger.isMounted());
    EXPECT_EQ(messenger.current(), QStringLiteral("still here"));
}

class UncaughtRouteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved here and restored in TearDown, so a test's installed handler does not leak into
        // other tests.
        saved = uncaughtHandler();
        appMessengerKey().mount(&host);
    }
    void TearDown() override
    {
        appMessengerKey().unmount(&host);
        setUncaughtHandler(saved);
    }
    UncaughtHandler saved;
    QObject host;
};

TEST_F(UncaughtRouteTest, ReportShowsServiceErrorsOnly)
{
    // A connection failure is shown with its standard text and reported as handled.
    EXPECT_TRUE(reportUncaughtError(std::make_exception_ptr(NetworkException::connection())));
    EXPECT_EQ(appMessengerKey().current(), NetworkException::kConnectionMessage);
    appMessengerKey().hide();
    // A logic error is not a service error: it is reported as not handled and nothing is shown.
    EXPECT_FALSE(reportUncaughtError(std::make_exception_ptr(std::logic_error("bad state"))));
    EXPECT_FALSE(appMessengerKey().current());
    // A platform call cut off by the engine's end is dropped without a word;
    // one the platform refused goes on.
    EXPECT_TRUE(reportUncaughtError(std::make_exception_ptr(MethodCallError(MethodReply::cancelled()))));
    EXPECT_FALSE(reportUncaughtError(std::make_exception_ptr(MethodCallError(MethodReply::notImplemented()))));
    EXPECT_FALSE(appMessengerKey().current());
}

// Throws on first resumption, so the task ends with the given error.
QCoro::Task<> failWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return;
}

TEST_F(UncaughtRouteTest, SpawnedServiceErrorsBecomeMessagesOthersGoToThePreviousRoute)
{
    std::vector<std::string> passedOn;
    setUncaughtHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            passedOn.push_back(x.what());
        }
    });
    // Installed after the custom handler, so non-service errors go on to it.
    installUncaughtErrorReporter();
    spawn(failWith(std::make_exception_ptr(ApiException(422, QStringLiteral("Name taken")))));
    spawn(failWith(std::make_exception_ptr(std::runtime_error("disk full"))));
    // Both spawned tasks have already failed and been routed by the time these checks run.
    EXPECT_EQ(appMessengerKey().current(), QStringLiteral("Name taken"));
    EXPECT_EQ(passedOn, std::vector<std::string>{"disk full"});
}

} // namespace
