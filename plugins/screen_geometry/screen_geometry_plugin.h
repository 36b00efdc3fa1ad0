#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/screen_geometry": "getDisplays" answers a list of maps with
// the full rectangle ("x", "y", "width", "height") and the visible one
// ("visibleX", "visibleY", "visibleWidth", "visibleHeight") of every display,
// in logical pixels.
void registerScreenGeometryPlugin(PluginRegistrar &registrar);

} // namespace corvane
