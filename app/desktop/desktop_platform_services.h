#pragma once

// The one object through which the application reaches the desktop: the main
// window, the tray icon with its menu, notifications, the system-wide
// shortcut and start at login.

#include "desktop/desktop_settings.h"
#include "desktop/tray_menu_model.h"
#include "desktop/window_bounds.h"
#include "platform/global_shortcuts.h"
#include "platform/notifications.h"
#include "platform/screen_geometry.h"
#include "platform/start_at_login.h"
#include "platform/tray.h"
#include "platform/window_manager.h"

#include <QCoroTask>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Preferences;

// The platform services the object works over; tests hand in their own.
struct DesktopPlatformParts {
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<ScreenGeometry> screenGeometry;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    // Makes the start-at-login entry (entry name, executable path).
    std::function<std::unique_ptr<StartAtLogin>(QString, QString)> startAtLogin;
    // Restores the saved placement and starts saving it (the window placement
    // memory); its failures never propagate.
    std::function<QCoro::Task<>(WindowBoundsHost &)> restorePlacement;
    // The running program's full path; empty means this process's executable.
    QString executablePath;
};

// Everything of the desktop platform over the app messenger, with the
// system's shortcuts and start at login.
DesktopPlatformParts systemDesktopPlatformParts(std::function<QCoro::Task<>(WindowBoundsHost &)> restorePlacement);

struct NotifyOptions {
    QStringList actions;
    std::function<void()> onClick;
    std::function<void(int index)> onAction;
};

class DesktopPlatformServices : private TrayListener, private WindowListener {
public:
    using TrayAction = std::function<void(const QString &actionKey)>;

    explicit DesktopPlatformServices(DesktopPlatformParts parts);
    ~DesktopPlatformServices() override;
    DesktopPlatformServices(const DesktopPlatformServices &) = delete;
    DesktopPlatformServices &operator=(const DesktopPlatformServices &) = delete;

    // The process's instance: made from `parts` at the first call, prepared
    // in order; failures propagate. Later calls prepare the same instance again.
    static QCoro::Task<DesktopPlatformServices *> initialise(DesktopPlatformParts parts);
    // The process's instance, or none before initialise.
    static DesktopPlatformServices *instance();
    // Runs the preparation steps on this object.
    QCoro::Task<> prepare();

    // With an owner token, stops between its steps once that owner no longer
    // holds the services, so a refresh still under way cannot bring back a
    // tray its owner has since released.
    QCoro::Task<> showTray(TrayMenuModel model, TrayAction onAction, std::optional<std::uint64_t> owner = std::nullopt);
    QCoro::Task<> hideTray();
    QCoro::Task<> showWindow();
    QCoro::Task<> hideWindow();
    QCoro::Task<> quit();
    QCoro::Task<> notify(QString title, QString body, NotifyOptions options = {});
    QCoro::Task<bool> registerHotkey(Shortcut shortcut, std::function<void()> handler);
    QCoro::Task<> unregisterHotkey();
    QCoro::Task<> setStartAtLogin(bool on);
    QCoro::Task<> interceptWindowClose(bool on, std::function<void()> handler);
    // Called by the window service for a held close request.
    void onWindowClose() override;

    bool trayShown() const { return m_trayShown; }
    std::optional<QUuid> registeredHotKey() const { return m_registeredHotKey; }

    // While the settings screen records a shortcut no grab is held.
    void suspendShortcuts(bool suspended);

    // The tray, the shortcut and close interception belong to the latest
    // claimant: claim() hands out a new token, and an earlier holder checks
    // holds() before releasing them, so it leaves a successor's alone.
    std::uint64_t claim() { return m_owner = ++m_lastToken; }
    bool holds(std::uint64_t token) const { return token == m_owner; }
    // Gives up ownership when `token` holds it; returns the token that stands
    // for "no holder since", which the next claim replaces.
    std::uint64_t release(std::uint64_t token)
    {
        if (holds(token))
            m_owner = ++m_lastToken;
        return m_owner;
    }

private:
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(int itemId) override;
    static bool sameLine(const TrayMenuItem &a, const TrayMenuItem &b);

    class PlacementHost;

    DesktopPlatformParts m_parts;
    std::unique_ptr<PlacementHost> m_placementHost;
    std::unique_ptr<StartAtLogin> m_startAtLogin;
    TrayAction m_trayAction;
    std::function<void()> m_closeHandler;
    std::optional<QUuid> m_registeredHotKey;
    bool m_trayShown = false;
    // The icon file the tray was last sent, while it shows.
    std::optional<QString> m_shownIcon;
    // The menu last handed to the tray, and the one before it.
    std::vector<TrayMenuItem> m_menu;
    std::vector<TrayMenuItem> m_previousMenu;
    std::uint64_t m_owner = 0;
    std::uint64_t m_lastToken = 0;
};

// The active services, or none when desktop features are off for this run.
// The start-up routine sets it once, after initialise succeeded.
DesktopPlatformServices *desktopServices();
void setDesktopServices(DesktopPlatformServices *services);

// False exactly when CORVANE_TEST_RUN is in the environment, whatever its value.
bool desktopFeaturesAvailable();

inline const QString trayRunningIcon = QStringLiteral("assets/tray/tray_running.ico");
inline const QString trayIdleIcon = QStringLiteral("assets/tray/tray_idle.ico");

} // namespace corvane
