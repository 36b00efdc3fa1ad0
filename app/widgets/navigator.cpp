/*
 * Keeps a stack of pages in a QStackedWidget that fills the navigator edge to edge. Pushing adds
 * and shows a page, and popping removes the top page and shows the one below; each visible change
 * emits changed(). Removed pages are hidden and deleted on a later turn of the event loop, so a
 * page's own click handler can pop it without the page being deleted under it.
 */
#include "widgets/navigator.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("navigator"));
    m_stack->setObjectName(QStringLiteral("navigatorPages"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

Navigator *Navigator::of(const QWidget *context)
{
    // Starts at the parent, so a navigator passed as the context finds the one above it, not
    // itself.
    for (QWidget *w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

void Navigator::setRoot(QWidget *page)
{
    // Pages are removed from the top down without emitting; push then emits once for the new root.
    // With an empty stack the page simply becomes the only one.
    while (m_stack->count() > 0)
        removePage(m_stack->widget(m_stack->count() - 1));
    push(page);
}

void Navigator::push(QWidget *page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    emit changed();
}

bool Navigator::pop()
{
    // The root stays: with one page, or none, nothing is removed and no signal is sent.
    if (m_stack->count() <= 1)
        return false;
    removePage(m_stack->widget(m_stack->count() - 1));
    // Points the stack at its new last page, so the page below the popped one is the one shown.
    m_stack->setCurrentIndex(m_stack->count() - 1);
    emit changed();
    return true;
}

void Navigator::popToRoot()
{
    // Returning here avoids emitting changed() when there is nothing above the root.
    if (m_stack->count() <= 1)
        return;
    while (m_stack->count() > 1)
        removePage(m_stack->widget(m_stack->count() - 1));
    m_stack->setCurrentIndex(0);
    emit changed();
}

QWidget *Navigator::top() const
{
    return m_stack->currentWidget();
}

int Navigator::depth() const
{
    return m_stack->count();
}

void Navigator::removePage(QWidget *page)
{
    // Taking the page out first updates count() and currentWidget() at once, even though the page
    // itself lives until the deferred delete.
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace corvane
