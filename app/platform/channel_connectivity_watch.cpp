/*
 * Adapts the connectivity plug-in channel to ConnectivityWatch. subscribe stores the listener and
 * then asks the plug-in to start, and each onConnectivityChanged event turns its list of kind
 * names into ConnectionKind values for that listener. cancel drops the listener before telling the
 * plug-in, so events still in flight reach nobody.
 */
#include "platform/channel_connectivity_watch.h"

namespace corvane {

namespace {

// Matches the names toString gives, so an unknown name such as "cellular" maps to other.
ConnectionKind kindOf(const QString &text)
{
    for (ConnectionKind kind : {ConnectionKind::none, ConnectionKind::wifi, ConnectionKind::ethernet,
                                ConnectionKind::mobile, ConnectionKind::vpn, ConnectionKind::bluetooth}) {
        if (text == toString(kind))
            return kind;
    }
    return ConnectionKind::other;
}

} // namespace

ChannelConnectivityWatch::ChannelConnectivityWatch(Messenger *messenger)
    : ChannelClient(messenger, QStringLiteral("corvane/connectivity"))
{
    onEvents([this](const QString &method, const QVariant &arguments) {
        if (method != QLatin1String("onConnectivityChanged") || !m_listener)
            return;
        std::vector<ConnectionKind> kinds;
        for (const QString &text : arguments.toStringList())
            kinds.push_back(kindOf(text));
        // An empty or non-list argument is reported as none alone, which hasConnection reads as no
        // connection.
        if (kinds.empty())
            kinds.push_back(ConnectionKind::none);
        // A copy: the listener may cancel.
        Listener listener = m_listener;
        listener(std::move(kinds));
    });
}

QCoro::Task<> ChannelConnectivityWatch::subscribe(Listener listener)
{
    m_listener = std::move(listener);
    try {
        co_await invoke(QStringLiteral("subscribe"));
    } catch (const MethodCallError &) {
        m_listener = nullptr;
        throw;
    }
}

QCoro::Task<> ChannelConnectivityWatch::cancel()
{
    m_listener = nullptr;
    // Stopping is harmless: a watch that never started, or a plug-in that is
    // gone, has nothing left to stop.
    co_await call(QStringLiteral("cancel"));
}

std::unique_ptr<ConnectivityWatch> systemConnectivityWatch()
{
    return std::make_unique<ChannelConnectivityWatch>(appMessenger());
}

} // namespace corvane
