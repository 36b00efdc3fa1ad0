#pragma once

#include "platform/app_channels.h"

#include <optional>
#include <vector>

namespace corvane {

struct TrayMenuItem {
    enum class Kind { normal, separator };
    int id = 0;
    Kind kind = Kind::normal;
    std::optional<QString> key;
    QString label;
    bool disabled = false;
};

class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayMenuItemClick(int itemId) { Q_UNUSED(itemId); }
};

// The tray plug-in: one icon with a tooltip and a context menu.
class Tray : private ChannelClient {
public:
    explicit Tray(Messenger *messenger);

    // A fresh menu item id.
    int newItemId() { return m_nextItemId++; }

    // `path` is absolute or relative to the asset folder.
    QCoro::Task<> setIcon(QString path);
    QCoro::Task<> setToolTip(QString text);
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items);
    QCoro::Task<> popUpContextMenu();
    // Removes the icon.
    QCoro::Task<> destroy();

    void addListener(TrayListener *listener);
    void removeListener(TrayListener *listener);

private:
    ListenerList<TrayListener> m_listeners;
    int m_nextItemId = 1;
};

} // namespace corvane
