// The six plug-in registration functions, each reporting the registrar it got.
#include "native_plugins_win32.h"
#include "probe_report.h"

namespace corvane::probe {

// Defined in probe_engine.cpp.
std::string registrarName(win32::PluginRegistrar *registrar);

namespace {

// Writes "plugin=<name>@<registrar>". For example, a registrar the engine made for "tray" gives
// "plugin=tray@tray", while any other registrar gives "plugin=tray@?".
void registered(const char *plugin, win32::PluginRegistrar *registrar)
{
    report(std::string("plugin=") + plugin + "@" + registrarName(registrar));
}

} // namespace

} // namespace corvane::probe

namespace corvane::win32 {

// Each registration function reports its fixed plug-in name and does nothing else.
void registerConnectivityPlugin(PluginRegistrar *registrar)
{
    probe::registered("connectivity", registrar);
}
void registerSecureStoragePlugin(PluginRegistrar *registrar)
{
    probe::registered("secure_storage", registrar);
}
void registerNotificationsPlugin(PluginRegistrar *registrar)
{
    probe::registered("notifications", registrar);
}
void registerScreenGeometryPlugin(PluginRegistrar *registrar)
{
    probe::registered("screen_geometry", registrar);
}
void registerTrayPlugin(PluginRegistrar *registrar)
{
    probe::registered("tray", registrar);
}
void registerWindowManagerPlugin(PluginRegistrar *registrar)
{
    probe::registered("window_manager", registrar);
}

} // namespace corvane::win32
