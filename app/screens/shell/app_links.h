#pragma once

// What the app window hands down to the pages below it. Pages built without
// the window (in tests) get none of it.

namespace corvane {

class DesktopSettingsStore;

struct AppLinks {
    // The window's desktop settings; null without a window.
    DesktopSettingsStore *settingsStore = nullptr;
};

} // namespace corvane
