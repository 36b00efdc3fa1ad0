/*
 * Draws a pill-shaped button that shows the sync status icon and text itself. setStatus and
 * setCompact store only changed values and then call refresh, which updates the tooltip, text and
 * accessible name and asks for new geometry and a repaint. sizeHint and paintEvent use the same
 * measures: a 10 px margin, a 17 px icon, a 6 px gap, then the text.
 */
#include "screens/sync/sync_status_chip.h"

#include "screens/sync/sync_texts.h"
#include "theme/theme.h"
#include "utils/formats.h"
#include "widgets/focus_ring.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

SyncStatusChip::SyncStatusChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("syncStatusChip"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only; the fixed size policy holds the chip at its size hint.
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sets the tooltip and text for the default status.
    refresh();
}

void SyncStatusChip::setStatus(const SyncStatus &status)
{
    if (status == m_status)
        return;
    m_status = status;
    refresh();
}

void SyncStatusChip::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    refresh();
}

QString SyncStatusChip::shownText() const
{
    if (!m_compact)
        return m_status.label();
    if (m_status.attention > 0)
        return QString::number(m_status.attention);
    if (m_status.pending > 0)
        return QString::number(m_status.pending);
    return {};
}

void SyncStatusChip::refresh()
{
    const QString label = m_status.label();
    QString tip = label;
    if (m_status.lastSynced)
        tip += QStringLiteral("\nLast synced ") + formatDateTimeShort(*m_status.lastSynced);
    setToolTip(tip);
    setText(shownText());
    setAccessibleName(QStringLiteral("Sync status: ") + label);
    updateGeometry();
    update();
}

QSize SyncStatusChip::sizeHint() const
{
    const QString text = shownText();
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    // Empty text adds no width, giving 10 + 17 + 10 = 37 px; text 40 px wide gives 10 + 17 + 46 +
    // 10 = 83 px.
    const int textWidth = text.isEmpty() ? 0 : QFontMetrics(f).horizontalAdvance(text) + 6;
    return QSize(10 + 17 + textWidth + 10, 30);
}

void SyncStatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor background = m_status.attention > 0 ? QColor(0xC2, 0x41, 0x0C, qRound(255 * 0.25))
                                                     : QColor(255, 255, 255, qRound(255 * 0.08));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    // A corner radius of half the height gives round ends.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor colour = syncColorFor(m_status);
    const int iconTop = (height() - 17) / 2;
    p.drawPixmap(10, iconTop, screenPixmap(syncIconFor(m_status), colour, 17, devicePixelRatioF()));
    const QString text = shownText();
    if (!text.isEmpty()) {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(colour);
        // The text starts at 33 px and stops 8 px short of the right edge; anything longer is
        // elided.
        const QRect textRect(10 + 17 + 6, 0, width() - (10 + 17 + 6) - 8, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text, Qt::ElideRight, textRect.width()));
    }
    paintFocusRingIfShown(p, this, rect(), height() / 2.0);
}

} // namespace corvane
