/*
 * Converts rectangles in logical units to the device pixels the raster engine would cover, and
 * fills rounded rectangles through DevicePixels with plain per-row fills instead of a painter
 * path.
 */
#include "screens/timesheet/calendar/device_pixels.h"

namespace corvane {

// QRect's right and bottom are inclusive, hence the -1; e.g. x 10 and width 5 at ratio 1.5 give 15
// to qRound(22.5) - 1 = 22, eight pixels.
QRect devicePixelRect(const QRectF &units, qreal ratio)
{
    const double x = units.x() * ratio;
    const double y = units.y() * ratio;
    return QRect(QPoint(qRound(x), qRound(y)),
                 QPoint(qRound(x + units.width() * ratio) - 1, qRound(y + units.height() * ratio) - 1));
}

void fillRoundedRect(DevicePixels &px, const QRectF &r, double radius, const QColor &ink)
{
    const qreal ratio = px.ratio();
    const double x0 = r.left() * ratio;
    const double x1 = r.right() * ratio;
    const double y0 = r.top() * ratio;
    const double y1 = r.bottom() * ratio;
    // Radii are capped at half the width and half the height so opposite corners never cross.
    const double rx = std::min(radius * ratio, (x1 - x0) / 2);
    const double ry = std::min(radius * ratio, (y1 - y0) / 2);
    const auto edge = DevicePixels::edge;
    const int top = edge(y0);
    const int bottom = edge(y1);
    const auto fill = [&](int left, int right, int from, int to) {
        if (right > left && to > from)
            px.fill(left, from, right, to, ink);
    };
    // How far a row's edges come in: its centre's depth into a corner band, put on an ellipse;
    // e.g. rx = ry = 4 and a centre 3.5 into the band give t 0.875 and an inset of about 2.06.
    const auto insetAt = [&](int row) {
        const double centre = row + 0.5;
        const double dy = centre < y0 + ry ? y0 + ry - centre : centre > y1 - ry ? centre - (y1 - ry) : 0;
        if (dy <= 0 || ry <= 0)
            return 0.0;
        const double t = std::min(dy / ry, 1.0);
        return rx - rx * std::sqrt(1 - t * t);
    };
    // Rows with the same edges are filled together.
    int runFrom = top;
    int runLeft = 0;
    int runRight = 0;
    for (int row = top; row < bottom; ++row) {
        const double inset = insetAt(row);
        const int left = edge(x0 + inset);
        const int right = edge(x1 - inset);
        if (row == top) {
            runLeft = left;
            runRight = right;
        } else if (left != runLeft || right != runRight) {
            fill(runLeft, runRight, runFrom, row);
            runFrom = row;
            runLeft = left;
            runRight = right;
        }
        // The rows between the corners share their edges: skip to the last.
        if (inset == 0 && row + 0.5 < y1 - ry)
            row = std::max(row, edge(y1 - ry) - 1);
    }
    // Closes the last run, which the loop itself never fills.
    fill(runLeft, runRight, runFrom, bottom);
}

} // namespace corvane
