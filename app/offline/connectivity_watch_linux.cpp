/*
 * Turns what Qt's QNetworkInformation reports into ConnectionKind lists for the platform
 * connectivity watch. subscribe loads the default backend when no instance exists yet, requires it
 * to report reachability, and connects both change signals to one report lambda. The receiver
 * context of those connections is an owned QObject, so cancel ends them by deleting it. The
 * listener is called only when a signal fires, never during subscribe itself.
 */
#include "offline/connectivity_watch.h"

#include <QNetworkInformation>
#include <QObject>

#include <stdexcept>

namespace corvane {

namespace {

// Disconnected wins over any medium; any other reachability falls through to the medium, which
// maps to a one-element list. For example, Online over WiFi gives {wifi}, and an Unknown medium
// gives {other}.
std::vector<ConnectionKind> currentKinds(const QNetworkInformation &info)
{
    if (info.reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectionKind::none};
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectionKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectionKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectionKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectionKind::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectionKind::other};
}

// Follows the reachability and transport medium that Qt's network
// information backend reports.
class NetworkInformationWatch : public ConnectivityWatch {
public:
    QCoro::Task<> subscribe(Listener listener) override
    {
        // The backend is a process-wide instance, so loading is tried only when none exists yet.
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            throw std::runtime_error("no network information backend could be loaded");
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
            throw std::runtime_error("the network information backend does not report reachability");
        // A second subscribe replaces the context; deleting the old one drops its connections, so
        // only the latest listener hears changes.
        m_context = std::make_unique<QObject>();
        // The state is read again at each signal rather than taken from the signal's argument, so
        // both signals report the full current picture.
        const auto report = [info, listener] { listener(currentKinds(*info)); };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context.get(), report);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, m_context.get(), report);
        co_return;
    }

    QCoro::Task<> cancel() override
    {
        // Resetting an empty pointer does nothing, so cancel without subscribe is harmless.
        m_context.reset();
        co_return;
    }

private:
    // Owns the connections; deleting it ends them.
    std::unique_ptr<QObject> m_context;
};

} // namespace

// The backend is not touched until subscribe runs.
std::unique_ptr<ConnectivityWatch> systemConnectivityWatch()
{
    return std::make_unique<NetworkInformationWatch>();
}

} // namespace corvane
