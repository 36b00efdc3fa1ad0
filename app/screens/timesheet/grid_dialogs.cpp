/*
 * Builds the week grid's two modal dialogs over a WorkspaceScope. CellEntriesDialog filters the
 * scope's entries down to one row and one day and draws each entry as a line with its times,
 * description and length. It tears down and rebuilds that list on every scope change, so edits and
 * deletions show without reopening the dialog. AddRowDialog keeps a chosen project and an optional
 * task, redraws its task chip after each choice, and finishes with a RowKey built from the two.
 * Both dialogs dismiss themselves when the scope is destroyed, and their coroutines check a
 * QPointer to the dialog before using it after an await.
 */
#include "screens/timesheet/grid_dialogs.h"

#include "api/api_exception.h"
#include "desktop/timer_actions.h"
#include "screens/entry/entry_pickers.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_buttons.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"
#include "widgets/icons.h"
#include "widgets/picker_chip.h"
#include "widgets/pickers.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/shown_text.h"
#include "widgets/square_icon_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The project's colour dot as a list icon.
QIcon dotIcon(const Project &project)
{
    // The pixmap is 32×32 with a device pixel ratio of 2, which makes a 16×16 logical icon that
    // stays sharp on high-density screens. The 8-unit dot at (4, 4) sits centred, with a 4-unit
    // margin on each side.
    QPixmap pixmap(QSize(16, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(project.color));
    painter.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

} // namespace

// ---- Cell entries ------------------------------------------------------------

CellEntriesDialog::CellEntriesDialog(WorkspaceScope &scope, RowKey row, WallClock day, Clock clock,
                                     TimesheetEditors editors, QWidget *parent)
    : ModalDialog(parent), m_scope(&scope), m_row(std::move(row)), m_day(day), m_clock(std::move(clock)),
      m_editors(std::move(editors))
{
    // Its records belong to the workspace: the dialog does not outlive its scope.
    connect(&scope, &QObject::destroyed, this, &ModalDialog::dismiss);
    setObjectName(QStringLiteral("cellEntriesDialog"));
    // 440 of content plus the two 24-unit side margins set just below (24 + 24 = 48).
    setPreferredWidth(440 + 48);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *title =
        plainLabel(formatDatePattern(u"EEEE d MMMM", m_day), appFont(18, QFont::DemiBold), colours::ink, this);
    title->setObjectName(QStringLiteral("cellEntriesTitle"));
    // The accessible name repeats the title's date text, so assistive tools announce which day is
    // open.
    setAccessibleName(title->text());
    layout->addWidget(title);
    // m_content holds only the entry lines, which rebuild() replaces. The title and the buttons
    // outside it survive every rebuild.
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(8);
    layout->addWidget(m_content);

    DialogButtons buttons(this);
    // Add entry sits on the leading side; rebuild() hides it when the row's project is completed.
    m_add = buttons.addLeading(QStringLiteral("Add entry"), QStringLiteral("cellAddEntry"), ButtonLook::outlined,
                               [this] { spawn(addEntry()); });
    m_add->setIcon(makeIcon(Icon::add, colour(colours::accent)));
    m_done = buttons.add(QStringLiteral("Done"), QStringLiteral("cellDone"), ButtonLook::filled, [this] { dismiss(); });
    layout->addSpacing(4);
    layout->addLayout(buttons.layout());
    // Every change of the scope redraws the list, so it follows entries changed by the form, by a
    // delete or elsewhere.
    connect(&scope, &WorkspaceScope::changed, this, [this] { rebuild(); });
    setInitialFocus(m_done);
    // rebuild() must run after m_add and m_done exist, because it sets m_add's visibility and may
    // move focus to m_done.
    rebuild();
}

std::vector<TimeEntry> CellEntriesDialog::entries() const
{
    std::vector<TimeEntry> out;
    if (!m_scope)
        return out;
    // An entry belongs to the cell when its project id matches, its task id (none when it has no
    // task) equals the row's task id, and it starts on m_day. Comparing the optionals means a row
    // without a task matches only entries without a task.
    for (const TimeEntry &e : scopeEntries(*m_scope)) {
        if (e.projectId == m_row.projectId && (e.task ? std::optional(e.task->id) : std::nullopt) == m_row.taskId &&
            isSameDay(entryStart(e), m_day))
            out.push_back(e);
    }
    // stable_sort keeps scopeEntries' order among entries that start at the same instant.
    std::stable_sort(out.begin(), out.end(),
                     [](const TimeEntry &a, const TimeEntry &b) { return a.startedAt < b.startedAt; });
    return out;
}

bool CellEntriesDialog::editable() const
{
    // A project the scope no longer finds counts as editable; only a known, completed project
    // locks the cell.
    const auto project = m_scope ? m_scope->projectById(m_row.projectId) : std::nullopt;
    return !project || !project->isCompleted;
}

void CellEntriesDialog::rebuild()
{
    if (!m_scope)
        return;
    // A control of the list that had the keys hands them to its namesake in the new list.
    const std::optional<HeldKeys> keys = keysIn(m_content);
    // Each old widget is hidden at once and destroyed later through the event loop, since it may
    // be the very button whose click led to this rebuild.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // One "now" from the injected clock serves every line, so the times and lengths in one rebuild
    // agree.
    const Instant now = Instant::fromMs(m_clock());
    const bool canEdit = editable();
    m_add->setVisible(canEdit);
    // The project header is shown only while the scope still finds the project.
    if (const auto project = m_scope->projectById(m_row.projectId)) {
        auto *label = new ProjectLabel(project->color, project->name, project->client, 13, 1, m_content);
        label->setObjectName(QStringLiteral("cellProject"));
        m_contentLayout->addWidget(label);
    }
    const auto list = entries();
    for (const TimeEntry &e : list) {
        auto *line = new QWidget(m_content);
        // Each line's name carries its entry id, for example cellEntry_42, while the controls
        // inside every line share fixed names.
        line->setObjectName(QStringLiteral("cellEntry_%1").arg(e.id));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QString times = formatTimeOfDay(entryStart(e));
        // An entry without endedAt shows only its start time; its length label reads Running
        // instead of a duration.
        if (e.endedAt)
            times += QStringLiteral(" – ") + formatTimeOfDay(entryEnd(e, now));
        QLabel *timeLabel = plainLabel(times, appFont(13), colours::secondaryText, line);
        timeLabel->setObjectName(QStringLiteral("cellEntryTimes"));
        timeLabel->setFixedWidth(150);
        row->addWidget(timeLabel);
        // A missing, empty or whitespace-only description falls back to describeEntry's text.
        const QString description = e.description && !e.description->trimmed().isEmpty() ? *e.description
                                                                                         : describeEntry(e);
        auto *what = new ElidedLabel(description, line);
        what->setObjectName(QStringLiteral("cellEntryText"));
        what->setFont(appFont(13));
        what->setToolTip(toolTipText(description));
        row->addWidget(what, 1);
        const QString length = e.endedAt ? formatDurationHm(elapsedSeconds(e, now)) : QStringLiteral("Running");
        QLabel *lengthLabel = plainLabel(length, appFont(13, QFont::DemiBold), colours::ink, line);
        lengthLabel->setObjectName(QStringLiteral("cellEntryLength"));
        row->addWidget(lengthLabel);
        if (e.endedAt && canEdit) {
            // Edit and delete are offered only for ended entries in an editable project. The
            // lambdas capture the entry by value, so each button acts on the values it was built
            // with until the next rebuild replaces it.
            auto *edit = new SquareIconButton(
                Icon::edit, QStringLiteral("Edit entry"),
                [this, e] { spawn(m_editors.openEntryForm(this, m_scope.data(), editRequest(e))); }, false, line);
            edit->setObjectName(QStringLiteral("cellEditEntry"));
            auto *remove = new SquareIconButton(
                Icon::remove, QStringLiteral("Delete entry"), [this, e] { spawn(removeEntry(e)); }, false, line);
            remove->setObjectName(QStringLiteral("cellDeleteEntry"));
            row->addWidget(edit);
            row->addWidget(remove);
        }
        m_contentLayout->addWidget(line);
        line->show();
    }
    // An empty list shows a notice line instead of entries, and the dialog itself stays open.
    if (list.empty()) {
        QLabel *none =
            plainLabel(QStringLiteral("No entries left on this day."), appFont(13), colours::secondaryText, m_content);
        none->setObjectName(QStringLiteral("cellNoEntries"));
        m_contentLayout->addWidget(none);
    }
    // When focus was in the old list and handKeysOn reports no new control took it, focus falls
    // back to Done rather than being lost.
    if (keys && !handKeysOn(m_content, *keys))
        m_done->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> CellEntriesDialog::removeEntry(TimeEntry entry)
{
    // The dialog can be dismissed during either await, for example when the scope is destroyed.
    // self tells whether it is still alive afterwards.
    QPointer<CellEntriesDialog> self(this);
    const Instant now = Instant::fromMs(m_clock());
    const QString message = formatTimeRange(entryStart(entry), std::optional(entryEnd(entry, now))) +
                            QStringLiteral(" will be deleted.");
    const bool confirmed = co_await confirmDestructive(this, QStringLiteral("Delete this entry?"), message,
                                                       QStringLiteral("Delete entry"));
    // Nothing is deleted unless the user confirmed and both the dialog and the scope still exist.
    if (!confirmed || !self || !m_scope)
        co_return;
    try {
        co_await m_scope->deleteTimeEntry(entry.id);
    } catch (const ApiException &e) {
        // An API failure becomes a notice only while the dialog is still alive and shown. Other
        // exception types are not caught here.
        if (self && self->isShown())
            showNotice(e.message());
    }
}

QCoro::Task<> CellEntriesDialog::addEntry()
{
    if (!m_scope)
        co_return;
    const Instant now = Instant::fromMs(m_clock());
    // nextFreeStart chooses a start on m_day from all the scope's entries and now. The form then
    // opens one hour long: a start of 14:00 gives an end of 15:00.
    const WallClock start = nextFreeStart(m_day, scopeEntries(*m_scope), now);
    EntryFormRequest request;
    request.initialStart = start;
    request.initialEnd = start.addMinutes(60);
    request.initialProjectId = m_row.projectId;
    // The task name falls back to an empty string when the row key carries none.
    if (m_row.taskId)
        request.initialTask = TaskRef{*m_row.taskId, m_row.taskName.value_or(QString())};
    co_await m_editors.openEntryForm(this, m_scope.data(), request);
}

QCoro::Task<> showCellEntries(QWidget *context, WorkspaceScope *scope, RowKey row, WallClock day, Clock clock,
                              TimesheetEditors editors)
{
    // scope is dereferenced at once, so it must not be null. The dialog is created without a
    // parent and handed to showModal with the context.
    auto *dialog = new CellEntriesDialog(*scope, std::move(row), day, std::move(clock), std::move(editors));
    co_await showModal(context, dialog);
}

// ---- Add row -------------------------------------------------------------------

AddRowDialog::AddRowDialog(WorkspaceScope &scope, QWidget *parent) : ModalDialogFor(parent), m_scope(&scope)
{
    // Its records belong to the workspace: the dialog does not outlive its scope.
    connect(&scope, &QObject::destroyed, this, &ModalDialog::dismiss);
    setObjectName(QStringLiteral("addRowDialog"));
    setAccessibleName(QStringLiteral("Add row"));
    // 380 of content plus the two 24-unit side margins.
    setPreferredWidth(380 + 48);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("Add row"), appFont(18, QFont::DemiBold), colours::ink, this));
    layout->addWidget(plainLabel(QStringLiteral("Project"), appFont(12, QFont::Medium), colours::secondaryText, this));
    m_projects = new QComboBox(this);
    m_projects->setObjectName(QStringLiteral("addRowProject"));
    m_projects->setAccessibleName(QStringLiteral("Project"));
    // Only the scope's active projects are listed. Each item stores its id as a qint64, which
    // activated and refresh() read back.
    for (const Project &p : scope.activeProjects())
        m_projects->addItem(dotIcon(p), p.name, QVariant::fromValue(qint64(p.id)));
    layout->addWidget(m_projects);
    // The slot holds the task chip, which refresh() replaces each time.
    m_chipSlot = new QWidget(this);
    auto *chipLayout = new QHBoxLayout(m_chipSlot);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chipSlot);

    DialogButtons buttons(this);
    m_cancelButton = buttons.add(QStringLiteral("Cancel"), QStringLiteral("addRowCancel"), ButtonLook::outlined,
                                 [this] { dismiss(); });
    // No action is given here; the click is connected below so it can read the current choice when
    // pressed.
    m_addButton = buttons.add(QStringLiteral("Add row"), QStringLiteral("addRowConfirm"), ButtonLook::filled);
    layout->addSpacing(4);
    layout->addLayout(buttons.layout());
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        // The button is disabled while no project is chosen; this guard also keeps finish() from
        // running without one.
        if (!m_project)
            return;
        RowKey key;
        key.projectId = m_project->id;
        if (m_task) {
            key.taskId = m_task->id;
            key.taskName = m_task->name;
        }
        // finish() hands the RowKey back as the dialog's result. The task name travels with its
        // id.
        finish(key);
    });

    // The scope's default project preselects the combo. With no default the combo stays unselected
    // and Add stays disabled.
    const auto initial = scope.defaultProject();
    chooseProject(initial ? std::optional(initial->id) : std::nullopt);
    // activated fires only on user choices, not on the setCurrentIndex call in refresh(), so
    // refresh() does not loop back here.
    connect(m_projects, &QComboBox::activated, this,
            [this](int index) { chooseProject(m_projects->itemData(index).toLongLong()); });
    setInitialFocus(m_projects);
}

