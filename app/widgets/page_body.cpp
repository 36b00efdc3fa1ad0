/*
 * Lays out a single child by hand, without a layout. The child is centred horizontally, never
 * wider than maxWidth, and takes the full height. The reported height follows the child's
 * height-for-width at that capped width. The event filter makes parent layouts ask again whenever
 * the child's own layout changes.
 */
#include "widgets/page_body.h"

#include <QEvent>

#include <algorithm>

namespace corvane {

PageBody::PageBody(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    child->setParent(this);
    child->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool PageBody::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on, not consumed, so the child still handles its own layout request.
    if (watched == m_child && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

QSize PageBody::sizeHint() const
{
    return m_child->sizeHint().boundedTo(QSize(maxWidth, QWIDGETSIZE_MAX));
}

QSize PageBody::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

int PageBody::heightForWidth(int width) const
{
    const int w = std::min(width, maxWidth);
    // Example: asked at width 1000, the child is asked for its height at 820. A child without
    // height-for-width gives its size-hint height.
    return m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
}

void PageBody::resizeEvent(QResizeEvent *)
{
    const int w = std::min(width(), maxWidth);
    // Example: a width of 1000 puts the 820-wide child at x 90; at a width of 600 it fills the
    // width from x 0.
    m_child->setGeometry((width() - w) / 2, 0, w, height());
}

} // namespace corvane
