/*
 * Shows one line of text cut with an ellipsis to fit the width the label has. m_full keeps the
 * whole text, and refresh() writes the cut version into QLabel's text whenever the text, width or
 * font changes. sizeHint measures the whole text once per room and flags and caches the result in
 * m_measured. That cache is cleared when the text or font changes. paintEvent draws the cut text
 * itself in the palette's text colour.
 */
#include "widgets/elided_label.h"

#include "widgets/shown_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace corvane {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets layouts give the label less width than its size hint,
    // which is what causes the cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    // A new text can change the size of its box, so the cached measure is dropped before the size
    // hint is read again.
    m_measured.reset();
    refresh();
    updateGeometry();
}

void ElidedLabel::setMinimumTextWidth(int width)
{
    m_minimumWidth = width;
    updateGeometry();
}

void ElidedLabel::setToolTipWhenCut(bool on)
{
    m_toolTipWhenCut = on;
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(m_minimumWidth, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    // What QLabel asks for when it shows the whole text on one line.
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // The centring flags are cleared because boundingRect needs only the wrapping and tab flags to
    // measure size.
    const int flags = int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
    // The text is measured in a 2000-wide box less the margins, so a margin of 0 gives a box 2000
    // across.
    const int across = 2000 - room.left() - room.right();
    // Layouts ask again and again: the text is measured once for its font and room.
    if (!m_measured || m_measured->first != std::pair{across, flags})
        m_measured = std::pair{std::pair{across, flags},
                               fontMetrics().boundingRect(QRect(0, 0, across, 2000), flags, shownPart(m_full, across))};
    const QRect text = m_measured->second;
    // Width is capped at kWidestLine, so a very long text does not ask for a very wide label.
    return QSize(std::min(text.width(), kWidestLine) + room.left() + room.right(),
                 text.height() + room.top() + room.bottom())
        .expandedTo(minimumSize());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measured.reset();
        refresh();
    }
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    // In the palette's text colour, which a style sheet does not override.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    // QLabel::text() holds the cut string that refresh produced, not m_full.
    painter.drawText(area, int(alignment()), QLabel::text());
}

void ElidedLabel::refresh()
{
    // The width is kept at 1 or more, so a collapsed label still gets a valid width to cut to.
    const QString shown = elideToWidth(fontMetrics(), m_full, std::max(contentsRect().width() - 2 * margin(), 1));
    QLabel::setText(shown);
    if (m_toolTipWhenCut)
        setToolTip(shown == m_full ? QString() : toolTipText(m_full));
}

} // namespace corvane
