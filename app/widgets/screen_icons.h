#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace corvane {

// The icons of a sync status. Those the shared icon set has come from it;
// the others are drawn here on the same 24-unit grid.
enum class ScreenIcon {
    errorOutline,
    sync,
    cloudOff,
    engineering,
    cloud,
    cloudDone,
    cloudUpload,
};

// The icon at `size` logical pixels for the given device pixel ratio.
QPixmap screenPixmap(ScreenIcon icon, QColor colour, int size, qreal devicePixelRatio = 1.0);
QIcon screenIcon(ScreenIcon icon, QColor colour, int size = 24);

} // namespace corvane
