/*
 * Draws the app's icons as vector paths. shapeOf describes each icon on a 24-unit grid as one path
 * to outline and one to fill, and PathIconEngine paints those paths scaled into whatever rectangle
 * it is given, so one icon serves every size and pixel ratio. makeIcon wraps an engine holding the
 * icon and its colour in a QIcon; pixmap requests go through scaledPixmap into paint, which
 * rebuilds the Shape on each call.
 */
#include "widgets/icons.h"

#include "theme/theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

namespace {

// Outline (stroked) and solid (filled) parts of one icon on a 24-unit grid.
struct Shape {
    // Drawn with a 2-unit round-capped pen and no brush; it may hold many separate subpaths.
    QPainterPath stroke;
    // Filled with no pen; for checkBox it only has to be non-empty, since paint draws that box
    // with its own cut-out tick.
    QPainterPath fill;
};

QPainterPath roundRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// Joins the points in order with straight lines, starting a new subpath at the first; an empty
// list gives an empty path, and one point gives a subpath with no length. closed adds the segment
// back to the first point.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath p;
    bool first = true;
    for (const QPointF &pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubpath();
    return p;
}

// Angles follow Qt: 0 at three o'clock, positive counter-clockwise, negative clockwise. arcMoveTo
// puts the pen at the arc's start so no line runs in from the origin; arc(12, 7.5, 4, 0, 180) runs
// over the top from (16, 7.5) to (8, 7.5).
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal startDeg, qreal sweepDeg)
{
    QPainterPath p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    p.arcMoveTo(box, startDeg);
    p.arcTo(box, startDeg, sweepDeg);
    return p;
}

