#include "widgets/fitting_scroll_area.h"

#include <QEvent>
#include <QResizeEvent>

namespace corvane {

FittingScrollArea::FittingScrollArea(QWidget *parent) : QScrollArea(parent) {}

void FittingScrollArea::setContent(QWidget *content)
{
    setWidget(content);
    content->installEventFilter(this);
}

void FittingScrollArea::setFollowsWidth(bool on)
{
    m_followsWidth = on;
    updateGeometry();
}

bool FittingScrollArea::hasHeightForWidth() const
{
    return m_followsWidth && widget() != nullptr;
}

int FittingScrollArea::heightForWidth(int width) const
{
    QWidget *content = widget();
    if (!m_followsWidth || !content)
        return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    return (content->hasHeightForWidth() ? content->heightForWidth(width - frame) : content->sizeHint().height()) +
           frame;
}

QSize FittingScrollArea::sizeHint() const
{
    QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    if (m_followsWidth)
        return QSize(content->sizeHint().width() + frame, heightForWidth(content->width() + frame));
    return content->sizeHint() + QSize(frame, frame);
}

bool FittingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The content's layout changed (an error line shown under a field).
    if (!m_followsWidth && watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

bool FittingScrollArea::viewportEvent(QEvent *event)
{
    // The content's hints changed (a status that wraps anew, its style's
    // font, new lists).
    if (m_followsWidth && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::viewportEvent(event);
}

void FittingScrollArea::resizeEvent(QResizeEvent *event)
{
    // (Called when the viewport is resized.) A scroll bar only while the
    // content is taller than all the room: one shown before the style's fonts
    // applied would narrow the text, which then wraps onto another line and
    // keeps the bar, cut off.
    if (QWidget *content = widget(); m_followsWidth && content && content->hasHeightForWidth()) {
        const QSize room = maximumViewportSize();
        setVerticalScrollBarPolicy(room.height() < content->heightForWidth(room.width()) ? Qt::ScrollBarAsNeeded
                                                                                         : Qt::ScrollBarAlwaysOff);
    }
    QScrollArea::resizeEvent(event);
}

} // namespace corvane
