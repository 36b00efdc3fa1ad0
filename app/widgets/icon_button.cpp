/*
 * Builds the app's small auto-raised icon buttons, 32 pixels square with a 20-pixel icon;
 * moreButton passes a secondary-grey dots icon through iconButton and gives the result an object
 * name.
 */
#include "widgets/icon_button.h"

#include "theme/theme.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"

#include <QToolButton>

namespace corvane {

QToolButton *iconButton(const QIcon &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    // With no visible text, the tooltip also serves as the name read out by assistive tools.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    makeKeyboardButton(button);
    return button;
}

QToolButton *moreButton(const QString &tooltip, QWidget *parent)
{
    QToolButton *button = iconButton(makeIcon(Icon::moreHoriz, colour(colours::secondaryText)), tooltip, parent);
    button->setObjectName(QStringLiteral("actionsButton"));
    return button;
}

} // namespace corvane