// Each part is added as its own subpath, so strokes never join across parts. Shared cases draw a
// common body and differ by one piece. A value no case handles leaves both paths empty, and paint
// then draws nothing.
Shape shapeOf(Icon icon)
{
    Shape s;
    QPainterPath &st = s.stroke;
    QPainterPath &fi = s.fill;
    switch (icon) {
    case Icon::add:
        st.addPath(polyline({{12, 5}, {12, 19}}));
        st.addPath(polyline({{5, 12}, {19, 12}}));
        break;
    case Icon::check:
        st.addPath(polyline({{5, 12.5}, {10, 17.5}, {19, 7}}));
        break;
    case Icon::checkBox:
        fi.addPath(roundRect(3.5, 3.5, 17, 17, 3));
        fi.addPath(polyline({{7.5, 12}, {10.5, 15}, {16.5, 9}})); // knocked out below
        break;
    case Icon::checkBoxBlank:
        st.addPath(roundRect(4, 4, 16, 16, 3));
        break;
    case Icon::close:
        st.addPath(polyline({{6, 6}, {18, 18}}));
        st.addPath(polyline({{18, 6}, {6, 18}}));
        break;
    case Icon::search:
        st.addPath(circle(10.5, 10.5, 6));
        st.addPath(polyline({{15, 15}, {20, 20}}));
        break;
    case Icon::tag:
        st.addPath(polyline({{3.5, 11}, {3.5, 3.5}, {11, 3.5}, {20.5, 13}, {13, 20.5}}, true));
        fi.addPath(circle(8, 8, 1.6));
        break;
    case Icon::task:
        st.addPath(roundRect(4, 4, 16, 16, 3));
        st.addPath(polyline({{8, 12}, {11, 15}, {16.5, 9.5}}));
        break;
    case Icon::clock:
        st.addPath(circle(12, 12, 8.5));
        st.addPath(polyline({{12, 7.5}, {12, 12}, {15, 14}}));
        break;
    case Icon::timer:
        st.addPath(circle(12, 13.5, 7.5));
        st.addPath(polyline({{12, 13.5}, {12, 9.5}}));
        st.addPath(polyline({{9.5, 3}, {14.5, 3}}));
        break;
    case Icon::calendar:
    case Icon::dateRange:
        st.addPath(roundRect(4, 5.5, 16, 14.5, 2.5));
        st.addPath(polyline({{4, 10}, {20, 10}}));
        st.addPath(polyline({{8.5, 3.5}, {8.5, 7}}));
        st.addPath(polyline({{15.5, 3.5}, {15.5, 7}}));
        // Only dateRange adds a filled bar inside the shared calendar outline.
        if (icon == Icon::dateRange)
            fi.addPath(roundRect(7, 12.5, 10, 3.5, 1));
        break;
    case Icon::play:
        fi.addPath(polyline({{8, 5}, {19, 12}, {8, 19}}, true));
        break;
    case Icon::stop:
        fi.addPath(roundRect(6, 6, 12, 12, 2));
        break;
    case Icon::moreVert:
        fi.addPath(circle(12, 5.5, 1.8));
        fi.addPath(circle(12, 12, 1.8));
        fi.addPath(circle(12, 18.5, 1.8));
        break;
    case Icon::sync:
    case Icon::refresh:
        // Two 150-degree arcs half a turn apart, each followed by an arrowhead polyline, leave
        // gaps at the sides.
        st.addPath(arc(12, 12, 7, 30, 150));
        st.addPath(polyline({{4.2, 8.5}, {5.2, 12.6}, {9, 11}}));
        st.addPath(arc(12, 12, 7, 210, 150));
        st.addPath(polyline({{19.8, 15.5}, {18.8, 11.4}, {15, 13}}));
        break;
    case Icon::syncProblem:
        // 280 degrees from 40 ends at 320, leaving an 80-degree gap centred on three o'clock.
        st.addPath(arc(12, 12, 7, 40, 280));
        st.addPath(polyline({{12, 8.5}, {12, 12.5}}));
        fi.addPath(circle(12, 15.5, 1.2));
        break;
    case Icon::cloudOff:
    case Icon::cloudDone: {
        QPainterPath cloud;
        cloud.moveTo(7, 18.5);
        cloud.cubicTo(3.5, 18.5, 3, 13, 6.8, 12.4);
        cloud.cubicTo(7.2, 7, 15.5, 6, 17, 10.8);
        cloud.cubicTo(21.5, 11, 21.5, 18.5, 17, 18.5);
        cloud.closeSubpath();
        st.addPath(cloud);
        if (icon == Icon::cloudOff)
            st.addPath(polyline({{4, 4}, {20, 20}}));
        else
            st.addPath(polyline({{9.5, 14.5}, {11.5, 16.5}, {15, 12.5}}));
        break;
    }
    case Icon::edit:
        st.addPath(polyline({{5, 19}, {5.5, 15.5}, {15.5, 5.5}, {18.5, 8.5}, {8.5, 18.5}}, true));
        st.addPath(polyline({{13.5, 7.5}, {16.5, 10.5}}));
        break;
    case Icon::remove:
        st.addPath(polyline({{4.5, 7}, {19.5, 7}}));
        st.addPath(polyline({{9.5, 7}, {9.5, 4.5}, {14.5, 4.5}, {14.5, 7}}));
        st.addPath(polyline({{6.5, 7}, {7.5, 19.5}, {16.5, 19.5}, {17.5, 7}}));
        break;
    case Icon::folder:
        st.addPath(
            polyline({{3.5, 7}, {3.5, 18.5}, {20.5, 18.5}, {20.5, 8.5}, {12, 8.5}, {10, 5.5}, {3.5, 5.5}}, true));
        break;
    case Icon::history:
        // A negative sweep runs clockwise: from 200 degrees through 300 to -100, the same point as
        // 260, leaving a 60-degree gap.
        st.addPath(arc(12.5, 12, 7.5, 200, -300));
        st.addPath(polyline({{2.8, 8.5}, {5.4, 11}, {8, 8.8}}));
        st.addPath(polyline({{12.5, 8}, {12.5, 12.2}, {15.2, 14}}));
        break;
    case Icon::list:
        for (qreal y : {7.0, 12.0, 17.0}) {
            st.addPath(polyline({{9, y}, {20, y}}));
            fi.addPath(circle(5, y, 1.3));
        }
        break;
    case Icon::lock:
        st.addPath(roundRect(5, 10.5, 14, 10, 2));
        st.addPath(polyline({{8, 10.5}, {8, 7.5}}));
        st.addPath(arc(12, 7.5, 4, 0, 180));
        st.addPath(polyline({{16, 7.5}, {16, 10.5}}));
        break;
    case Icon::mail:
        st.addPath(roundRect(3.5, 5.5, 17, 13, 2));
        st.addPath(polyline({{4, 7}, {12, 13}, {20, 7}}));
        break;
    case Icon::person:
        st.addPath(circle(12, 8, 3.8));
        st.addPath(arc(12, 20.5, 7, 0, 180));
        break;
    case Icon::warning:
        st.addPath(polyline({{12, 3.8}, {21, 19.5}, {3, 19.5}}, true));
        st.addPath(polyline({{12, 9.5}, {12, 13.5}}));
        fi.addPath(circle(12, 16.5, 1.1));
        break;
    case Icon::error:
        st.addPath(circle(12, 12, 8.5));
        st.addPath(polyline({{12, 7.5}, {12, 12.5}}));
        fi.addPath(circle(12, 16, 1.2));
        break;
    case Icon::ticket:
        st.addPath(polyline({{3.5, 6}, {20.5, 6}, {20.5, 9.5}}));
        st.addPath(arc(20.5, 12, 2.5, 90, 180));
        st.addPath(polyline({{20.5, 14.5}, {20.5, 18}, {3.5, 18}, {3.5, 14.5}}));
        st.addPath(arc(3.5, 12, 2.5, 270, 180));
        st.addPath(polyline({{3.5, 9.5}, {3.5, 6}}));
        break;
    case Icon::copy:
        st.addPath(roundRect(8.5, 8.5, 11.5, 11.5, 2));
        st.addPath(polyline({{15.5, 8.5}, {15.5, 4}, {4, 4}, {4, 15.5}, {8.5, 15.5}}));
        break;
    case Icon::upload:
        st.addPath(polyline({{12, 15}, {12, 4.5}}));
        st.addPath(polyline({{7.5, 9}, {12, 4.5}, {16.5, 9}}));
        st.addPath(polyline({{4.5, 15}, {4.5, 19.5}, {19.5, 19.5}, {19.5, 15}}));
        break;
    case Icon::chart:
        st.addPath(polyline({{4, 4}, {4, 20}, {20, 20}}));
        fi.addPath(roundRect(7, 12, 3, 6, 0.8));
        fi.addPath(roundRect(12, 7, 3, 11, 0.8));
        fi.addPath(roundRect(17, 10, 3, 8, 0.8));
        break;
    case Icon::table:
        st.addPath(roundRect(3.5, 4.5, 17, 15, 2));
        st.addPath(polyline({{3.5, 9.5}, {20.5, 9.5}}));
        st.addPath(polyline({{3.5, 14.5}, {20.5, 14.5}}));
        st.addPath(polyline({{9.5, 9.5}, {9.5, 19.5}}));
        break;
    case Icon::chevronLeft:
        st.addPath(polyline({{14.5, 6}, {8.5, 12}, {14.5, 18}}));
        break;
    case Icon::chevronRight:
        st.addPath(polyline({{9.5, 6}, {15.5, 12}, {9.5, 18}}));
        break;
    case Icon::logout:
        st.addPath(polyline({{10, 4.5}, {4.5, 4.5}, {4.5, 19.5}, {10, 19.5}}));
        st.addPath(polyline({{10, 12}, {20, 12}}));
        st.addPath(polyline({{16, 8}, {20, 12}, {16, 16}}));
        break;
    case Icon::settings: {
        st.addPath(circle(12, 12, 3));
        // Eight spokes 45 degrees apart, from radius 6 to 8.5; i = 2 gives a = pi/2 and a spoke
        // from (12, 18) to (12, 20.5), since y grows downward.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            st.addPath(polyline(
                {{12 + 6 * std::cos(a), 12 + 6 * std::sin(a)}, {12 + 8.5 * std::cos(a), 12 + 8.5 * std::sin(a)}}));
        }
        st.addPath(circle(12, 12, 6));
        break;
    }
    case Icon::star:
    case Icon::starOutline: {
        QPainterPath p;
        // Ten points alternating outer radius 8.5 and inner 3.8, 36 degrees apart starting
        // straight up; i = 0 gives (12, 4.3). The centre sits at y 12.8, not 12.
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 == 0 ? 8.5 : 3.8;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(12 + r * std::cos(a), 12.8 + r * std::sin(a));
            if (i == 0)
                p.moveTo(pt);
            else
                p.lineTo(pt);
        }
        p.closeSubpath();
        (icon == Icon::star ? fi : st).addPath(p);
        break;
    }
    case Icon::moreHoriz:
        for (qreal x : {5.5, 12.0, 18.5})
            fi.addPath(circle(x, 12, 1.9));
        break;
    case Icon::checkCircle:
        st.addPath(circle(12, 12, 8.5));
        st.addPath(polyline({{8, 12.2}, {10.8, 15}, {16, 9.5}}));
        break;
    case Icon::replay:
        // A clockwise 300-degree sweep from 120 ends at -180, the same point as 180, leaving the
        // gap between 120 and 180.
        st.addPath(arc(12, 13, 8, 120, -300));
        st.addPath(polyline({{8.5, 3.5}, {7.6, 7.2}, {11.3, 8}}));
        break;
    case Icon::inbox:
        st.addPath(polyline({{3.5, 13}, {6.5, 5}, {17.5, 5}, {20.5, 13}, {20.5, 19}, {3.5, 19}}, true));
        st.addPath(polyline({{3.5, 13}, {8.5, 13}, {9.5, 15.5}, {14.5, 15.5}, {15.5, 13}, {20.5, 13}}));
        break;
    }
    return s;
}

