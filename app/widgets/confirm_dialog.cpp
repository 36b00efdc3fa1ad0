#include "widgets/confirm_dialog.h"

#include "theme/theme.h"
#include "widgets/button_look.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString message, QString confirmLabel)
{
    auto *dialog = new ModalDialog;
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAccessibleName(title);
    dialog->setPreferredWidth(400);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, dialog);
    titleLabel->setWordWrap(true);
    QLabel *messageLabel = plainLabel(message, appFont(14), colours::secondaryText, dialog);
    messageLabel->setObjectName(QStringLiteral("confirmMessage"));
    messageLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *confirm = new QPushButton(confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    setButtonLook(cancel, ButtonLook::outlined);
    setButtonLook(confirm, ButtonLook::danger);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->finish(true); });
    dialog->setInitialFocus(cancel);
    const std::optional<bool> answer = co_await showModalFor<bool>(context, dialog);
    co_return answer.value_or(false);
}

} // namespace corvane
