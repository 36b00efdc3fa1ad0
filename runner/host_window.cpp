#include "host_window.h"

#include "connectivity_plugin.h"
#include "notifications_plugin.h"
#include "screen_geometry_plugin.h"
#include "secure_storage_plugin.h"
#include "tray_plugin.h"
#include "window_fit.h"
#include "window_manager_plugin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

bool HostWidget::event(QEvent *event)
{
    // The engine and the plug-ins see the event first (the window manager
    // holds close requests this way).
    if (m_owner->m_viewController && m_owner->m_viewController->engine() &&
        m_owner->m_viewController->engine()->handleTopLevelWindowEvent(this, event))
        return true;
    const bool handled = QWidget::event(event);
    if (m_owner->m_fitPending && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                  event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
        m_owner->fitFramedWindow();
    if (event->type() == QEvent::Close && event->isAccepted()) {
        HostWindow *owner = m_owner;
        QTimer::singleShot(0, QCoreApplication::instance(), [owner] { owner->destroyed(); });
    }
    return handled;
}

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow()
{
    teardown();
}

bool HostWindow::open(const QString &title, QPoint origin, QSize size)
{
    teardown();
    m_window = new HostWidget(this);
    m_window->setObjectName(QStringLiteral("hostWindow"));
    m_window->setWindowTitle(title);
    // The frame's top-left corner goes to `origin`, as on Windows: a position
    // given before the window exists includes the frame (north-west gravity),
    // where setGeometry would place the client area there and the title bar
    // above it. `size` is the client area's. Logical pixels: Qt scales them by
    // the screen's device pixel ratio, so a scaled `size` may not fit: it is
    // kept within the work area of the screen at `origin`, with room for a
    // frame. The frame is not known until the window manager has taken the
    // shown window; it is fitted again then (fitFramedWindow).
    QScreen *screen = QGuiApplication::screenAt(origin);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_fitter.emplace(size, origin);
    const WindowFit fit = screen ? m_fitter->first(screen->availableGeometry(), screen->devicePixelRatio())
                                 : WindowFit{origin, size};
    m_window->resize(fit.client);
    m_window->move(fit.corner);
    m_fitPending = true;
    // A panel may claim its room on the screen after the window is shown.
    for (QScreen *each : QGuiApplication::screens())
        QObject::connect(each, &QScreen::availableGeometryChanged, m_window, [this] { fitToWorkArea(); });
    return onOpened();
}

WindowFit HostWindow::currentFit() const
{
    return WindowFit{m_window->frameGeometry().topLeft(), m_window->size()};
}

void HostWindow::place(const WindowFit &fit)
{
    m_window->resize(fit.client);
    // The resize places the client where Qt works it out from the frame
    // margins, rounded on a scaled screen: the frame is put back by its
    // corner.
    if (QWindow *handle = m_window->windowHandle())
        handle->setFramePosition(fit.corner);
}

void HostWindow::fitFramedWindow()
{
    if (!m_window->isVisible())
        return;
    // A maximised or minimised window is the window manager's to place.
    if (m_window->windowState() != Qt::WindowNoState) {
        m_fitPending = false;
        m_fitter->stop();
        return;
    }
    QWindow *handle = m_window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    QScreen *screen = m_window->screen();
    if (frame.isNull() || !screen)
        return;
    m_fitPending = false;
    if (const auto fit = m_fitter->framed(currentFit(), screen->availableGeometry(), frame, screen->devicePixelRatio()))
        place(*fit);
}

void HostWindow::fitToWorkArea()
{
    // Before the frame is known, fitFramedWindow reads the work area anew.
    if (!m_window || !m_fitter || m_fitPending || !m_fitter->following() || !m_window->isVisible())
        return;
    if (m_window->windowState() != Qt::WindowNoState) {
        m_fitter->stop();
        return;
    }
    QWindow *handle = m_window->windowHandle();
    QScreen *screen = m_window->screen();
    if (!handle || !screen)
        return;
    if (const auto fit = m_fitter->workAreaChanged(currentFit(), screen->availableGeometry(), handle->frameMargins(),
                                                   screen->devicePixelRatio()))
        place(*fit);
}

bool HostWindow::onOpened()
{
    const QSize client = m_window->size();
    m_viewController = std::make_unique<ViewController>(client.width(), client.height(), m_project);
    if (!m_viewController->engine() || !m_viewController->view()) {
        qWarning().noquote() << "Corvane: cannot start the application:" << m_viewController->failure();
        return false;
    }
    registerNativePlugins(*m_viewController->engine());
    setContent(m_viewController->view());
    // Hidden until the first frame.
    m_viewController->engine()->setNextFrameCallback([this] { showMainWindow(); });
    m_viewController->forceRedraw();
    return true;
}

void HostWindow::setContent(QWidget *view)
{
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    view->setFocus();
}

bool HostWindow::showMainWindow()
{
    const bool wasVisible = m_window && m_window->isVisible();
    if (m_window)
        m_window->show();
    return wasVisible;
}

void HostWindow::destroyed()
{
    teardown();
    if (m_quitWhenDestroyed)
        QCoreApplication::quit();
}

void HostWindow::teardown()
{
    m_fitPending = false;
    m_fitter.reset();
    // The view and engine go first; they may still reach the window.
    m_viewController.reset();
    delete m_window;
    m_window = nullptr;
}

void registerNativePlugins(Engine &engine)
{
    registerConnectivityPlugin(*engine.registrarForPlugin(QStringLiteral("ConnectivityPlugin")));
    registerSecureStoragePlugin(*engine.registrarForPlugin(QStringLiteral("SecureStoragePlugin")));
    registerNotificationsPlugin(*engine.registrarForPlugin(QStringLiteral("NotificationsPlugin")));
    registerScreenGeometryPlugin(*engine.registrarForPlugin(QStringLiteral("ScreenGeometryPlugin")));
    registerTrayPlugin(*engine.registrarForPlugin(QStringLiteral("TrayPlugin")));
    registerWindowManagerPlugin(*engine.registrarForPlugin(QStringLiteral("WindowManagerPlugin")));
}

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString word = decoder(QByteArray(argv[i]));
        words.append(decoder.hasError() ? QString() : word);
    }
    return words;
}

} // namespace corvane
