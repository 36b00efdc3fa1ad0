/*
 * Saves a time entry while handling overlaps with other entries. entrySave binds the scope, the
 * optional id and the fields into a function that saves with a given overlap check.
 * saveCheckingOverlaps either asks right away about overlaps the caller already knows, or first
 * saves with reject. If the service refuses with an OverlapException, it asks about the refused
 * entries. Confirming runs the same save with allow. The dialog lists up to kShownEntries entries
 * and a count of the rest.
 */
#include "screens/entry/overlap_prompt.h"

#include "api/api_exception.h"
#include "desktop/timer_actions.h"
#include "screens/entry/entry_pickers.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"
#include "widgets/styled_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

namespace {

// With eight overlaps, five lines are shown followed by "and 3 more".
constexpr int kShownEntries = 5;

// An id means the entry is updated; without one a new entry is created. liveScope throws if the
// scope has closed.
QCoro::Task<> saveEntry(QPointer<WorkspaceScope> scope, std::optional<std::int64_t> id, TimeEntryFields fields)
{
    WorkspaceScope &target = liveScope(scope);
    if (id)
        co_await target.updateTimeEntry(*id, std::move(fields));
    else
        co_await target.createTimeEntry(std::move(fields));
}

bool stillShown(const QPointer<QWidget> &context)
{
    return context && context->isVisible();
}

QString overlapTitle(std::size_t count)
{
    if (count == 1)
        return QStringLiteral("This overlaps another entry");
    return QStringLiteral("This overlaps %1 entries").arg(count);
}

// "<day>, <start> – <end>"; a running entry ends at `openedAt`, shown as this
// computer's local time of day.
QString entryTimes(const TimeEntry &entry, const QDateTime &openedAt)
{
    const QString end = entry.endedAt ? formatTimeOfDay(*entry.endedAt)
                                      : formatTimeOfDay(WallClock::fromQDateTimeFields(openedAt.toLocalTime()));
    return formatDayHeader(toUserTime(entry.startedAt)) + QStringLiteral(", ") + formatTimeOfDay(entry.startedAt) +
           QStringLiteral(" – ") + end;
}

ModalDialogFor<bool> *buildOverlapDialog(const std::vector<TimeEntry> &entries)
{
    // Taken once, so every running entry in the list shows the same end time.
    const QDateTime openedAt = QDateTime::fromMSecsSinceEpoch(currentInstant().ms);
    auto *dialog = new ModalDialogFor<bool>;
    dialog->setObjectName(QStringLiteral("overlapDialog"));
    const QString title = overlapTitle(entries.size());
    dialog->setAccessibleName(title);
    dialog->setPreferredWidth(400 + 48);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(8);
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, dialog);
    titleLabel->setObjectName(QStringLiteral("overlapTitle"));
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addSpacing(4);

    const std::size_t shown = std::min<std::size_t>(entries.size(), kShownEntries);
    for (std::size_t i = 0; i < shown; ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        QLabel *times = plainLabel(entryTimes(entries[i], openedAt), appFont(13), colours::secondaryText, dialog);
        times->setObjectName(QStringLiteral("overlapTimes"));
        auto *name = new StyledText(dialog);
        name->setObjectName(QStringLiteral("overlapName"));
        name->setRuns({TextRun{describeEntry(entries[i]), appFont(13, QFont::Medium), colour(colours::ink)}});
        name->setMaxLines(1);
        // Ignored horizontally, so a long description is cut to one line instead of widening the
        // dialog.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(times);
        line->addWidget(name, 1);
        layout->addLayout(line);
    }
    if (entries.size() > kShownEntries) {
        QLabel *more = plainLabel(QStringLiteral("and %1 more").arg(entries.size() - kShownEntries), appFont(13),
                                  colours::secondaryText, dialog);
        more->setObjectName(QStringLiteral("overlapMore"));
        layout->addWidget(more);
    }
    layout->addSpacing(10);
    QLabel *question = plainLabel(QStringLiteral("Save it anyway, or cancel and change the times?"), appFont(14),
                                  colours::ink, dialog);
    question->setWordWrap(true);
    layout->addWidget(question);

    DialogButtons buttons(dialog);
    buttons.add(QStringLiteral("Cancel"), QStringLiteral("overlapCancel"), ButtonLook::outlined,
                [dialog] { dialog->finish(false); });
    QPushButton *confirm = buttons.add(QStringLiteral("Save anyway"), QStringLiteral("overlapConfirm"),
                                       ButtonLook::filled, [dialog] { dialog->finish(true); });
    layout->addSpacing(6);
    layout->addLayout(buttons.layout());
    // Pressing Enter right away confirms the save.
    dialog->setInitialFocus(confirm);
    return dialog;
}

} // namespace

std::function<QCoro::Task<>(OverlapCheck)> entrySave(QPointer<WorkspaceScope> scope, std::optional<std::int64_t> id,
                                                     TimeEntryFields fields)
{
    // `fields` is captured by value, and each call saves a copy that carries the given overlap
    // check.
    return [scope, id, fields](OverlapCheck check) { return saveEntry(scope, id, fields.withOverlap(check)); };
}

QCoro::Task<bool> confirmOverlap(QWidget *context, std::vector<TimeEntry> entries)
{
    // A dismissed dialog has no answer and counts as Cancel.
    const std::optional<bool> answer = co_await showModalFor<bool>(context, buildOverlapDialog(entries));
    co_return answer.value_or(false);
}

namespace {

// Asks over the entries while the view is shown; on "Save anyway" saves with allow.
// `save` stays in the caller's frame, which awaits this.
QCoro::Task<bool> askThenAllow(QPointer<QWidget> view, std::vector<TimeEntry> entries,
                               const std::function<QCoro::Task<>(OverlapCheck)> *save)
{
    // If the view is no longer shown, nothing is asked and nothing is saved.
    if (!stillShown(view))
        co_return false;
    const bool confirmed = co_await confirmOverlap(view.data(), std::move(entries));
    if (!confirmed)
        co_return false;
    // A failure of the save with allow propagates to the caller.
    co_await (*save)(OverlapCheck::allow);
    co_return true;
}

} // namespace

QCoro::Task<bool> saveCheckingOverlaps(QWidget *context, std::vector<TimeEntry> overlaps,
                                       std::function<QCoro::Task<>(OverlapCheck)> save)
{
    const QPointer<QWidget> view(context);
    // Overlaps that are already known are asked about before any request is sent.
    if (!overlaps.empty()) {
        const bool saved = co_await askThenAllow(view, std::move(overlaps), &save);
        co_return saved;
    }

    std::vector<TimeEntry> refused;
    bool wasRefused = false;
    // Only the overlap refusal is caught; any other failure propagates. The question is asked
    // after the handler, because co_await is not allowed inside a catch block.
    try {
        co_await save(OverlapCheck::reject);
    } catch (const OverlapException &e) {
        refused = e.overlappingEntries();
        wasRefused = true;
    }
    if (!wasRefused)
        co_return true;
    const bool saved = co_await askThenAllow(view, std::move(refused), &save);
    co_return saved;
}

} // namespace corvane
