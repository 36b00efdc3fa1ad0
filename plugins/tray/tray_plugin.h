#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/tray": "setIcon" {"path"} (absolute, or "assets/..." for a
// file of the asset folder), "setToolTip" {"text"}, "setContextMenu" {"items": [{"id",
// "kind" ("normal" or "separator"), "key", "label", "disabled"}]},
// "popUpContextMenu", "destroy". Events back: "onTrayIconMouseDown" (left
// press), "onTrayIconRightMouseDown" and "onTrayMenuItemClick" {"id"}.
void registerTrayPlugin(PluginRegistrar &registrar);

} // namespace corvane
