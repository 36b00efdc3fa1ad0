/*
 * Builds a one-pixel horizontal rule: a frame in the themed border colour inside a holder whose
 * layout adds a 40-pixel left margin when inset.
 */
#include "widgets/list_divider.h"

#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QWidget>

namespace corvane {

QWidget *listDivider(bool inset, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(inset ? 40 : 0, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet(themedSheet(QStringLiteral("background: @border;")));
    row->addWidget(line);
    holder->setFixedHeight(1);
    return holder;
}

} // namespace corvane
