/*
 * Draws a thin rounded track with a fill that grows from the left: fillWidth turns the share into
 * pixels, and paintEvent paints the whole track and then the fill over it.
 */
#include "widgets/share_meter.h"

#include "theme/theme.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

ShareMeter::ShareMeter(double share, QColor colour, QWidget *parent) : QWidget(parent), m_share(share), m_colour(colour)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ShareMeter::fillWidth(double share, double width)
{
    if (!(share > 0) || !(width > 0))
        return 0;
    // The lower bound is min(4, width), so clamp's bounds stay ordered on tracks narrower than 4;
    // e.g. share 0.01 on 120 gives 1.2, raised to 4.
    return std::clamp(share * width, std::min(4.0, width), width);
}

void ShareMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(colours::border));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    const double fill = fillWidth(m_share, width());
    if (fill > 0) {
        painter.setBrush(m_colour);
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
    }
}

} // namespace corvane
