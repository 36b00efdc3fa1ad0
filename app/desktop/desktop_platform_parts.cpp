// The system's platform parts, kept apart so tests that hand in their own
// parts link none of the system's shortcut and start-at-login code.
#include "desktop/desktop_platform_services.h"

#include "platform/app_channels.h"

namespace corvane {

DesktopPlatformParts systemDesktopPlatformParts(std::function<QCoro::Task<>(WindowBoundsHost &)> restorePlacement)
{
    Messenger *messenger = appMessenger();
    DesktopPlatformParts parts;
    parts.windowManager = std::make_unique<WindowManager>(messenger);
    parts.screenGeometry = std::make_unique<ScreenGeometry>(messenger);
    parts.tray = std::make_unique<Tray>(messenger);
    parts.notifications = std::make_unique<Notifications>(messenger);
    parts.shortcuts = systemGlobalShortcuts();
    parts.startAtLogin = [](QString name, QString path) {
        return systemStartAtLogin(std::move(name), std::move(path));
    };
    parts.restorePlacement = std::move(restorePlacement);
    return parts;
}

} // namespace corvane
