#pragma once

// How large the host's first window may be on the screen it opens on.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace corvane {

// The client size for a window whose frame's top-left corner goes to
// `origin`: `wanted` where the frame (the client with `frame` around it) fits
// in `workArea`, else as much of it as fits there; never below 1 x 1. All in
// logical pixels of a screen scaled by `scale`. A frame placed above or left
// of the work area is taken to land on its edge, where window managers put it.
QSize fitClientSize(QSize wanted, QPoint origin, const QRect &workArea, const QMargins &frame, double scale);

} // namespace corvane
