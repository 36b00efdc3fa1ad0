// Connectivity from Qt's network information backend: NetworkManager's when
// it runs, else any backend that reports reachability (GLib's network monitor).
#include "connectivity_plugin.h"

#include "glib_network_changes.h"

#include <QDebug>
#include <QNetworkInformation>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/connectivity");

QStringList currentKinds(const QNetworkInformation &info, bool connected)
{
    if (!connected)
        return {QStringLiteral("none")};
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
        return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
        return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {QStringLiteral("other")};
}

// The process's network information, loaded on first use; null when no
// backend loads.
QNetworkInformation *networkInformation()
{
    if (QNetworkInformation *info = QNetworkInformation::instance())
        return info;
    // The default backend is NetworkManager's only and does not load without it.
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (info)
        qDebug().noquote() << "Network changes from the network information backend" << info->backendName();
    return info;
}

class ConnectivityPlugin : public QObject {
public:
    explicit ConnectivityPlugin(Messenger &messenger) : QObject(&messenger), m_messenger(messenger)
    {
        messenger.setHandler(channel, [this](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
            handle(call, *responder);
        });
    }

private:
    void handle(const MethodCall &call, MethodResponder &responder)
    {
        if (call.method == QLatin1String("subscribe")) {
            QNetworkInformation *info = networkInformation();
            if (!info) {
                responder.error(QStringLiteral("unavailable"),
                                QStringLiteral("no network information backend could be loaded"));
                return;
            }
            if (!info->supports(QNetworkInformation::Feature::Reachability)) {
                responder.error(QStringLiteral("unavailable"),
                                QStringLiteral("the network information backend does not report reachability"));
                return;
            }
            m_context = std::make_unique<QObject>();
            const auto report = [this, info] {
                const bool connected = info->reachability() != QNetworkInformation::Reachability::Disconnected;
                send(currentKinds(*info, connected));
            };
            connect(info, &QNetworkInformation::reachabilityChanged, m_context.get(), report);
            connect(info, &QNetworkInformation::transportMediumChanged, m_context.get(), report);
            // Qt's GLib backend follows the monitor's "connectivity" property,
            // which GLib's route-following monitor (no NetworkManager) changes
            // without notifying: the backend keeps what it read first. The
            // monitor's own signal comes with every change of the routes.
            if (info->backendName() == QLatin1String("glib")) {
                m_glibChanges = std::make_unique<GlibNetworkChanges>(
                    [this, info](bool connected) { send(currentKinds(*info, connected)); });
            }
            responder.success();
        } else if (call.method == QLatin1String("cancel")) {
            m_context.reset();
            m_glibChanges.reset();
            responder.success();
        } else {
            responder.notImplemented();
        }
    }

    void send(QStringList kinds)
    {
        m_messenger.send(channel, MethodCall{QStringLiteral("onConnectivityChanged"), std::move(kinds)});
    }

    Messenger &m_messenger;
    // Owns the connections; deleting it ends them.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<GlibNetworkChanges> m_glibChanges;
};

} // namespace

void registerConnectivityPlugin(PluginRegistrar &registrar)
{
    new ConnectivityPlugin(registrar.messenger());
}

} // namespace corvane
