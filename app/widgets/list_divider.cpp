#include "widgets/list_divider.h"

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
    line->setStyleSheet(QStringLiteral("background: #E2E8F0;"));
    row->addWidget(line);
    holder->setFixedHeight(1);
    return holder;
}

} // namespace corvane
