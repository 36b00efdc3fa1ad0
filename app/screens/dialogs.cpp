/*
 * Builds and shows the confirmation dialog for destructive actions: a plain-text title and
 * message, a flat Cancel button and a red confirm button, laid out on a ModalDialog and awaited
 * through showModal.
 */
#include "screens/dialogs.h"

#include "widgets/modal_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

QCoro::Task<bool> askDestructive(QWidget *context, QString title, QString message, QString confirmLabel)
{
    auto *dialog = new ModalDialog;
    dialog->setObjectName(QStringLiteral("confirmDestructive"));
    dialog->setPreferredWidth(400);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    // Plain text, so a title or message containing markup-like characters is shown as typed rather
    // than rendered.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    auto *text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    auto *confirm = new QPushButton(confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #B91C1C; color: white; border: none;"
                                          " border-radius: 6px; padding: 8px 16px; font-weight: 600; }"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalDialog::dismiss);
    // Cancel dismisses, which yields no answer; confirm finishes with a value, which is what the
    // result below tests for.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->finish(true); });
    auto showing = showModal(context, dialog);
    const std::optional<std::any> answer = co_await showing;
    // True exactly when the awaited answer carries a value, that is, when the confirm button
    // finished the dialog.
    co_return answer.has_value();
}

} // namespace corvane
