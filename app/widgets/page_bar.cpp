/*
 * Builds the bar at the top of a pushed page: a fixed 56-high row filled with the theme's ink
 * colour, with a white chevron back button and then the title, which takes the remaining width and
 * is cut to fit. A click on the back button runs onBack. The caller owns the returned bar through
 * the parent it passed in.
 */
#include "widgets/page_bar.h"

#include "theme/theme.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <utility>

namespace corvane {

QWidget *pageBar(const QString &title, std::function<void()> onBack, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("pageBar"));
    // A plain QWidget paints its style-sheet background only with this attribute set.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(themedSheet(QStringLiteral("QWidget#pageBar { background: @ink; }")));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    // 8 on the left keeps the icon button close to the edge; 16 on the right gives the title room.
    row->setContentsMargins(8, 0, 16, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(makeIcon(Icon::chevronLeft, Qt::white));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgba(255, 255, 255, 20); }"));
    makeKeyboardButton(back);
    // onBack is moved into the lambda. With the bar as the context, the connection and the
    // callback go when the bar is destroyed.
    QObject::connect(back, &QToolButton::clicked, bar, [onBack = std::move(onBack)] { onBack(); });
    row->addWidget(back);
    auto *heading = new ElidedLabel(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setFont(appFont(17, QFont::DemiBold));
    heading->setStyleSheet(themedSheet(QStringLiteral("color: @onFill;")));
    // Stretch 1 gives the title all the width the button leaves.
    row->addWidget(heading, 1);
    return bar;
}

} // namespace corvane
