/*
 * Paints a small square icon button whose fill and icon colour follow its active flag, with a
 * keyboard focus ring on top.
 */
#include "widgets/square_icon_button.h"

#include "theme/theme.h"
#include "widgets/focus_ring.h"

#include <QPainter>

namespace corvane {

SquareIconButton::SquareIconButton(Icon icon, const QString &tooltip, std::function<void()> onTap, bool active,
                                   QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_active(active)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(30, 30);
    // A button without an action stays disabled and keeps the default cursor. The tooltip doubles
    // as its accessible name.
    setEnabled(bool(onTap));
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    if (onTap) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
}

void SquareIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(m_active ? colours::lightAccent : colours::page));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    const QColor ink = colour(m_active ? colours::accent : colours::secondaryText);
    // The 18-unit icon rect at (6, 6) leaves 6 units on every side of the 30-unit square.
    makeIcon(m_icon, ink).paint(&painter, QRect(6, 6, 18, 18), Qt::AlignCenter, QIcon::Normal);
    // Drawn last, so the ring lies over both the fill and the icon.
    paintFocusRingIfShown(painter, this, rect(), 6);
}

} // namespace corvane
