#pragma once

// Desktop services for a page that only asks whether desktop features are on
// and suspends the shortcut grabs: no messenger behind them.

#include "desktop/desktop_platform_services.h"

#include <memory>
#include <utility>

namespace corvane::test {

inline std::unique_ptr<DesktopPlatformServices> quietDesktopServices(std::unique_ptr<GlobalShortcuts> shortcuts = {})
{
    DesktopPlatformParts parts;
    parts.windowManager = std::make_unique<WindowManager>(nullptr);
    parts.screenGeometry = std::make_unique<ScreenGeometry>(nullptr);
    parts.tray = std::make_unique<Tray>(nullptr);
    parts.notifications = std::make_unique<Notifications>(nullptr);
    parts.shortcuts = std::move(shortcuts);
    return std::make_unique<DesktopPlatformServices>(std::move(parts));
}

} // namespace corvane::test
