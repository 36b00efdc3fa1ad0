/*
 * Wraps the tray channel. Each setter, popUpContextMenu and destroy send one call, and events
 * coming back are passed to the registered TrayListeners through m_listeners. Menu items go out as
 * maps carrying the ids callers take from newItemId, and a click event brings that id back to
 * onTrayMenuItemClick.
 */
#include "platform/tray.h"

namespace corvane {

Tray::Tray(Messenger *messenger) : ChannelClient(messenger, QStringLiteral("corvane/tray"))
{
    onEvents([this](const QString &method, const QVariant &arguments) {
        // The id is read once per event. For events without one it is 0 and goes unused.
        const int itemId = arguments.toMap().value(QStringLiteral("id")).toInt();
        m_listeners.tell([&](TrayListener &listener) {
            // Event names other than these three are passed over without calling the listener.
            if (method == QLatin1String("onTrayIconMouseDown"))
                listener.onTrayIconMouseDown();
            else if (method == QLatin1String("onTrayIconRightMouseDown"))
                listener.onTrayIconRightMouseDown();
            else if (method == QLatin1String("onTrayMenuItemClick"))
                listener.onTrayMenuItemClick(itemId);
        });
    });
}

QCoro::Task<> Tray::setIcon(QString path)
{
    return invokeVoid(QStringLiteral("setIcon"), QVariantMap{{QStringLiteral("path"), path}});
}

QCoro::Task<> Tray::setToolTip(QString text)
{
    return invokeVoid(QStringLiteral("setToolTip"), QVariantMap{{QStringLiteral("text"), text}});
}

QCoro::Task<> Tray::setContextMenu(std::vector<TrayMenuItem> items)
{
    QVariantList list;
    for (const TrayMenuItem &item : items) {
        list.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("kind"),
             item.kind == TrayMenuItem::Kind::separator ? QStringLiteral("separator") : QStringLiteral("normal")},
            {QStringLiteral("key"), item.key ? QVariant(*item.key) : QVariant()},
            {QStringLiteral("label"), item.label},
            {QStringLiteral("disabled"), item.disabled},
        });
    }
    return invokeVoid(QStringLiteral("setContextMenu"), QVariantMap{{QStringLiteral("items"), list}});
}

QCoro::Task<> Tray::popUpContextMenu()
{
    return invokeVoid(QStringLiteral("popUpContextMenu"));
}

QCoro::Task<> Tray::destroy()
{
    return invokeVoid(QStringLiteral("destroy"));
}

void Tray::addListener(TrayListener *listener)
{
    m_listeners.add(listener);
}

void Tray::removeListener(TrayListener *listener)
{
    m_listeners.remove(listener);
}

} // namespace corvane
