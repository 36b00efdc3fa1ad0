/*
 * Draws a bordered rounded card behind a child, reserving margins outside the card for a layered
 * shadow sized by the elevation.
 */
#include "widgets/surface_card.h"

#include "theme/theme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

QMargins SurfaceCard::shadowRoom(int elevation)
{
    const int e = std::clamp(elevation, 0, 3);
    // The elevation is clamped to 0–3, and the shadow reaches twice as far below as on the other
    // sides: elevation 2 gives (2, 2, 2, 4).
    return QMargins(e, e, e, e * 2);
}

SurfaceCard::SurfaceCard(QWidget *child, int padding, QColor colour, int elevation, QWidget *parent)
    : QWidget(parent), m_child(child), m_colour(colour), m_elevation(elevation)
{
    auto *layout = new QVBoxLayout(this);
    const QMargins room = shadowRoom(elevation);
    // The child sits inside both the shadow room and the padding.
    layout->setContentsMargins(padding + room.left(), padding + room.top(), padding + room.right(),
                               padding + room.bottom());
    if (child)
        layout->addWidget(child);
}

void SurfaceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel shrink puts the 1-pixel border on pixel centres, which keeps it sharp.
    const QRectF card = QRectF(rect()).marginsRemoved(shadowRoom(m_elevation)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Two ink shadows: a tight one and a wider, fainter one below the card.
    for (int i = m_elevation * 2; i >= 1 && m_elevation > 0; --i) {
        // The loop draws 2 × elevation layers, outermost first, each larger and fainter. At
        // elevation 1, layer 2 has alpha ≈ 0.016 and layer 1 has alpha ≈ 0.022.
        QColor shade = colour(colours::ink);
        shade.setAlphaF(0.035 * m_elevation / (1 + 0.6 * i));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-i * 0.5, -i * 0.25, i * 0.5, i), 10 + i * 0.5, 10 + i * 0.5);
    }
    painter.setPen(QPen(colour(colours::border), 1));
    painter.setBrush(m_colour);
    painter.drawRoundedRect(card, 10, 10);
}

} // namespace corvane