// Holds only the icon and colour; every paint rebuilds the shape from the icon.
class PathIconEngine : public QIconEngine {
public:
    PathIconEngine(Icon icon, QColor colour) : m_icon(icon), m_colour(colour) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Disabled mode swaps the given colour for the hint colour at half alpha; every other mode
        // uses the given colour, and the on/off state is never read.
        QColor c = m_colour;
        if (mode == QIcon::Disabled) {
            c = colour(colours::hint);
            c.setAlphaF(0.5);
        }
        const Shape shape = shapeOf(m_icon);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Draws into the largest centred square of rect: a 32 by 20 rect gives side 20, a shift of
        // 6 right and a scale of 20/24, so (12, 12) lands at (16, 10) and the pen is about 1.7
        // pixels wide.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Fill is drawn before stroke, so outlines lie on top of solid parts.
        if (!shape.fill.isEmpty()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(c);
            // The stroker widens the tick into a 2.2-unit band with round ends, and subtracting it
            // from the box leaves the tick transparent.
            if (m_icon == Icon::checkBox) {
                // A filled box with the tick cut out of it.
                QPainterPathStroker stroker;
                stroker.setWidth(2.2);
                stroker.setCapStyle(Qt::RoundCap);
                stroker.setJoinStyle(Qt::RoundJoin);
                QPainterPath box = roundRect(3.5, 3.5, 17, 17, 3);
                const QPainterPath tick = stroker.createStroke(polyline({{7.5, 12}, {10.5, 15}, {16.5, 9}}));
                painter->drawPath(box.subtracted(tick));
            } else {
                painter->drawPath(shape.fill);
            }
        }
        if (!shape.stroke.isEmpty()) {
            painter->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(shape.stroke);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size times scale device pixels but reports size in logical pixels: 20 by
        // 20 at scale 2 gives 40 by 40 pixels, while paint works in the 20 by 20 logical rect.
        // Filling with transparent first clears the new pixmap's undefined contents.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // Copies the icon and colour, so a cloned engine paints the same.
    QIconEngine *clone() const override { return new PathIconEngine(m_icon, m_colour); }

private:
    Icon m_icon;
    QColor m_colour;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon makeIcon(Icon icon, QColor colour)
{
    return QIcon(new PathIconEngine(icon, colour));
}

} // namespace corvane
