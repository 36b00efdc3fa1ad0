#pragma once

// GLib's default network monitor, watched for its "network-changed" signal.
// Without NetworkManager that monitor follows the kernel's routes (netlink)
// and signals each change, while its "connectivity" property changes without
// a notification, so Qt's GLib backend never sees it change. Kept apart from
// the Qt code: GIO's headers use `signals` as a name, which Qt defines as a
// macro.

#include <functional>

namespace corvane {

class GlibNetworkChanges {
public:
    // `connected`: a default route exists and GLib's connectivity is more
    // than local.
    using Listener = std::function<void(bool connected)>;

    // Changes arrive on the thread whose GLib main context the monitor was
    // made in: the UI loop's, where Qt's GLib backend made it (Qt's GLib
    // event dispatcher runs that context).
    explicit GlibNetworkChanges(Listener listener);
    ~GlibNetworkChanges();
    GlibNetworkChanges(const GlibNetworkChanges &) = delete;
    GlibNetworkChanges &operator=(const GlibNetworkChanges &) = delete;

private:
    static void changed(void *monitor, int available, void *self);

    Listener m_listener;
    void *m_monitor = nullptr;
    unsigned long m_handler = 0;
};

} // namespace corvane
