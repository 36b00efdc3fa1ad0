#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/window_manager" over the host's top-level window, in
// logical pixels: "ensureInitialized", "setMinimumSize" {"width", "height"},
// "show", "hide", "focus", "restore", "maximize", "unmaximize",
// "isMaximized", "isMinimized", "getBounds" / "setBounds" {"x", "y",
// "width", "height"}, "setPreventClose" {"prevent"}, "destroy". Events back:
// "onWindowClose" (only while closing is prevented), "onWindowMove",
// "onWindowResize", "onWindowMaximize", "onWindowUnmaximize".
void registerWindowManagerPlugin(PluginRegistrar &registrar);

} // namespace corvane
