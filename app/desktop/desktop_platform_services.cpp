/*
 * Process-wide desktop services over a set of platform parts: window manager, screens, tray,
 * notifications, global shortcuts and start at login. initialise builds the single instance on its
 * first call and prepares the window, placement, notifications and shortcuts; the instance lives
 * until exit. Tray state is kept between refreshes, so the icon is sent only when it changes and
 * menu lines keep their item ids. The services listen to the tray and window manager and hand
 * clicks and close requests to the handler given most recently. PlacementHost adapts the window
 * and screen parts for the window placement memory.
 */
#include "desktop/desktop_platform_services.h"

#include "platform/app_channels.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <limits>

namespace corvane {

// The window and the displays, as the window placement memory sees them.
class DesktopPlatformServices::PlacementHost : public WindowBoundsHost, private WindowListener {
public:
    PlacementHost(WindowManager &window, ScreenGeometry &screens) : m_window(window), m_screens(screens) {}
    // Stops listening, so the window manager never calls a destroyed host.
    ~PlacementHost() override { m_window.removeListener(this); }

    QCoro::Task<std::vector<QRectF>> displays() override
    {
        std::vector<QRectF> rects;
        const std::vector<Display> all = co_await m_screens.displays();
        for (const Display &display : all)
            rects.push_back(display.visible ? *display.visible : QRectF(QPointF(0, 0), display.full.size()));
        co_return rects;
    }
    QCoro::Task<QRectF> bounds() override { co_return co_await m_window.getBounds(); }
    QCoro::Task<> setBounds(QRectF rect) override { co_await m_window.setBounds(rect); }
    QCoro::Task<> maximise() override { co_await m_window.maximize(); }
    QCoro::Task<bool> isMaximised() override { co_return co_await m_window.isMaximized(); }
    QCoro::Task<bool> isMinimised() override { co_return co_await m_window.isMinimized(); }
    void onGeometryEvent(std::function<void()> listener) override
    {
        // Listeners are kept in order and all called on every move, resize, maximise or
        // unmaximise.
        m_listeners.push_back(std::move(listener));
        m_window.addListener(this);
    }

private:
    void geometryChanged()
    {
        // Iterates over a copy, so a listener that adds another does not disturb the loop.
        const auto listeners = m_listeners;
        for (const auto &listener : listeners)
            listener();
    }
    void onWindowMove() override { geometryChanged(); }
    void onWindowResize() override { geometryChanged(); }
    void onWindowMaximize() override { geometryChanged(); }
    void onWindowUnmaximize() override { geometryChanged(); }

