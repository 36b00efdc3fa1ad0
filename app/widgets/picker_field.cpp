/*
 * Draws a read-only field as a rounded box with its text on the left, cut to fit, and an icon on
 * the right. The border turns to the accent colour while the field has focus. A click runs the
 * current onTap, which setOnTap can replace later. Without an onTap the field is disabled and its
 * text is drawn in the hint colour.
 */
#include "widgets/picker_field.h"

#include "theme/theme.h"
#include "widgets/focus_ring.h"
#include "widgets/shown_text.h"

#include <QPainter>

#include <utility>

namespace corvane {

PickerField::PickerField(const QString &text, Icon icon, std::function<void()> onTap, bool placeholder,
                         const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_text(text), m_icon(icon), m_placeholder(placeholder)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip.isEmpty() ? text : tooltip);
    setFocusPolicy(Qt::StrongFocus);
    makeKeyboardButton(this);
    setFont(appFont(14));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
    // The callback is read when the click happens, so a later setOnTap takes effect without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void PickerField::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The enabled state follows whether a callback is present.
    setEnabled(bool(m_onTap));
}

void PickerField::setText(const QString &text, bool placeholder)
{
    m_text = text;
    m_placeholder = placeholder;
    // New text changes the width the field asks for, so the layout is told, and the field is
    // repainted.
    updateGeometry();
    update();
}

QSize PickerField::sizeHint() const
{
    // Natural text width plus 52 for the side padding and the icon; the height is fixed at 40.
    return QSize(naturalWidth(fontMetrics(), m_text) + 24 + 28, 40);
}

QSize PickerField::minimumSizeHint() const
{
    return QSize(80, 40);
}

void PickerField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colour(hasFocus() ? colours::accent : colours::border), 1));
    p.setBrush(colour(colours::surface));
    p.drawRoundedRect(box, 8, 8);
    // Placeholder text and text in a disabled field both use the hint colour.
    const QColor textColour = colour(m_placeholder || !isEnabled() ? colours::hint : colours::ink);
    p.setPen(textColour);
    p.setFont(font());
    // 12 in from the left. 36 from the right keeps the text clear of the 18-wide icon drawn at
    // width - 30.
    const QRect textRect = rect().adjusted(12, 0, -36, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, elideToWidth(fontMetrics(), m_text, textRect.width()));
    makeIcon(m_icon, colour(colours::hint)).paint(&p, QRect(width() - 30, (height() - 18) / 2, 18, 18));
    paintFocusRingIfShown(p, this, rect(), 8);
}

} // namespace corvane
