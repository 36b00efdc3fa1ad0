#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/connectivity": "subscribe" starts the events, "cancel"
// stops them; each change arrives as "onConnectivityChanged" with the list of
// connection kinds ("none", "wifi", "ethernet", "mobile", "bluetooth", "other").
void registerConnectivityPlugin(PluginRegistrar &registrar);

} // namespace corvane
