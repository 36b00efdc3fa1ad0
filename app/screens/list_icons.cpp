/*
 * Draws five row icons as vector shapes on a 24-unit grid through a custom QIcon engine, so they
 * stay sharp at any size and take a chosen colour. listIcon wraps a ListIconEngine that holds the
 * icon kind and its colour. Qt asks the engine for pixmaps, and scaledPixmap renders each one by
 * running paint on a transparent pixmap. In Disabled mode the colour is replaced by a
 * half-transparent hint colour.
 */
#include "screens/list_icons.h"

#include "theme/theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

namespace {

// Builds a five-pointed star from ten points that alternate between an outer radius of 8.5 and an
// inner radius of 3.8, spaced 36° apart and starting straight up. With centre (12, 12.8), i = 0
// gives the top tip at (12, 4.3).
QPainterPath starPath()
{
    QPainterPath p;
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
    return p;
}

class ListIconEngine : public QIconEngine {
public:
    ListIconEngine(ListIcon icon, QColor colour) : m_icon(icon), m_colour(colour) {}

    // Maps the 24-unit grid onto the largest square centred in rect. A 30×20 rect gives side 20, a
    // shift of 5 along x, and a scale of 20/24.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_colour;
        if (mode == QIcon::Disabled) {
            c = colour(colours::hint);
            c.setAlphaF(0.5);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Pen widths are in grid units, so a stroke of 2 scales with the icon.
        const QPen pen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (m_icon) {
        case ListIcon::moreHoriz:
            painter->setPen(Qt::NoPen);
            painter->setBrush(c);
            for (qreal x : {5.5, 12.0, 18.5})
                painter->drawEllipse(QPointF(x, 12), 1.9, 1.9);
            break;
        case ListIcon::starFilled:
            painter->setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(c);
            painter->drawPath(starPath());
            break;
        case ListIcon::starOutline:
            painter->setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(starPath());
            break;
        case ListIcon::checkCircle: {
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(QPointF(12, 12), 8.5, 8.5);
            const QPointF tick[] = {{8, 12.2}, {10.8, 15}, {16, 9.5}};
            painter->drawPolyline(tick, 3);
            break;
        }
        case ListIcon::replay: {
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            QPainterPath arc;
            const QRectF box(4, 5, 16, 16);
            arc.arcMoveTo(box, 120);
            // Qt angles run counter-clockwise from three o'clock, so a sweep of -300° from 120°
            // runs clockwise round to 180°. This leaves a 60° gap at the upper left, and the arrow
            // head below is drawn near the arc's start.
            arc.arcTo(box, 120, -300);
            painter->drawPath(arc);
            const QPointF head[] = {{8.5, 3.5}, {7.6, 7.2}, {11.3, 8}};
            painter->drawPolyline(head, 3);
            break;
        }
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size × scale device pixels, and the pixel ratio lets paint keep working
        // in logical units. A size of 20×20 at scale 2 gives 40×40 pixels.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new QPixmap's content is undefined, so it is cleared to transparent before drawing.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon copies its engine through clone when it detaches, so the copy must carry both the kind
    // and the colour.
    QIconEngine *clone() const override { return new ListIconEngine(m_icon, m_colour); }

private:
    ListIcon m_icon;
    QColor m_colour;
};

} // namespace

// The QIcon takes ownership of the new engine.
QIcon listIcon(ListIcon icon, QColor colour)
{
    return QIcon(new ListIconEngine(icon, colour));
}

} // namespace corvane
