/*
 * Builds a frameless, vertically scrolling page. Content goes into a zero-margin column with
 * 12-unit spacing, which is wrapped in a PageBody inside a padded holder; the holder's trailing
 * stretch keeps short content at the top.
 */
#include "widgets/scrolling_page.h"

#include "widgets/page_body.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

QScrollArea *scrollingPage(QVBoxLayout *&column, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *holder = new QWidget;
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(12, 12, 12, 16);
    holderColumn->addWidget(new PageBody(content, holder));
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace corvane
