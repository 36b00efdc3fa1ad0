// The connectivity plug-in on a machine without NetworkManager: a system bus
// of the test's own on which nothing runs.
#include "connectivity_plugin.h"

#include "engine.h"
#include "messenger.h"
#include "private_bus.h"
#include "support/coro.h"

#include <QNetworkInformation>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QStringList *connectivityLog = nullptr;

void captureConnectivityLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (connectivityLog)
        connectivityLog->append(message);
}

QCoro::Task<MethodReply> subscribeToConnectivity(Messenger &messenger)
{
    co_return co_await callMethod(messenger, QStringLiteral("corvane/connectivity"), QStringLiteral("subscribe"));
}

TEST(ConnectivityPluginTest, WithoutNetworkManagerABackendThatReportsReachabilityServes)
{
    // Qt's backend reads the system bus once, on first use: this process
    // uses it nowhere else, so pointing it at an empty bus here holds.
    ASSERT_EQ(QNetworkInformation::instance(), nullptr) << "a backend was loaded before the test";
    test::PrivateBus bus;
    const QByteArray address = bus.start();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon could not be started";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    auto pair = Messenger::makePair();
    PluginRegistrar registrar(*pair.second, nullptr, QString());
    registerConnectivityPlugin(registrar);
    QStringList log;
    connectivityLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureConnectivityLog);
    const MethodReply reply = test::await(subscribeToConnectivity(*pair.first));
    qInstallMessageHandler(previous);
    connectivityLog = nullptr;
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    EXPECT_EQ(reply.kind, MethodReply::Kind::value) << reply.errorMessage.toStdString();
    const QNetworkInformation *info = QNetworkInformation::instance();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->supports(QNetworkInformation::Feature::Reachability));
    EXPECT_NE(info->reachability(), QNetworkInformation::Reachability::Unknown);
    EXPECT_NE(info->backendName(), QStringLiteral("networkmanager"));
    EXPECT_EQ(log, QStringList{QStringLiteral("Network changes from the network information backend ") +
                               info->backendName()});
}

} // namespace
