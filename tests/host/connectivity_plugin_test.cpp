// The connectivity plug-in on a machine without NetworkManager: a system bus
// of the test's own on which nothing runs. The route changes run in a network
// namespace of their own (network_namespace.sh).
#include "connectivity_plugin.h"

#include "engine.h"
#include "messenger.h"
#include "private_bus.h"
#include "support/coro.h"

#include <QNetworkInformation>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace corvane;

namespace {

// Set only while the subscribe call runs. While it is set, captureConnectivityLog appends each Qt
// message to it, so the test can require that exactly one message was logged.
QStringList *connectivityLog = nullptr;

// Used as the Qt message handler. Messages that come while no log is set are dropped, so nothing
// from before or after the subscribe call is kept.
void captureConnectivityLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (connectivityLog)
        connectivityLog->append(message);
}

// Sends "subscribe" on the corvane/connectivity channel through the side of the messenger pair it
// is given and returns the plug-in's reply.
QCoro::Task<MethodReply> subscribeToConnectivity(Messenger &messenger)
{
    co_return co_await callMethod(messenger, QStringLiteral("corvane/connectivity"), QStringLiteral("subscribe"));
}

TEST(ConnectivityPluginTest, WithoutNetworkManagerABackendThatReportsReachabilityServes)
{
    // Qt's backend reads the system bus once, on first use: this process
    // uses it nowhere else, so pointing it at an empty bus here holds.
    ASSERT_EQ(QNetworkInformation::instance(), nullptr) << "a backend was loaded before the test";
    // A dbus-daemon of the test's own acts as the system bus, with nothing registered on it.
    test::PrivateBus bus;
    const QByteArray address = bus.start();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon could not be started";
    // Must be set before the subscribe call, because the backend reads the system bus once, on
    // first use.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    auto pair = Messenger::makePair();
    PluginRegistrar registrar(*pair.second, nullptr, QString());
    registerConnectivityPlugin(registrar);
    QStringList log;
    connectivityLog = &log;
    // The earlier handler comes back right after the await, so only messages sent while
    // subscribing are compared below.
    const QtMessageHandler previous = qInstallMessageHandler(captureConnectivityLog);
    const MethodReply reply = test::await(subscribeToConnectivity(*pair.first));
    qInstallMessageHandler(previous);
    connectivityLog = nullptr;
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    // On an error reply, its message is printed with the failure.
    EXPECT_EQ(reply.kind, MethodReply::Kind::value) << reply.errorMessage.toStdString();
    const QNetworkInformation *info = QNetworkInformation::instance();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->supports(QNetworkInformation::Feature::Reachability));
    EXPECT_NE(info->reachability(), QNetworkInformation::Reachability::Unknown);
    // The log must hold exactly one line, and that line names the backend that was loaded.
    EXPECT_NE(info->backendName(), QStringLiteral("networkmanager"));
    EXPECT_EQ(log, QStringList{QStringLiteral("Network changes from the network information backend ") +
                               info->backendName()});
}

// Runs `ip` with `arguments`; false when it fails.
bool runIp(const QString &arguments)
{
    QProcess ip;
    // The output is forwarded, so ip's own errors show in the test's output. A run that takes more
    // than 10 s counts as a failure.
    ip.setProcessChannelMode(QProcess::ForwardedChannels);
    // The arguments are split on single spaces, so no argument can contain a space.
    ip.start(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
    return ip.waitForFinished(10'000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

TEST(ConnectivityPluginTest, EachChangeOfTheDefaultRouteIsReported)
{
    // Adding and deleting the default route changes the whole namespace, so the test is skipped
    // unless the script set this variable.
    if (!std::getenv("CORVANE_NETWORK_NAMESPACE"))
        GTEST_SKIP() << "changes routes: needs the network namespace of network_namespace.sh";
    ASSERT_EQ(QNetworkInformation::instance(), nullptr) << "a backend was loaded before the test";
    // A link with an address and no default route: the namespace is offline.
    ASSERT_TRUE(runIp(QStringLiteral("link add corvane0 type veth peer name corvane1")));
    ASSERT_TRUE(runIp(QStringLiteral("link set corvane0 up")));
    ASSERT_TRUE(runIp(QStringLiteral("link set corvane1 up")));
    ASSERT_TRUE(runIp(QStringLiteral("address add 10.77.0.2/24 dev corvane0")));

    test::PrivateBus bus;
    const QByteArray address = bus.start();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon could not be started";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    auto pair = Messenger::makePair();
    PluginRegistrar registrar(*pair.second, nullptr, QString());
    registerConnectivityPlugin(registrar);
    std::vector<QStringList> events;
    // Keeps the argument list of each onConnectivityChanged call. Every call on the channel, of
    // any method, is answered with success.
    pair.first->setHandler(QStringLiteral("corvane/connectivity"),
                           [&events](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
                               if (call.method == QLatin1String("onConnectivityChanged"))
                                   events.push_back(call.arguments.toStringList());
                               responder->success();
                           });
    const MethodReply reply = test::await(subscribeToConnectivity(*pair.first));
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_EQ(reply.kind, MethodReply::Kind::value) << reply.errorMessage.toStdString();
    // With a configured link and no NetworkManager on the bus, the glib backend is expected.
    ASSERT_EQ(QNetworkInformation::instance()->backendName(), QStringLiteral("glib"));

    const struct {
        const char *route;
        bool connected;
    } changes[] = {
        {"route add default via 10.77.0.1 dev corvane0", true},   {"route del default", false},
        {"route add default via 10.77.0.254 dev corvane0", true}, {"route del default", false},
        {"route add default via 10.77.0.1 dev corvane0", true},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.route);
        // The events are cleared before each change, so only events that arrive after this route
        // change are counted.
        events.clear();
        ASSERT_TRUE(runIp(QString::fromLatin1(change.route)));
        const auto reported = [&] {
            return std::any_of(events.begin(), events.end(), [&](const QStringList &kinds) {
                // An event matches a connected step when its list is non-empty and is not exactly
                // ["none"]. An event of exactly ["none"] matches an offline step. An empty list
                // matches neither.
                return !kinds.isEmpty() && (kinds != QStringList{QStringLiteral("none")}) == change.connected;
            });
        };
        // Waits up to 10 s for a matching event. On failure the message gives the number of events
        // that did arrive.
        EXPECT_TRUE(test::waitUntil(reported, std::chrono::seconds(10)))
            << events.size() << " events, none " << (change.connected ? "connected" : "offline");
    }
}

} // namespace
