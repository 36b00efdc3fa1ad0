#pragma once

#include "engine_win32.h"

namespace corvane::win32 {

// The registration functions of the six native plug-in libraries.
void registerConnectivityPlugin(PluginRegistrar *registrar);
void registerSecureStoragePlugin(PluginRegistrar *registrar);
void registerNotificationsPlugin(PluginRegistrar *registrar);
void registerScreenGeometryPlugin(PluginRegistrar *registrar);
void registerTrayPlugin(PluginRegistrar *registrar);
void registerWindowManagerPlugin(PluginRegistrar *registrar);

struct NativePlugin {
    const char *registrarName;
    void (*registerWithRegistrar)(PluginRegistrar *registrar);
};

// The plug-ins in the order they are registered.
inline constexpr NativePlugin kNativePlugins[] = {
    {"connectivity", registerConnectivityPlugin},
    {"secure_storage", registerSecureStoragePlugin},
    {"notifications", registerNotificationsPlugin},
    {"screen_geometry", registerScreenGeometryPlugin},
    {"tray", registerTrayPlugin},
    {"window_manager", registerWindowManagerPlugin},
};

// Registers every native plug-in with the engine, in that fixed order.
void RegisterNativePlugins(Engine *engine);

} // namespace corvane::win32
