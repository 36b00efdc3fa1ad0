/*
 * Subscribes to GIO's default network monitor and turns each "network-changed" signal into one
 * bool for the listener. The constructor takes a reference on the monitor and connects the static
 * changed callback with this object as its user data. The destructor disconnects that handler
 * before dropping the reference, so no signal reaches a destroyed object.
 */
#include "glib_network_changes.h"

#include <gio/gio.h>

#include <utility>

namespace corvane {

GlibNetworkChanges::GlibNetworkChanges(Listener listener) : m_listener(std::move(listener))
{
    // The process's monitor, owned by GIO; the reference is ours.
    GNetworkMonitor *monitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    m_monitor = monitor;
    m_handler = g_signal_connect(monitor, "network-changed", G_CALLBACK(changed), this);
}

GlibNetworkChanges::~GlibNetworkChanges()
{
    g_signal_handler_disconnect(m_monitor, m_handler);
    g_object_unref(m_monitor);
}

void GlibNetworkChanges::changed(void *monitor, int available, void *self)
{
    // When no route is available, the connectivity property is never read; a LOCAL level gives
    // false and any higher level gives true.
    const bool connected = available && g_network_monitor_get_connectivity(G_NETWORK_MONITOR(monitor)) !=
                                            G_NETWORK_CONNECTIVITY_LOCAL;
    static_cast<GlibNetworkChanges *>(self)->m_listener(connected);
}

} // namespace corvane
