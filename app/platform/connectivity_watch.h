#pragma once

// The watch on network connectivity. Each event lists the current connection
// kinds; `none` alone means no connection.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// "none", "wifi", "ethernet", "mobile", "vpn", "bluetooth" or "other".
QString toString(ConnectionKind kind);

// True when any kind other than none is listed.
bool hasConnection(const std::vector<ConnectionKind> &kinds);

class ConnectivityWatch {
public:
    using Listener = std::function<void(std::vector<ConnectionKind> kinds)>;

    // Ends the subscription.
    virtual ~ConnectivityWatch();

    // Delivers every later change to `listener` on the UI loop; fails when the
    // platform gives no connectivity events.
    virtual QCoro::Task<> subscribe(Listener listener) = 0;
    // Stops the events; nothing happens when there is no subscription.
    virtual QCoro::Task<> cancel() = 0;
};

// The platform's watch: the connectivity plug-in's channel on the app
// messenger (see platform/app_channels.h).
std::unique_ptr<ConnectivityWatch> systemConnectivityWatch();

} // namespace corvane
