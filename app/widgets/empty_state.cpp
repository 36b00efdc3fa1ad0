/*
 * Builds a placeholder panel for an empty view. It stacks an icon, a wrapped title and, when
 * given, a wrapped message in a vertical layout, with a stretch above and below to centre them
 * vertically. The widget's accessible name is the title.
 */
#include "widgets/empty_state.h"

#include "theme/theme.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

EmptyState::EmptyState(Icon icon, const QString &title, const std::optional<QString> &message, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto *iconLabel = new QLabel(this);
    // The icon is tinted with the hint colour and drawn as a 40 by 40 pixmap.
    iconLabel->setPixmap(makeIcon(icon, colour(colours::hint)).pixmap(40, 40));
    iconLabel->setAlignment(Qt::AlignCenter);
    QLabel *titleLabel = plainLabel(title, appFont(15, QFont::DemiBold), colours::secondaryText, this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    layout->addStretch();
    layout->addWidget(iconLabel);
    layout->addWidget(titleLabel);
    // Any message that is present gets a label, including an empty string. Only nullopt leaves the
    // label out.
    if (message) {
        QLabel *messageLabel = plainLabel(*message, appFont(13.5), colours::hint, this);
        messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    layout->addStretch();
    setAccessibleName(title);
}

} // namespace corvane
