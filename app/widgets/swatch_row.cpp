/*
 * Builds a colour picker row from a fixed palette. Each ColourSwatch is a circular button whose
 * selection mark fades in and out. The SwatchRow holds one swatch per colour and keeps the choice;
 * on a tap it reselects every swatch and emits chosenChanged.
 */
#include "widgets/swatch_row.h"

#include "theme/theme.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace corvane {

const QStringList &swatchColours()
{
    // Built once on the first call and shared by every later caller.
    static const QStringList list = {
        QStringLiteral("#03A9F4"), QStringLiteral("#3F51B5"), QStringLiteral("#9C27B0"), QStringLiteral("#E91E63"),
        QStringLiteral("#F44336"), QStringLiteral("#FF9800"), QStringLiteral("#FFC107"), QStringLiteral("#4CAF50"),
        QStringLiteral("#009688"), QStringLiteral("#795548"),
    };
    return list;
}

// The mark starts at its final opacity, so a swatch created selected shows its mark at once
// without animating.
ColourSwatch::ColourSwatch(QString color, bool selected, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_color(std::move(color)), m_selected(selected),
      m_animation(new QVariantAnimation(this)), m_mark(selected ? 1.0 : 0.0)
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_color);
    setCheckable(false);
    // Space chooses the colour; Enter is left to the dialog around the row.
    setFocusPolicy(Qt::TabFocus);
    m_animation->setDuration(120);
    // m_mark is the mark's opacity, from 0 to 1, and it is animated over 120 ms.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_mark = value.toDouble();
        update();
    });
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void ColourSwatch::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Stopping, then restarting from the current m_mark, lets a reversal continue from where the
    // fade stands: deselecting at 0.4 fades from 0.4 to 0.
    m_animation->stop();
    m_animation->setStartValue(m_mark);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

void ColourSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With the keys, the ring takes the outer edge and the colour sits inside it, apart.
    const bool focused = showsFocusRing(this);
    const qreal inset = focused ? kFocusRingWidth + 2 : 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The ring's radius is half the width, so it is drawn as a full circle around the edge.
    if (focused)
        paintFocusRing(p, rect(), width() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFromHex(m_color));
    p.drawEllipse(box);
    // When unselected and fully faded, only the colour is drawn.
    if (m_mark <= 0)
        return;
    QColor ring = colour(colours::ink);
    ring.setAlphaF(m_mark);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    // The check mark, 16 units wide in the middle.
    QColor white(Qt::white);
    white.setAlphaF(m_mark);
    p.setPen(QPen(white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = box.center();
    const QPointF points[] = {c + QPointF(-5.5, 0.3), c + QPointF(-1.8, 4), c + QPointF(5.5, -3.6)};
    p.drawPolyline(points, 3);
}

SwatchRow::SwatchRow(std::optional<QString> chosen, QWidget *parent) : QWidget(parent), m_chosen(std::move(chosen))
{
    setObjectName(QStringLiteral("swatchRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    const QStringList &colours = swatchColours();
    for (int i = 0; i < colours.size(); ++i) {
        const QString text = colours[i];
        // A swatch is selected only when its text equals the choice exactly, so no choice, or a
        // hex written differently, selects none.
        auto *swatch = new ColourSwatch(
            text, m_chosen == text,
            [this, text] {
                m_chosen = text;
                for (ColourSwatch *s : m_swatches)
                    s->setSelected(s->color() == text);
                emit chosenChanged(text);
            },
            this);
        swatch->setObjectName(QStringLiteral("swatch_") + QString::number(i));
        m_swatches[std::size_t(i)] = swatch;
        // Stretch placed only between swatches spreads them across the width, with the first and
        // last at the edges.
        if (i > 0)
            row->addStretch(1);
        row->addWidget(swatch);
    }
}

} // namespace corvane
