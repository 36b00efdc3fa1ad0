/*
 * Declares the ConnectivityWatch backed by the connectivity plug-in's channel, with ChannelClient
 * as a private base so its calls stay internal.
 */
#pragma once

#include "platform/app_channels.h"
#include "platform/connectivity_watch.h"

namespace corvane {

// The connectivity plug-in's watch.
class ChannelConnectivityWatch : public ConnectivityWatch, private ChannelClient {
public:
    explicit ChannelConnectivityWatch(Messenger *messenger);

    QCoro::Task<> subscribe(Listener listener) override;
    QCoro::Task<> cancel() override;

private:
    Listener m_listener;
};

} // namespace corvane
