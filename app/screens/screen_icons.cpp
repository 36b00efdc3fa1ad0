/*
 * Draws the screens' line icons as vector strokes on a 24-unit square and turns them into pixmaps
 * and icons. screenPixmap makes a transparent pixmap of the right size in device pixels and scales
 * its painter so the 24-unit grid fills it. It then hands the painter to draw, which sets a
 * round-capped pen 2 units wide and chooses the strokes by the enum value. screenIcon packs a 1x
 * and a 2x pixmap into one QIcon. The cloud icons share one outline from cloudShape, and arrowHead
 * adds the two barbs for the sync, upload and logout arrows.
 */
#include "screens/screen_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// Three circles and a rectangle that fills the gap under them, merged into one outline so that
// stroking draws only the outer edge and not where the shapes overlap.
QPainterPath cloudShape()
{
    QPainterPath left, middle, right, base;
    left.addEllipse(QRectF(2.5, 10.5, 8, 8));
    middle.addEllipse(QRectF(6.5, 5, 10.5, 10.5));
    right.addEllipse(QRectF(13, 9.5, 9, 9));
    base.addRect(QRectF(6.5, 12, 11.5, 6.5));
    // united leaves edges inside the merged area; simplified() removes them, so no seams show in
    // the stroke.
    return left.united(middle).united(right).united(base).simplified();
}

// (dx, dy) is the direction the arrow points, and its length sets the barbs' length. For the
// upload arrow, (0, -3) at tip (12, 10) gives barbs ending at (9.9, 12.1) and (14.1, 12.1), just
// below the tip.
void arrowHead(QPainter &p, QPointF tip, qreal dx, qreal dy)
{
    // Two short strokes from the tip, back along (dx, dy) turned by 45 degrees each way.
    p.drawLine(tip, tip + QPointF(-dx + dy, -dy - dx) * 0.7);
    p.drawLine(tip, tip + QPointF(-dx - dy, -dy + dx) * 0.7);
}

// The painter already maps the 24-unit grid onto the pixmap, so every coordinate here is in grid
// units. A case draws with the pen set at the top unless it sets its own.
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
    case ScreenIcon::error:
        // A filled disc with the mark knocked out in white, unlike errorOutline's stroked ring.
        p.setBrush(c);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case ScreenIcon::sync:
        // Arc angles are in sixteenths of a degree. The two 150-degree arcs leave two 30-degree
        // gaps, and an arrowhead sits at the end of each arc.
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 150 * 16);
        p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 150 * 16);
        arrowHead(p, QPointF(5.0, 10.2), 0.0, 3.0);
        arrowHead(p, QPointF(19.0, 13.8), 0.0, -3.0);
        break;
    case ScreenIcon::cloud:
        p.drawPath(cloudShape());
        break;
    case ScreenIcon::cloudOff:
        p.drawPath(cloudShape());
        // A diagonal slash across the whole grid marks the cloud as off.
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case ScreenIcon::cloudDone:
        p.drawPath(cloudShape());
        // The check and the arrow inside the cloud use a slightly thinner pen than the outline.
        p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(11.2, 15.2), QPointF(15.5, 10.8)}));
        break;
    case ScreenIcon::cloudUpload:
        p.drawPath(cloudShape());
        p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 16), QPointF(12, 10));
        arrowHead(p, QPointF(12, 10), 0, -3);
        break;
    case ScreenIcon::engineering:
        // A worker's helmet above a head.
        p.drawArc(QRectF(5, 4, 14, 12), 0, 180 * 16);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawEllipse(QRectF(8.5, 11, 7, 6));
        p.drawArc(QRectF(4, 17, 16, 8), 0, 180 * 16);
        break;
    case ScreenIcon::timer:
        p.drawEllipse(QRectF(4.5, 6, 15, 15));
        p.drawLine(QPointF(12, 13.5), QPointF(12, 9.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        p.drawLine(QPointF(18, 6.5), QPointF(19.5, 5));
        break;
    case ScreenIcon::timesheet:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 20.5));
        p.drawLine(QPointF(3.5, 15), QPointF(20.5, 15));
        break;
    case ScreenIcon::projects:
        p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(9.5, 6), QPointF(11.5, 8), QPointF(21, 8), QPointF(21, 19),
                                 QPointF(3, 19)}));
        break;
    case ScreenIcon::reports:
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
        p.drawLine(QPointF(7, 17), QPointF(7, 12));
        p.drawLine(QPointF(12, 17), QPointF(12, 6));
        p.drawLine(QPointF(17, 17), QPointF(17, 9.5));
        break;
    case ScreenIcon::more:
        // With no pen the dots are filled only, so each dot is exactly radius 2 and is not grown
        // by a stroke.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal y : {5.5, 12.0, 18.5})
            p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case ScreenIcon::mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 1.5, 1.5);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 12.5), QPointF(20.5, 6.5)}));
        break;
    case ScreenIcon::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 1.5, 1.5);
        p.drawArc(QRectF(8, 4, 8, 9), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        break;
    case ScreenIcon::logout:
        p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4, 4), QPointF(4, 20), QPointF(10, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        arrowHead(p, QPointF(20, 12), 3, 0);
        break;
    case ScreenIcon::check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7.5)}));
        break;
    }
}

} // namespace

QPixmap screenPixmap(ScreenIcon icon, QColor colour, int size, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels: size 24 at ratio 2 gives 48 pixels. qMax keeps it at
    // least one pixel when size or ratio rounds to zero.
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The scale maps the 24-unit grid onto the whole pixmap; at 48 pixels one unit is 2
        // pixels.
        p.scale(side / 24.0, side / 24.0);
        draw(p, icon, colour);
    }
    // The ratio is set after drawing, so Qt lays the 48 device pixels out as 24 logical ones.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon screenIcon(ScreenIcon icon, QColor colour, int size)
{
    QIcon out;
    // Holding both densities lets the icon use the sharper pixmap on high-density screens.
    out.addPixmap(screenPixmap(icon, colour, size, 1.0));
    out.addPixmap(screenPixmap(icon, colour, size, 2.0));
    return out;
}

} // namespace corvane