    // Parts of the services object that owns this host.
    WindowManager &m_window;
    ScreenGeometry &m_screens;
    std::vector<std::function<void()>> m_listeners;
};

namespace {

std::unique_ptr<DesktopPlatformServices> &instanceSlot()
{
    // Owns the instance built by initialise.
    static std::unique_ptr<DesktopPlatformServices> services;
    return services;
}

DesktopPlatformServices *&activeSlot()
{
    // Not owning: set and read through setDesktopServices and desktopServices, apart from the
    // owned instance.
    static DesktopPlatformServices *services = nullptr;
    return services;
}

} // namespace

DesktopPlatformServices::DesktopPlatformServices(DesktopPlatformParts parts) : m_parts(std::move(parts))
{
    // Built from the parts, so they must carry a window manager and screen geometry.
    m_placementHost = std::make_unique<PlacementHost>(*m_parts.windowManager, *m_parts.screenGeometry);
}

DesktopPlatformServices::~DesktopPlatformServices()
{
    // The tray and window manager would otherwise call back into a destroyed object.
    m_parts.tray->removeListener(this);
    m_parts.windowManager->removeListener(this);
}

QCoro::Task<DesktopPlatformServices *> DesktopPlatformServices::initialise(DesktopPlatformParts parts)
{
    auto &slot = instanceSlot();
    // Only the first call builds the instance; later calls drop their parts and prepare the
    // existing one again.
    if (!slot)
        slot = std::make_unique<DesktopPlatformServices>(std::move(parts));
    // The process's instance, kept until exit.
    DesktopPlatformServices *services = slot.get();
    co_await services->prepare();
    co_return services;
}

DesktopPlatformServices *DesktopPlatformServices::instance()
{
    return instanceSlot().get();
}

QCoro::Task<> DesktopPlatformServices::prepare()
{
    // The window is made ready and sized before any placement restore, then notifications are set
    // up.
    co_await m_parts.windowManager->ensureInitialized();
    co_await m_parts.windowManager->setMinimumSize(QSizeF(minimumWindowWidth, minimumWindowHeight));
    if (m_parts.restorePlacement) {
        // The placement memory swallows its own failures; this guard keeps
        // that promise for any memory handed in.
        try {
            co_await m_parts.restorePlacement(*m_placementHost);
        } catch (const std::exception &error) {
            qDebug().noquote() << "Window placement not restored:" << error.what();
        }
    }
    co_await m_parts.notifications->setup(QStringLiteral("Corvane"), QStringLiteral("requireCreate"));
    // Clears any shortcuts still registered, so registration starts from none.
    if (m_parts.shortcuts)
        m_parts.shortcuts->unregisterAll();
    // A path from the parts replaces this program's own executable path.
    const QString executable = m_parts.executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                : m_parts.executablePath;
    if (m_parts.startAtLogin)
        m_startAtLogin = m_parts.startAtLogin(QStringLiteral("Corvane"), executable);
}

QCoro::Task<> DesktopPlatformServices::showTray(TrayMenuModel model, TrayAction onAction,
                                                std::optional<std::uint64_t> owner)
{
    m_trayAction = std::move(onAction);
    if (!m_trayShown) {
        m_parts.tray->addListener(this);
        m_trayShown = true;
    }
    // The icon goes only when it changes: it is the same file on every tick.
    const QString &icon = model.running ? trayRunningIcon : trayIdleIcon;
    // Sent only when the running state flips the icon.
    if (m_shownIcon != icon) {
        // Taken as sent at once, so a refresh meanwhile does not send it again.
        m_shownIcon = icon;
        try {
            co_await m_parts.tray->setIcon(icon);
        } catch (...) {
            // Cleared only if no later refresh changed it, so the next refresh sends the icon
            // again.
            if (m_shownIcon == icon)
                m_shownIcon.reset();
            throw;
        }
        // After each wait, a refresh for a controller that no longer holds the services stops
        // here.
        if (owner && !holds(*owner))
            co_return;
    }
    co_await m_parts.tray->setToolTip(model.tooltip);
    if (owner && !holds(*owner))
        co_return;
    // A line kept from the shown menu (the same kind and action, perhaps with
    // a new label) keeps its id, so a click the host sends for the menu it
    // shows still finds it; the previous menu's items are kept too, for a
    // click on a line that went while the user chose it.
    std::vector<TrayMenuItem> items;
    std::size_t next = 0;
    // Matching scans forward from after the last match: shown [open, stop, quit] and new [open,
    // resume:1, quit] keeps the ids of open and quit and gets a new id for resume:1.
    for (const TrayMenuLine &line : model.lines) {
        TrayMenuItem item;
        if (line == TrayMenuLine::separator()) {
            item.kind = TrayMenuItem::Kind::separator;
            item.disabled = true;
        } else {
            item.kind = TrayMenuItem::Kind::normal;
            item.key = line.action;
            item.label = line.label;
            // A line is clickable only when enabled and carrying an action.
            item.disabled = !(line.enabled && line.action);
        }
        std::size_t match = next;
        while (match < m_menu.size() && !sameLine(m_menu[match], item))
            ++match;
        if (match < m_menu.size()) {
            item.id = m_menu[match].id;
            next = match + 1;
        } else {
            item.id = m_parts.tray->newItemId();
        }
        items.push_back(std::move(item));
    }
    // The old menu is kept one more refresh, so a click on a line that just vanished still acts.
    m_previousMenu = std::move(m_menu);
    m_menu = items;
    co_await m_parts.tray->setContextMenu(std::move(items));
}

bool DesktopPlatformServices::sameLine(const TrayMenuItem &a, const TrayMenuItem &b)
{
    // Labels are not compared, so a line whose text changed keeps its id.
    return a.kind == b.kind && a.key == b.key;
}

QCoro::Task<> DesktopPlatformServices::hideTray()
{
    // Everything is cleared, so the next showTray sends icon and menu again.
    if (!m_trayShown)
        co_return;
    m_parts.tray->removeListener(this);
    m_trayShown = false;
    m_shownIcon.reset();
    m_menu.clear();
    m_previousMenu.clear();
    co_await m_parts.tray->destroy();
}

void DesktopPlatformServices::onTrayIconMouseDown()
{
    // A left click acts like the menu's "open" line.
    if (m_trayAction)
        m_trayAction(QStringLiteral("open"));
}

void DesktopPlatformServices::onTrayIconRightMouseDown()
{
    spawn(m_parts.tray->popUpContextMenu());
}

void DesktopPlatformServices::onTrayMenuItemClick(int itemId)
{
    // The current menu is searched first, then the previous; an unknown id, or a line without an
    // action, does nothing.
    for (const std::vector<TrayMenuItem> *menu : {&m_menu, &m_previousMenu}) {
        for (const TrayMenuItem &item : *menu) {
            if (item.id != itemId)
                continue;
            if (item.key && m_trayAction)
                m_trayAction(*item.key);
            return;
        }
    }
}

QCoro::Task<> DesktopPlatformServices::showWindow()
{
    // A minimised window is restored before it is shown and focused.
    const bool minimised = co_await m_parts.windowManager->isMinimized();
    if (minimised)
        co_await m_parts.windowManager->restore();
    co_await m_parts.windowManager->show();
    co_await m_parts.windowManager->focus();
}

QCoro::Task<> DesktopPlatformServices::hideWindow()
{
    co_await m_parts.windowManager->hide();
}

// Tray and hotkey go first, and close interception is turned off before the window is destroyed.
QCoro::Task<> DesktopPlatformServices::quit()
{
    co_await hideTray();
    co_await unregisterHotkey();
    co_await m_parts.windowManager->setPreventClose(false);
    co_await m_parts.windowManager->destroy();
}

QCoro::Task<> DesktopPlatformServices::notify(QString title, QString body, NotifyOptions options)
{
    co_await m_parts.notifications->show(std::move(title), std::move(body), std::move(options.actions),
                                         std::move(options.onClick), std::move(options.onAction));
}

QCoro::Task<bool> DesktopPlatformServices::registerHotkey(Shortcut shortcut, std::function<void()> handler)
{
    // The previous hotkey goes first, so these services hold at most one; a key of zero or less,
    // or one past the 32-bit range, is refused.
    co_await unregisterHotkey();
    if (!m_parts.shortcuts || shortcut.key <= 0 || shortcut.key > std::numeric_limits<std::uint32_t>::max())
        co_return false;
    ShortcutKeys keys;
    keys.hidUsage = std::uint32_t(shortcut.key);
    keys.control = shortcut.control;
    keys.alt = shortcut.alt;
    keys.shift = shortcut.shift;
    keys.meta = shortcut.meta;
    const QUuid id = QUuid::createUuid();
    if (!m_parts.shortcuts->registerShortcut(id, keys, [handler = std::move(handler)] {
            if (handler)
                handler();
        }))
        co_return false;
    m_registeredHotKey = id;
    co_return true;
}

QCoro::Task<> DesktopPlatformServices::unregisterHotkey()
{
    const std::optional<QUuid> id = m_registeredHotKey;
    // Cleared before unregistering, so a second call finds nothing to remove.
    m_registeredHotKey.reset();
    if (id && m_parts.shortcuts)
        m_parts.shortcuts->unregisterShortcut(*id);
    co_return;
}

void DesktopPlatformServices::suspendShortcuts(bool suspended)
{
    if (m_parts.shortcuts)
        m_parts.shortcuts->setSuspended(suspended);
}

QCoro::Task<> DesktopPlatformServices::setStartAtLogin(bool on)
{
    // Fails when the parts offered no start at login; the setting is written only when it differs.
    if (!m_startAtLogin)
        throw std::runtime_error("start at login is not set up");
    if (m_startAtLogin->isEnabled() != on)
        m_startAtLogin->setEnabled(on);
    co_return;
}

QCoro::Task<> DesktopPlatformServices::interceptWindowClose(bool on, std::function<void()> handler)
{
    // The handler is replaced on every call; the listener is added when intercepting and removed
    // otherwise.
    m_closeHandler = std::move(handler);
    if (on)
        m_parts.windowManager->addListener(this);
    else
        m_parts.windowManager->removeListener(this);
    co_await m_parts.windowManager->setPreventClose(on);
}

void DesktopPlatformServices::onWindowClose()
{
    if (m_closeHandler) {
        // A copy: the handler may replace itself.
        const auto handler = m_closeHandler;
        handler();
    }
}

DesktopPlatformServices *desktopServices()
{
    return activeSlot();
}

void setDesktopServices(DesktopPlatformServices *services)
{
    activeSlot() = services;
}

bool desktopFeaturesAvailable()
{
    // Desktop features are off whenever CORVANE_TEST_RUN is set, whatever its value.
    return !QProcessEnvironment::systemEnvironment().contains(QStringLiteral("CORVANE_TEST_RUN"));
}

} // namespace corvane
