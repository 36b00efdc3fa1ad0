/*
 * Wraps the window manager channel. Each command is one call with its arguments in a map, the
 * three queries await the reply and convert it, and window events are handed to the registered
 * WindowListeners. Sizes and positions go out as whole numbers, rounded up for the minimum size
 * and to the nearest value for bounds.
 */
#include "platform/window_manager.h"

#include <cmath>

namespace corvane {

WindowManager::WindowManager(Messenger *messenger) : ChannelClient(messenger, QStringLiteral("corvane/window_manager"))
{
    // The event arguments are ignored, so a listener that needs the new position or size has to
    // ask, for example with getBounds.
    onEvents([this](const QString &method, const QVariant &) {
        m_listeners.tell([&](WindowListener &listener) {
            if (method == QLatin1String("onWindowClose"))
                listener.onWindowClose();
            else if (method == QLatin1String("onWindowMove"))
                listener.onWindowMove();
            else if (method == QLatin1String("onWindowResize"))
                listener.onWindowResize();
            else if (method == QLatin1String("onWindowMaximize"))
                listener.onWindowMaximize();
            else if (method == QLatin1String("onWindowUnmaximize"))
                listener.onWindowUnmaximize();
        });
    });
}

QCoro::Task<> WindowManager::ensureInitialized()
{
    return invokeVoid(QStringLiteral("ensureInitialized"));
}

QCoro::Task<> WindowManager::setMinimumSize(QSizeF size)
{
    // Rounding up keeps the minimum at least as large as asked: 399.2 by 300 is sent as 400 by
    // 300.
    return invokeVoid(QStringLiteral("setMinimumSize"),
                      QVariantMap{{QStringLiteral("width"), std::ceil(size.width())},
                                  {QStringLiteral("height"), std::ceil(size.height())}});
}

QCoro::Task<> WindowManager::show()
{
    return invokeVoid(QStringLiteral("show"));
}

QCoro::Task<> WindowManager::hide()
{
    return invokeVoid(QStringLiteral("hide"));
}

QCoro::Task<> WindowManager::focus()
{
    return invokeVoid(QStringLiteral("focus"));
}

QCoro::Task<> WindowManager::restore()
{
    return invokeVoid(QStringLiteral("restore"));
}

QCoro::Task<> WindowManager::maximize()
{
    return invokeVoid(QStringLiteral("maximize"));
}

QCoro::Task<> WindowManager::unmaximize()
{
    return invokeVoid(QStringLiteral("unmaximize"));
}

QCoro::Task<bool> WindowManager::isMaximized()
{
    const QVariant value = co_await invoke(QStringLiteral("isMaximized"));
    // A missing reply reads as false.
    co_return value.toBool();
}

QCoro::Task<bool> WindowManager::isMinimized()
{
    const QVariant value = co_await invoke(QStringLiteral("isMinimized"));
    co_return value.toBool();
}

QCoro::Task<QRectF> WindowManager::getBounds()
{
    const QVariant value = co_await invoke(QStringLiteral("getBounds"));
    const QVariantMap m = value.toMap();
    // Fields missing from the reply read as 0.
    co_return QRectF(m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                     m.value(QStringLiteral("width")).toDouble(), m.value(QStringLiteral("height")).toDouble());
}

QCoro::Task<> WindowManager::setBounds(QRectF bounds)
{
    // Each value is rounded on its own: x 10.5, y 20.4 and width 99.5 are sent as 11, 20 and 100.
    return invokeVoid(QStringLiteral("setBounds"),
                      QVariantMap{{QStringLiteral("x"), std::round(bounds.x())},
                                  {QStringLiteral("y"), std::round(bounds.y())},
                                  {QStringLiteral("width"), std::round(bounds.width())},
                                  {QStringLiteral("height"), std::round(bounds.height())}});
}

QCoro::Task<> WindowManager::setPreventClose(bool prevent)
{
    return invokeVoid(QStringLiteral("setPreventClose"), QVariantMap{{QStringLiteral("prevent"), prevent}});
}

QCoro::Task<> WindowManager::destroy()
{
    return invokeVoid(QStringLiteral("destroy"));
}

void WindowManager::addListener(WindowListener *listener)
{
    m_listeners.add(listener);
}

void WindowManager::removeListener(WindowListener *listener)
{
    m_listeners.remove(listener);
}

} // namespace corvane
