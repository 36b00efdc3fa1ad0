/*
 * Builds the idle prompt: a title with when the idleness began and how long it lasted, a line of
 * explanation and three answer buttons, shown as a modal over the given widget. Each button
 * finishes the dialog with its IdleChoice, and whatever showModalFor<IdleChoice> yields is
 * returned as is. The result is nullopt when the context widget is already gone or when the modal
 * ends without a choice.
 */
#include "screens/shell/idle_prompt.h"

#include "theme/theme.h"
#include "utils/formats.h"
#include "widgets/button_look.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace corvane {

QString idlePromptTitle(const IdleEvent &event)
{
    // Truncates to whole seconds before formatting; for example, 30 minutes and 59.9 seconds reach
    // formatDurationHm as 1859.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(event.duration()).count();
    return QStringLiteral("You've been idle since ") + formatTimeOfDay(event.start) + QStringLiteral(" (") +
           formatDurationHm(seconds) + QStringLiteral(")");
}

QCoro::Task<std::optional<IdleChoice>> showIdleDialog(QWidget *context, IdleEvent event)
{
    // Held in a QPointer so a widget deleted before this runs is noticed, and then no dialog is
    // created.
    QPointer<QWidget> view(context);
    if (!view)
        co_return std::nullopt;
    auto *dialog = new ModalDialogFor<IdleChoice>;
    dialog->setObjectName(QStringLiteral("idlePromptDialog"));
    // A click outside leaves the dialog open, so only an explicit answer or the modal's own close
    // ends it.
    dialog->setDismissOnClickOutside(false);
    dialog->setPreferredWidth(460);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = plainLabel(idlePromptTitle(event), appFont(18, QFont::DemiBold), colours::ink, dialog);
    title->setObjectName(QStringLiteral("idlePromptTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *text = plainLabel(QStringLiteral("What should happen to the time you were away?"), appFont(14),
                            colours::secondaryText, dialog);
    text->setObjectName(QStringLiteral("idlePromptText"));
    text->setWordWrap(true);
    text->setMaximumWidth(400);
    layout->addWidget(text);

    struct Choice {
        const char *name;
        QString label;
        IdleChoice answer;
        ButtonLook look;
    };
    const Choice choices[] = {
        {"idleKeepButton", QStringLiteral("Keep the idle time"), IdleChoice::keep, ButtonLook::text},
        {"idleDiscardStopButton", QStringLiteral("Discard idle time and stop the timer"), IdleChoice::discardAndStop,
         ButtonLook::outlined},
        {"idleDiscardContinueButton", QStringLiteral("Discard idle time and keep the timer running"),
         IdleChoice::discardAndContinue, ButtonLook::filled},
    };
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    for (const Choice &choice : choices) {
        auto *button = new QPushButton(choice.label, dialog);
        button->setObjectName(QString::fromLatin1(choice.name));
        setButtonLook(button, choice.look);
        // Copied to a local so the lambda captures the value itself, not the loop's reference into
        // the array.
        const IdleChoice answer = choice.answer;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { dialog->finish(answer); });
        column->addWidget(button);
    }
    layout->addLayout(column);
    co_return co_await showModalFor<IdleChoice>(view, dialog);
}

} // namespace corvane
