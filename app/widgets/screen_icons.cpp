/*
 * Draws sync-status icons on a 24-unit grid. Statuses that sharedIcon maps come from the shared
 * icon set. draw strokes the rest with round-capped pens into a transparent pixmap scaled to the
 * requested size and pixel ratio. screenIcon puts the 1x and 2x pixmaps into one QIcon.
 */
#include "widgets/screen_icons.h"

#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace corvane {

namespace {

QPainterPath cloudShape()
{
    QPainterPath left, middle, right, base;
    left.addEllipse(QRectF(2.5, 10.5, 8, 8));
    middle.addEllipse(QRectF(6.5, 5, 10.5, 10.5));
    right.addEllipse(QRectF(13, 9.5, 9, 9));
    base.addRect(QRectF(6.5, 12, 11.5, 6.5));
    // Uniting the circles and the base and then simplifying leaves a single outline, so drawPath
    // strokes only the outer edge and not the arcs where the circles overlap.
    return left.united(middle).united(right).united(base).simplified();
}

void arrowHead(QPainter &p, QPointF tip, qreal dx, qreal dy)
{
    // Two short strokes from the tip, back along (dx, dy) turned by 45 degrees each way.
    p.drawLine(tip, tip + QPointF(-dx + dy, -dy - dx) * 0.7);
    p.drawLine(tip, tip + QPointF(-dx - dy, -dy + dx) * 0.7);
}

void draw(QPainter &p, ScreenIcon icon, const QColor &c)
{
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ScreenIcon::errorOutline:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case ScreenIcon::cloud:
        p.drawPath(cloudShape());
        break;
    case ScreenIcon::cloudUpload:
        p.drawPath(cloudShape());
        p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 16), QPointF(12, 10));
        // With direction (0, -3), the strokes run from (12, 10) to (9.9, 12.1) and to (14.1,
        // 12.1), an upward chevron on the shaft.
        arrowHead(p, QPointF(12, 10), 0, -3);
        break;
    case ScreenIcon::engineering:
        // A worker's helmet above a head.
        p.drawArc(QRectF(5, 4, 14, 12), 0, 180 * 16);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawEllipse(QRectF(8.5, 11, 7, 6));
        // Qt arc angles count sixteenths of a degree from three o'clock, so 0 to 180 * 16 is the
        // upper half of the ellipse.
        p.drawArc(QRectF(4, 17, 16, 8), 0, 180 * 16);
        break;
    case ScreenIcon::sync:
    case ScreenIcon::cloudOff:
    case ScreenIcon::cloudDone:
        // screenPixmap takes these three from the shared set before calling draw, so they never
        // reach it there.
        break;
    }
}

// The shared set's icon for a status icon it has.
std::optional<Icon> sharedIcon(ScreenIcon icon)
{
    switch (icon) {
    case ScreenIcon::sync:
        return Icon::sync;
    case ScreenIcon::cloudOff:
        return Icon::cloudOff;
    case ScreenIcon::cloudDone:
        return Icon::cloudDone;
    default:
        return std::nullopt;
    }
}

} // namespace

QPixmap screenPixmap(ScreenIcon icon, QColor colour, int size, qreal devicePixelRatio)
{
    // The shared icon is rendered at the same logical size and ratio.
    if (const auto shared = sharedIcon(icon))
        return makeIcon(*shared, colour).pixmap(QSize(size, size), devicePixelRatio);
    // The pixmap is sized in device pixels, at least 1; e.g. size 24 at ratio 1.5 gives 36.
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling by side / 24 maps the 24-unit grid onto the device pixels, e.g. 1.5 pixels per
        // unit for a 36-pixel side.
        p.scale(side / 24.0, side / 24.0);
        draw(p, icon, colour);
    }
    // With the ratio set, the pixmap reports `size` logical pixels when it is drawn.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon screenIcon(ScreenIcon icon, QColor colour, int size)
{
    QIcon out;
    out.addPixmap(screenPixmap(icon, colour, size, 1.0));
    out.addPixmap(screenPixmap(icon, colour, size, 2.0));
    return out;
}

} // namespace corvane
