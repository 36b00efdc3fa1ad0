#include "window_fit.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The frame's corner for `origin`: on the work area's edge where `origin` is above or left of it.
QPoint cornerIn(QPoint origin, const QRect &workArea)
{
    return QPoint(std::max(origin.x(), workArea.left()), std::max(origin.y(), workArea.top()));
}

} // namespace

QSize fitClientSize(QSize wanted, QPoint origin, const QRect &workArea, const QMargins &frame, double scale)
{
    // Qt rounds the work area, the origin and each frame margin to logical
    // pixels, and the client back to device pixels: on a scaled screen the
    // frame's far edge lands up to 1.5 logical pixels and half a device pixel
    // further than the logical sum says.
    const int rounding = scale == 1.0 ? 0 : int(std::ceil(1.5 + 0.5 / scale));
    const QPoint corner = cornerIn(origin, workArea);
    const int width = workArea.right() + 1 - corner.x() - frame.left() - frame.right() - rounding;
    const int height = workArea.bottom() + 1 - corner.y() - frame.top() - frame.bottom() - rounding;
    return QSize(std::clamp(wanted.width(), 1, std::max(width, 1)),
                 std::clamp(wanted.height(), 1, std::max(height, 1)));
}

WindowFit WindowFitter::first(const QRect &workArea, double scale)
{
    m_following = true;
    m_last = WindowFit{cornerIn(m_origin, workArea), fitClientSize(m_wanted, m_origin, workArea, kAssumedFrame, scale)};
    return m_last;
}

std::optional<WindowFit> WindowFitter::framed(const WindowFit &now, const QRect &workArea, const QMargins &frame,
                                              double scale)
{
    if (!m_following)
        return std::nullopt;
    if (now == m_last)
        return refit(workArea, frame, scale);
    m_following = false;
    if (now.client != m_last.client)
        return std::nullopt;
    const QSize client = fitClientSize(now.client, now.corner, workArea, frame, scale);
    if (client == now.client)
        return std::nullopt;
    return WindowFit{now.corner, client};
}

std::optional<WindowFit> WindowFitter::workAreaChanged(const WindowFit &now, const QRect &workArea,
                                                       const QMargins &frame, double scale)
{
    if (!m_following)
        return std::nullopt;
    // The work area the last fit is for, told again (each screen tells of a
    // shared one, and one change can come twice): nothing to do, though the
    // window may not stand where that fit put it yet.
    if (fitIn(workArea, frame, scale) == m_last)
        return std::nullopt;
    if (now != m_last) {
        m_following = false;
        return std::nullopt;
    }
    return refit(workArea, frame, scale);
}

WindowFit WindowFitter::fitIn(const QRect &workArea, const QMargins &frame, double scale) const
{
    return WindowFit{cornerIn(m_origin, workArea), fitClientSize(m_wanted, m_origin, workArea, frame, scale)};
}

std::optional<WindowFit> WindowFitter::refit(const QRect &workArea, const QMargins &frame, double scale)
{
    const WindowFit next = fitIn(workArea, frame, scale);
    if (next == m_last)
        return std::nullopt;
    m_last = next;
    return next;
}

} // namespace corvane
