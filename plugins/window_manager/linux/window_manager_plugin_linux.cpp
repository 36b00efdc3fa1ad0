#include "window_manager_plugin.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace corvane {

namespace {

const QString channel = QStringLiteral("corvane/window_manager");

// The window's bounds are its frame's top-left corner (the title bar's, where
// the window manager draws one) and its client area's size: what is read back
// is what setBounds puts back, so a restored window does not creep by the
// frame's size on each start.
QVariantMap rectMap(const QRect &rect)
{
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

class WindowManagerPlugin : public QObject {
public:
    explicit WindowManagerPlugin(PluginRegistrar &registrar)
        : QObject(&registrar.messenger()), m_messenger(registrar.messenger()), m_view(registrar.view())
    {
        m_messenger.setHandler(channel, [this](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
            handle(call, *responder);
        });
        registrar.addWindowEventDelegate([this](QWidget *window, QEvent *event) { return windowEvent(window, event); });
    }

private:
    void emitEvent(const char *name) { m_messenger.send(channel, MethodCall{QString::fromLatin1(name), {}}); }

    // The root view's top-level window, looked up at each use: the host puts
    // the view into its window after registering the plug-ins.
    QWidget *window() const { return m_view ? m_view->window() : nullptr; }

    bool windowEvent(QWidget *window, QEvent *event)
    {
        if (!window || window != this->window())
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // Without a system tray a hidden window could not be brought
            // back, so the close goes through.
            if (m_destroying || !m_preventClose || !QSystemTrayIcon::isSystemTrayAvailable())
                return false;
            event->ignore();
            emitEvent("onWindowClose");
            return true;
        case QEvent::Move:
            emitEvent("onWindowMove");
            break;
        case QEvent::Resize:
            emitEvent("onWindowResize");
            break;
        case QEvent::WindowStateChange: {
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            const bool was = change->oldState() & Qt::WindowMaximized;
            const bool now = window->windowState() & Qt::WindowMaximized;
            if (now && !was)
                emitEvent("onWindowMaximize");
            else if (was && !now)
                emitEvent("onWindowUnmaximize");
            break;
        }
        default:
            break;
        }
        return false;
    }

    // A shown window is placed by its frame through its QWindow: QWidget::move
    // works out the client's place from the frame margins Qt knows, which are
    // still zero just after the window manager took the window, and the frame
    // would land a title bar too high.
    static void placeFrame(QWidget &target, QPoint frame)
    {
        if (QWindow *handle = target.windowHandle(); handle && target.isVisible())
            handle->setFramePosition(frame);
        else
            target.move(frame);
    }

    void handle(const MethodCall &call, MethodResponder &responder)
    {
        QWidget *const target = window();
        if (!target) {
            responder.error(QStringLiteral("no_window"), QStringLiteral("the main window is gone"));
            return;
        }
        const QVariantMap args = call.arguments.toMap();
        const QString &m = call.method;
        if (m == QLatin1String("ensureInitialized")) {
            responder.success();
        } else if (m == QLatin1String("setMinimumSize")) {
            // Logical pixels; Qt applies the window's device pixel ratio.
            target->setMinimumSize(args.value(QStringLiteral("width")).toInt(),
                                   args.value(QStringLiteral("height")).toInt());
            responder.success();
        } else if (m == QLatin1String("show")) {
            target->show();
            target->raise();
            responder.success();
        } else if (m == QLatin1String("hide")) {
            target->hide();
            responder.success();
        } else if (m == QLatin1String("focus")) {
            target->activateWindow();
            target->raise();
            responder.success();
        } else if (m == QLatin1String("restore")) {
            target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
            responder.success();
        } else if (m == QLatin1String("maximize")) {
            target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
            responder.success();
        } else if (m == QLatin1String("unmaximize")) {
            target->setWindowState(target->windowState() & ~Qt::WindowMaximized);
            responder.success();
        } else if (m == QLatin1String("isMaximized")) {
            responder.success(bool(target->windowState() & Qt::WindowMaximized));
        } else if (m == QLatin1String("isMinimized")) {
            responder.success(bool(target->windowState() & Qt::WindowMinimized));
        } else if (m == QLatin1String("getBounds")) {
            responder.success(rectMap(QRect(target->pos(), target->size())));
        } else if (m == QLatin1String("setBounds")) {
            target->resize(args.value(QStringLiteral("width")).toInt(), args.value(QStringLiteral("height")).toInt());
            placeFrame(*target,
                       QPoint(args.value(QStringLiteral("x")).toInt(), args.value(QStringLiteral("y")).toInt()));
            responder.success();
        } else if (m == QLatin1String("setPreventClose")) {
            m_preventClose = args.value(QStringLiteral("prevent")).toBool();
            responder.success();
        } else if (m == QLatin1String("destroy")) {
            m_preventClose = false;
            m_destroying = true;
            responder.success();
            // The host ends once its window has closed.
            QPointer<QWidget> pending = target;
            QMetaObject::invokeMethod(
                pending,
                [pending] {
                    if (pending)
                        pending->close();
                },
                Qt::QueuedConnection);
        } else {
            responder.notImplemented();
        }
    }

    Messenger &m_messenger;
    QPointer<QWidget> m_view;
    bool m_preventClose = false;
    bool m_destroying = false;
};

} // namespace

void registerWindowManagerPlugin(PluginRegistrar &registrar)
{
    new WindowManagerPlugin(registrar);
}

} // namespace corvane
