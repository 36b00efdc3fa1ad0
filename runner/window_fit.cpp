#include "window_fit.h"

#include <algorithm>
#include <cmath>

namespace corvane {

QSize fitClientSize(QSize wanted, QPoint origin, const QRect &workArea, const QMargins &frame, double scale)
{
    // Qt rounds the work area, the origin and each frame margin to logical
    // pixels, and the client back to device pixels: on a scaled screen the
    // frame's far edge lands up to 1.5 logical pixels and half a device pixel
    // further than the logical sum says.
    const int rounding = scale == 1.0 ? 0 : int(std::ceil(1.5 + 0.5 / scale));
    const QPoint corner(std::max(origin.x(), workArea.left()), std::max(origin.y(), workArea.top()));
    const int width = workArea.right() + 1 - corner.x() - frame.left() - frame.right() - rounding;
    const int height = workArea.bottom() + 1 - corner.y() - frame.top() - frame.bottom() - rounding;
    return QSize(std::clamp(wanted.width(), 1, std::max(width, 1)),
                 std::clamp(wanted.height(), 1, std::max(height, 1)));
}

} // namespace corvane