void AddRowDialog::chooseProject(std::optional<std::int64_t> projectId)
{
    // An id the scope does not know yields no project.
    std::optional<Project> chosen = projectId && m_scope ? m_scope->projectById(*projectId) : std::nullopt;
    // The chosen task survives only when the same project is chosen again. Switching project, or
    // choosing none, drops it.
    if (!chosen || !m_project || chosen->id != m_project->id)
        m_task.reset();
    m_project = chosen;
    refresh();
}

void AddRowDialog::refresh()
{
    // findData gives -1 when the project is not listed, for example one that is not active.
    // Setting index -1 clears the combo's selection.
    const int index = m_project ? m_projects->findData(QVariant::fromValue(qint64(m_project->id))) : -1;
    m_projects->setCurrentIndex(index);
    // The chip is made anew: one that had the keys hands them to the new one.
    const bool chipHadKeys = m_chip && holdsKeys(m_chip);
    // The old chip is hidden now and destroyed later, as it may be the widget whose tap led here.
    // The stretch item is deleted with the rest, so stretches never pile up.
    while (QLayoutItem *item = m_chipSlot->layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    std::function<void()> tap;
    // Without a project the chip gets no tap action, and its hint asks the user to choose a
    // project first.
    if (m_project)
        tap = [this] { spawn(pickTask()); };
    m_chip = new PickerChip(Icon::task, m_task ? std::optional(m_task->name) : std::nullopt,
                            QStringLiteral("Task (optional)"),
                            m_project ? QStringLiteral("Choose a task (optional)")
                                      : QStringLiteral("Choose a project first"),
                            tap, {}, m_chipSlot);
    m_chip->setObjectName(QStringLiteral("addRowTask"));
    m_chipSlot->layout()->addWidget(m_chip);
    // The trailing stretch keeps the chip at its natural width on the left.
    static_cast<QHBoxLayout *>(m_chipSlot->layout())->addStretch();
    m_addButton->setEnabled(m_project.has_value());
    // Made after the buttons, the chip would come after them in Tab's order.
    setTabOrderAsRead({m_projects, m_chip, m_cancelButton, m_addButton});
    // The new chip is shown before taking focus, because a hidden widget cannot take it.
    if (chipHadKeys) {
        m_chip->show();
        m_chip->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> AddRowDialog::pickTask()
{
    if (!m_project || !m_scope)
        co_return;
    QPointer<AddRowDialog> self(this);
    // The project id is kept across the await. If the user switches project while the picker is
    // open, the picked task is dropped instead of being joined to the wrong project.
    const std::int64_t projectId = m_project->id;
    std::optional<std::int64_t> selected;
    if (m_task)
        selected = m_task->id;
    // The picker opens with the current task preselected, if there is one.
    const auto chosen = co_await pickEntryTask(this, m_scope, projectId, selected);
    if (!self || !chosen || !m_project || m_project->id != projectId)
        co_return;
    m_task = *chosen;
    refresh();
}

QCoro::Task<std::optional<RowKey>> showAddRow(QWidget *context, WorkspaceScope *scope)
{
    // scope is dereferenced at once, so it must not be null.
    co_return co_await showModalFor<RowKey>(context, new AddRowDialog(*scope));
}

} // namespace corvane
