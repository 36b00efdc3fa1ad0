/*
 * Builds a form for one time entry, new or edited, and saves or deletes it. Opening values come
 * from the edited entry, or else from the options, the scope's projects and the injected clock.
 * Every picker writes back through the setters or the members, and refreshFields then redraws each
 * field from those members. Save checks the values, freezes them into TimeEntryFields and, under
 * runBusyFor, follows the entry's id, gathers overlap candidates and hands off to
 * saveCheckingOverlaps. Delete asks first, then under runBusy follows the id and deletes. Each
 * coroutine checks a QPointer to the dialog after every await, since the dialog may close
 * meanwhile.
 */
#include "screens/entry/time_entry_form_dialog.h"

#include "screens/entry/entry_pickers.h"
#include "screens/entry/overlap_prompt.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "timesheet/timesheet_logic.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/busy_action.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_buttons.h"
#include "widgets/icons.h"
#include "widgets/picker_field.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/project_label.h"
#include "widgets/spinner.h"
#include "widgets/square_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Keeps only hour and minute, so seconds and milliseconds become zero: 09:14:59.8 becomes 09:14.
QTime minuteOf(WallClock t)
{
    return QTime(t.hour(), t.minute());
}

} // namespace

// The follower holds references to m_tagIds, m_task and m_project, which the header declares
// before it, so they exist when it is built; refreshFields is its callback for redrawing.
TimeEntryFormDialog::TimeEntryFormDialog(WorkspaceScope &scope, Clock clock, Options options)
    : m_scope(&scope), m_clock(std::move(clock)), m_options(std::move(options)),
      m_follower(
          this, m_tagIds, m_task, m_project, [this] { refreshFields(); }, "Entry form: following synced ids")
{
    setObjectName(QStringLiteral("timeEntryForm"));
    setPreferredWidth(480);
    // Its records belong to the workspace: the dialog does not outlive its scope.
    connect(&scope, &QObject::destroyed, this, &ModalDialog::dismiss);
    // On every scope change the follower checks the chosen tag, task and project ids against the
    // scope again.
    connect(&scope, &WorkspaceScope::changed, this, [this] { m_follower.follow(m_scope); });
    const std::optional<TimeEntry> &entry = m_options.entry;
    if (entry)
        m_entryId = entry->id;

    // Opening values.
    WallClock start;
    WallClock end;
    if (entry) {
        start = toUserTime(entry->startedAt);
        m_keptStart = entry->startedAt;
        // An entry without an end, one still running, takes the clock's current time as its kept
        // end, so the form shows it as if stopped now.
        m_keptEnd = entry->endedAt ? *entry->endedAt : Instant::fromMs(m_clock());
        end = toUserTime(*m_keptEnd);
    } else {
        const WallClock now = userNowBy(m_clock);
        // With no times offered, a new entry spans the hour up to now: at 14:30 the form opens at
        // 13:30–14:30.
        start = m_options.initialStart ? *m_options.initialStart : now.addSecs(-3600);
        end = m_options.initialEnd ? *m_options.initialEnd : now;
    }
    // The date comes from the start alone; the end keeps only its minute, and endWall places it
    // against the start again.
    m_date = start.date();
    m_start = minuteOf(start);
    m_end = minuteOf(end);

    if (entry) {
        m_project = scope.projectById(entry->projectId);
        m_task = entry->task;
        for (const Tag &tag : entry->tags)
            m_tagIds.push_back(tag.id);
    } else {
        // The project is chosen in order: the offered one unless it is completed, then the scope's
        // default, then the first active project, else none.
        if (m_options.initialProjectId) {
            const std::optional<Project> offered = scope.projectById(*m_options.initialProjectId);
            if (offered && !offered->isCompleted)
                m_project = offered;
        }
        if (!m_project)
            m_project = scope.defaultProject();
        if (!m_project) {
            const std::vector<Project> active = scope.activeProjects();
            if (!active.empty())
                m_project = active.front();
        }
        // The offered task is kept only when the offered project was the one chosen, so a
        // completed offered project also drops its task.
        if (m_project && m_options.initialProjectId && m_project->id == *m_options.initialProjectId)
            m_task = m_options.initialTask;
    }

    const QString title = entry ? QStringLiteral("Time entry") : QStringLiteral("New time entry");
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, this);
    titleLabel->setObjectName(QStringLiteral("formTitle"));
    auto *close = new SquareIconButton(
        Icon::close, QStringLiteral("Close"), [this] { dismiss(); }, false, this);
    close->setObjectName(QStringLiteral("formClose"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    m_dateField = new PickerField(
        {}, Icon::calendar, [this] { pickTimes(EntryTimePart::date); }, false, {}, this);
    m_dateField->setObjectName(QStringLiteral("dateField"));
    layout->addWidget(m_dateField);

    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    m_startField = new PickerField(
        {}, Icon::clock, [this] { pickTimes(EntryTimePart::start); }, false, {}, this);
    m_startField->setObjectName(QStringLiteral("startField"));
    m_endField = new PickerField(
        {}, Icon::clock, [this] { pickTimes(EntryTimePart::end); }, false, {}, this);
    m_endField->setObjectName(QStringLiteral("endField"));
    m_duration = plainLabel({}, appFont(15, QFont::DemiBold), colours::ink, this);
    m_duration->setObjectName(QStringLiteral("formDuration"));
    m_duration->setMinimumWidth(70);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(m_startField, 1);
    times->addWidget(plainLabel(QStringLiteral("–"), appFont(14), colours::secondaryText, this));
    times->addWidget(m_endField, 1);
    times->addWidget(m_duration);
    layout->addLayout(times);

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("formDescription"));
    m_description->setPlaceholderText(QStringLiteral("What did you work on?"));
    // An entry without a description, or a new entry, opens with an empty text.
    m_description->setPlainText(entry ? entry->description.value_or(QString()) : QString());
    m_description->setTabChangesFocus(true);
    m_description->setFont(appFont(14));
    const int line = m_description->fontMetrics().lineSpacing();
    // The description grows from three to five lines of its font, plus 16 pixels for its frame.
    m_description->setMinimumHeight(3 * line + 16);
    m_description->setMaximumHeight(5 * line + 16);
    layout->addWidget(m_description);

    m_projectField = new PickerField(
        {}, Icon::folder, [this] { openProjectMenu(); }, false, {}, this);
    m_projectField->setObjectName(QStringLiteral("projectField"));
    layout->addWidget(m_projectField);
    // The task field starts with no tap action; refreshFields gives it one only while a project is
    // chosen.
    m_taskField = new PickerField({}, Icon::task, {}, false, QStringLiteral("Task"), this);
    m_taskField->setObjectName(QStringLiteral("taskField"));
    layout->addWidget(m_taskField);
    m_tagsField = new PickerField(
        {}, Icon::tag, [this] { spawn(pickTags()); }, false, QStringLiteral("Tags"), this);
    m_tagsField->setObjectName(QStringLiteral("tagsField"));
    layout->addWidget(m_tagsField);

    m_errorLabel = plainLabel({}, appFont(13), colours::error, this);
    m_errorLabel->setObjectName(QStringLiteral("formError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    DialogButtons footer(this);
    footer.layout()->setSpacing(8);
    // Only an edited entry gets Delete; otherwise m_delete stays null, which setBusy allows for.
    if (entry) {
        m_delete = footer.addLeading(QStringLiteral("Delete"), QStringLiteral("formDelete"), ButtonLook::dangerOutline,
                                     [this] { spawn(remove()); });
    }
    m_save =
        footer.add(QStringLiteral("Save"), QStringLiteral("formSave"), ButtonLook::filled, [this] { spawn(submit()); });
    // While busy, setBusy clears the Save text and shows this spinner in its place.
    m_spinner = addButtonSpinner(m_save);
    footer.add(QStringLiteral("Cancel"), QStringLiteral("formCancel"), ButtonLook::outlined, [this] { dismiss(); });
    layout->addSpacing(4);
    layout->addLayout(footer.layout());

    setInitialFocus(m_description);
    refreshFields();
}

TimeEntryFormDialog::~TimeEntryFormDialog() = default;

WallClock TimeEntryFormDialog::startWall() const
{
    // The edited entry's own instant, while kept, wins over the typed date and time.
    if (m_keptStart)
        return toUserTime(*m_keptStart);
    return WallClock::fromDateTime(m_date, m_start);
}

WallClock TimeEntryFormDialog::endWall() const
{
    if (m_keptEnd)
        return toUserTime(*m_keptEnd);
    // The typed end is built on the form's date and then placed against the start by endAfter.
    return endAfter(startWall(), WallClock::fromDateTime(m_date, m_end));
}

Instant TimeEntryFormDialog::startedAt() const
{
    // A kept instant is sent as it is, without a round trip through user time.
    return m_keptStart ? *m_keptStart : fromUserTime(startWall());
}

Instant TimeEntryFormDialog::endedAt() const
{
    return m_keptEnd ? *m_keptEnd : fromUserTime(endWall());
}

void TimeEntryFormDialog::setDate(QDate date)
{
    m_date = date;
    // A new date replaces both ends, so both kept instants are dropped.
    m_keptStart.reset();
    m_keptEnd.reset();
    refreshFields();
}

void TimeEntryFormDialog::setStartTime(QTime time)
{
    m_start = QTime(time.hour(), time.minute());
    // Only the start is dropped: a kept end still counts, so a typed start may be measured against
    // the entry's own end.
    m_keptStart.reset();
    refreshFields();
}

void TimeEntryFormDialog::setEndTime(QTime time)
{
    m_end = QTime(time.hour(), time.minute());
    m_keptEnd.reset();
    refreshFields();
}

void TimeEntryFormDialog::chooseProject(const Project &project)
{
    // The task belongs to its project: it is cleared when the project changes or none was chosen,
    // and kept when the same project is chosen again.
    if (!m_project || m_project->id != project.id)
        m_task.reset();
    m_project = project;
    refreshFields();
}

void TimeEntryFormDialog::refreshFields()
{
    // The second argument of setText is true exactly for the placeholder texts below.
    m_dateField->setText(formatDatePattern(u"EEE, d MMM yyyy", WallClock::fromDate(m_date)), false);
    m_startField->setText(formatClockTime(m_start.hour(), m_start.minute()), false);
    m_endField->setText(formatClockTime(m_end.hour(), m_end.minute()), false);
    m_duration->setText(formatDurationHm(durationSeconds()));
    if (m_project)
        m_projectField->setText(m_project->name, false);
    else
        m_projectField->setText(QStringLiteral("Select project"), true);
    m_taskField->setText(m_task ? m_task->name : QStringLiteral("No task"), !m_task);
    if (m_project)
        m_taskField->setOnTap([this] { spawn(pickTask()); });
    else
        m_taskField->setOnTap({});
    QStringList names;
    // Tag ids the scope no longer knows are left out of the names but stay in m_tagIds; with every
    // id unknown the field reads "No tags".
    if (m_scope) {
        for (const std::int64_t id : m_tagIds) {
            if (const std::optional<Tag> tag = m_scope->tagById(id))
                names << tag->name;
        }
    }
    if (names.isEmpty())
        m_tagsField->setText(QStringLiteral("No tags"), true);
    else
        m_tagsField->setText(names.join(QStringLiteral(", ")), false);
}

void TimeEntryFormDialog::setBusy(bool busy)
{
    // m_busy is what submit and remove test to refuse a second action while one runs.
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_save->setText(busy ? QString() : QStringLiteral("Save"));
    m_spinner->setVisible(busy);
    if (m_delete)
        m_delete->setEnabled(!busy);
}

void TimeEntryFormDialog::setError(std::optional<QString> error)
{
    // A value shows the label with the message; nullopt clears and hides it.
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void TimeEntryFormDialog::openProjectMenu()
{
    if (!m_scope)
        return;
    std::vector<Project> offered;
    // Completed projects are left out, except the one already chosen, so an entry on a completed
    // project still finds its own project in the menu.
    for (const Project &project : *m_scope->projects()) {
        if (!project.isCompleted || (m_project && m_project->id == project.id))
            offered.push_back(project);
    }
    // The menu's callback may run after the dialog is gone, so it holds a QPointer rather than
    // this.
    QPointer<TimeEntryFormDialog> self(this);
    QMenu *menu = projectMenu(
        offered, std::nullopt,
        [self](const Project &project) {
            if (self)
                self->chooseProject(project);
        },
        this);
    menu->setMinimumWidth(m_projectField->width());
    popupMenu(menu, m_projectField);
}

void TimeEntryFormDialog::pickTimes(EntryTimePart part)
{
    EntryTimeSetters setters{[this](QDate date) { setDate(date); }, [this](QTime time) { setStartTime(time); },
                             [this](QTime time) { setEndTime(time); }};
    // The picker gets a copy of the typed date and times and writes any change back through the
    // three setters.
    spawn(pickEntryTimePart(this, m_clock, TypedEntryTimes{m_date, m_start, m_end}, part, std::move(setters)));
}

QCoro::Task<> TimeEntryFormDialog::pickTask()
{
    if (!m_project)
        co_return;
    QPointer<TimeEntryFormDialog> self(this);
    std::optional<std::int64_t> selected;
    if (m_task)
        selected = m_task->id;
    const auto chosen = co_await pickEntryTask(this, m_scope, m_project->id, selected);
    // After the picker, the dialog may be closed or hidden, or nothing may have been chosen; in
    // each case the choice is dropped.
    if (!self || !chosen || !isShown())
        co_return;
    m_task = *chosen;
    refreshFields();
    // A task made in the picker may have synced while it was open.
    m_follower.follow(m_scope);
}

QCoro::Task<> TimeEntryFormDialog::pickTags()
{
    QPointer<TimeEntryFormDialog> self(this);
    const auto chosen = co_await pickEntryTags(this, m_scope, m_tagIds);
    // Unlike pickTask, the tags are applied even when the dialog is no longer shown, as long as it
    // still exists.
    if (!self || !chosen)
        co_return;
    m_tagIds = *chosen;
    refreshFields();
    // A tag made in the picker may have synced while it was open.
    m_follower.follow(m_scope);
}

QCoro::Task<> TimeEntryFormDialog::submit()
{
    // Refuses while a save or delete runs, and once the scope is gone.
    if (m_busy || !m_scope)
        co_return;
    if (!m_project) {
        setError(QStringLiteral("Choose a project."));
        co_return;
    }
    // An edited entry's own times stand as they are; typed ones make at least a minute.
    const bool typedTimes = !m_keptStart || !m_keptEnd;
    // Zero or negative spans are always refused, and typed spans under a minute too: typed
    // 09:00–09:00 fails, while an untouched 30-second entry saves.
    if (durationSeconds() <= 0 || (typedTimes && durationSeconds() < 60)) {
        setError(QStringLiteral("End time must be after start time."));
        co_return;
    }
    QPointer<TimeEntryFormDialog> self(this);
    setError(std::nullopt);
    std::optional<std::int64_t> taskId;
    if (m_task)
        taskId = m_task->id;
    // The values are frozen here, so edits made during the save do not change what is sent.
    const TimeEntryFields fields = TimeEntryFields{}
                                       .withDescription(trimmedOrNone(m_description->toPlainText()))
                                       .withStartedAt(startedAt())
                                       .withEndedAt(endedAt())
                                       .withProjectId(m_project->id)
                                       .withTaskId(taskId)
                                       .withTagIds(m_tagIds);
    // Started at once by runBusy, while the dialog is there.
    std::function<QCoro::Task<bool>()> action = [self, fields] { return saveChecked(self, fields); };
    // runBusyFor shows busy and errors through busyView; an empty result, like false, leaves the
    // dialog open.
    auto saving = runBusyFor(this, busyView(), std::move(action));
    const std::optional<bool> saved = co_await saving;
    if (self && saved.value_or(false) && isShown())
        dismiss();
}

QCoro::Task<std::optional<std::int64_t>> TimeEntryFormDialog::followEntryId()
{
    // A new entry, or a closed scope, keeps the id it has without asking.
    if (!m_entryId || !m_scope)
        co_return m_entryId;
    QPointer<TimeEntryFormDialog> self(this);
    auto following = m_scope->listedEntryId(*m_entryId);
    const std::int64_t listed = co_await std::move(following);
    if (!self)
        co_return listed;
    // The listed id is stored only while the dialog exists, so later saves and deletes use it
    // directly.
    m_entryId = listed;
    co_return listed;
}

QCoro::Task<bool> TimeEntryFormDialog::saveChecked(QPointer<TimeEntryFormDialog> self, TimeEntryFields fields)
{
    // Static and given a QPointer, so it can notice after each await that the dialog was
    // destroyed.
    auto following = self->followEntryId();
    const std::optional<std::int64_t> editedId = co_await std::move(following);
    // Without the dialog or its scope there is nothing to save against, which counts as not saved.
    if (!self || !self->m_scope)
        co_return false;
    QPointer<WorkspaceScope> scope = self->m_scope;

    // The running entry may also be among the loaded ones: it counts once.
    std::vector<TimeEntry> candidates = *scope->timeEntries();
    if (const std::optional<TimeEntry> &running = scope->runningTimer()) {
        const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                        [&running](const TimeEntry &e) { return e.id == running->id; });
        if (!listed)
            candidates.push_back(*running);
    }
    const Instant start = fields.startedAt;
    const Instant end = *fields.endedAt;
    std::vector<TimeEntry> overlaps =
        findOverlaps(toUserTime(start), toUserTime(end), candidates, Instant::fromMs(self->m_clock()), editedId);
    // The save holds the scope only through a QPointer, so it fails rather than act on a closed
    // scope.
    std::function<QCoro::Task<>(OverlapCheck)> save = entrySave(scope, editedId, std::move(fields));
    // The dialog is the prompt's context: when it is no longer shown, an overlap refused by the
    // service ends as false.
    auto checking = saveCheckingOverlaps(self, std::move(overlaps), std::move(save));
    co_return co_await std::move(checking);
}

QCoro::Task<> TimeEntryFormDialog::remove()
{
    // Only an edited entry can be deleted, and not while busy or after the scope has closed.
    if (!m_options.entry || m_busy || !m_scope)
        co_return;
    QPointer<TimeEntryFormDialog> self(this);
    const bool confirmed = co_await confirmDestructive(this, QStringLiteral("Delete time entry?"),
                                                       QStringLiteral("This cannot be undone."));
    // The confirmation is modal, so the dialog and its scope are checked again after it.
    if (!confirmed || !self || !isShown() || !m_scope)
        co_return;
    std::function<QCoro::Task<>()> action = [self] { return removeListed(self); };
    auto deleting = runBusy(this, busyView(), std::move(action));
    const bool deleted = co_await deleting;
    // The dialog closes only after a delete that completed; a failure leaves it open with the
    // error shown.
    if (self && deleted)
        dismiss();
}

QCoro::Task<> TimeEntryFormDialog::removeListed(QPointer<TimeEntryFormDialog> self)
{
    auto following = self->followEntryId();
    const std::optional<std::int64_t> id = co_await std::move(following);
    // With the dialog gone, or no id to act on, nothing is deleted.
    if (!self || !id)
        co_return;
    WorkspaceScope &scope = liveScope(self->m_scope);
    co_await scope.deleteTimeEntry(*id);
}

BusyView TimeEntryFormDialog::busyView()
{
    // Both callbacks capture the raw dialog, so they are meant for runBusy's run while the dialog
    // is there.
    return BusyView{[this](bool busy) { setBusy(busy); }, [this](const QString &message) { setError(message); }};
}

QCoro::Task<> showTimeEntryForm(QWidget *context, WorkspaceScope &scope, Clock clock,
                                TimeEntryFormDialog::Options options)
{
    // The dialog is made here and shown as a modal; the task completes when it closes.
    co_await showModal(context, new TimeEntryFormDialog(scope, std::move(clock), std::move(options)));
}

QCoro::Task<> openTimeEntryForm(QWidget *context, WorkspaceScope &scope, Clock clock, TimeEntry entry)
{
    TimeEntryFormDialog::Options options;
    // Only the entry is set, so the dialog opens in edit mode with none of the new-entry offers.
    options.entry = std::move(entry);
    co_await showTimeEntryForm(context, scope, std::move(clock), std::move(options));
}

} // namespace corvane
