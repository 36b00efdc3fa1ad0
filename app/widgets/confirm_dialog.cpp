/*
 * Asks the user to confirm a destructive action, as a coroutine that resolves to a bool. The
 * dialog shows the wrapped title and message above a button row. Cancel finishes the dialog with
 * false and the confirm button finishes it with true. The dialog then goes to showModalFor, and an
 * empty answer, such as a dismissal, becomes false.
 */
#include "widgets/confirm_dialog.h"

#include "theme/theme.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString message, QString confirmLabel)
{
    auto *dialog = new ModalDialogFor<bool>;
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
    DialogButtons buttons(dialog);
    QPushButton *cancel = buttons.add(QStringLiteral("Cancel"), QStringLiteral("confirmCancel"), ButtonLook::outlined,
                                      [dialog] { dialog->finish(false); });
    buttons.add(confirmLabel, QStringLiteral("confirmButton"), ButtonLook::danger, [dialog] { dialog->finish(true); });
    layout->addSpacing(6);
    layout->addLayout(buttons.layout());
    // Focus starts on Cancel, so a key press straight after opening acts on Cancel rather than on
    // the destructive button.
    dialog->setInitialFocus(cancel);
    // The coroutine suspends here until one of the buttons finishes the dialog or it is dismissed.
    const std::optional<bool> answer = co_await showModalFor<bool>(context, dialog);
    co_return answer.value_or(false);
}

} // namespace corvane
