/*
 * Paints a tag as a tinted pill with its name centred in ink. It sizes itself from a cached name
 * width, which is measured again after a font change.
 */
#include "widgets/tag_chip.h"

#include "theme/theme.h"
#include "widgets/hex_colour.h"
#include "widgets/shown_text.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
constexpr int kChipPadX = 8;
constexpr int kChipPadY = 2;
} // namespace

TagChip::TagChip(const Tag &tag, QWidget *parent) : QWidget(parent), m_name(tag.name), m_colour(colorFromHex(tag.color))
{
    setObjectName(QStringLiteral("tagChip"));
    setAccessibleName(tag.name);
    setFont(appFont(11.5, QFont::Medium));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Taken after setFont, so the fixed height follows the chip's own font.
    setFixedHeight(sizeHint().height());
}

QSize TagChip::sizeHint() const
{
    // Only the part of the name that fits one kWidestLine line is measured, so a very long name
    // costs no more than a line.
    const QFontMetricsF fm(font());
    // Layouts ask again and again: the name is measured once for its font.
    if (m_nameWidth < 0)
        m_nameWidth = std::min<qreal>(fm.horizontalAdvance(shownPart(m_name, kWidestLine)), kWidestLine);
    // A 50.3-pixel name gives a width of 51 + 2·8 + 4 = 71.
    return QSize(int(std::ceil(m_nameWidth)) + 2 * kChipPadX + 4, int(std::ceil(fm.height())) + 2 * kChipPadY + 2);
}

void TagChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_nameWidth = -1;
    QWidget::changeEvent(event);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_colour;
    // Fill and edge scale the tag colour's own alpha, so a translucent tag stays lighter.
    fill.setAlphaF(float(m_colour.alphaF() * 0.12));
    QColor edge = m_colour;
    edge.setAlphaF(float(m_colour.alphaF() * 0.35));
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A radius of half the height makes both ends fully round.
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(colour(colours::ink));
    painter.setFont(font());
    const QRect textBox = rect().adjusted(kChipPadX, 0, -kChipPadX, 0);
    // The name is elided to the width inside the padding, so a chip squeezed by its layout ends in
    // an ellipsis.
    painter.drawText(textBox, Qt::AlignCenter, elideToWidth(QFontMetrics(font()), m_name, textBox.width()));
}

} // namespace corvane
