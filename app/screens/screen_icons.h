#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace corvane {

// The line icons of the shell's screens, drawn on a 24-unit grid.
enum class ScreenIcon {
    errorOutline,
    sync,
    cloudOff,
    engineering,
    cloud,
    cloudDone,
    cloudUpload,
    timer,
    timesheet,
    projects,
    reports,
    more,
    mail,
    lock,
    logout,
    check,
    error,
};

// The icon at `size` logical pixels for the given device pixel ratio.
QPixmap screenPixmap(ScreenIcon icon, QColor colour, int size, qreal devicePixelRatio = 1.0);
// The same as an icon with 1x and 2x pixmaps.
QIcon screenIcon(ScreenIcon icon, QColor colour, int size = 24);

} // namespace corvane
