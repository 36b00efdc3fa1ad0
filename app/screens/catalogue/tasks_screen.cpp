/*
 * Builds the page for one project's tasks, its task rows, a dialog for a task name and a dialog
 * for deleting a task that has time on it, plus a card that turns ticket-number descriptions into
 * tasks. pushTasksPage pushes a TasksScreen onto the Navigator and stays suspended until that page
 * is destroyed. The screen starts load when it is built. load and createFromTicketKeys run through
 * runBusyFor, whose BusyView callbacks set m_loading or m_creating and schedule a rebuild. rebuild
 * redraws the whole page from the scope's cached tasks, m_ticketKeys and m_error. Each row's menu
 * calls back into rename, toggleDone or remove. These show a dialog, check the page and scope
 * again, then send the change through showingRefusal.
 */
#include "screens/catalogue/tasks_screen.h"

#include "api/api_exception.h"
#include "screens/showing_refusal.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/text_cut.h"
#include "widgets/busy_action.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_buttons.h"
#include "widgets/elided_label.h"
#include "widgets/empty_state.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/list_divider.h"
#include "widgets/list_header.h"
#include "widgets/menu_entry.h"
#include "widgets/navigator.h"
#include "widgets/page_bar.h"
#include "widgets/pill.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/row_menu.h"
#include "widgets/scrolling_page.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/surface_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>

namespace corvane {

namespace {

// A count of 1 gives `one`; any other count gives the number followed by `many`, which starts with
// its own space. For example, 0 with " entries" gives "0 entries", and 5 gives "5 entries".
QString entriesText(std::int64_t count, const QString &one, const QString &many)
{
    return count == 1 ? one : QString::number(count) + many;
}

// Resumes its waiter on the turn of the event loop after the page is destroyed.
struct PageClosed {
    // The page whose destruction ends the wait. It must still be alive when the await suspends, or
    // the signal is never connected.
    QObject *page;
    // Always suspends: a page that is being awaited is still open.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The resume is put off to a zero-delay timer so that the waiter does not continue inside
        // the destroyed signal while the page is still being torn down.
        QObject::connect(page, &QObject::destroyed, [waiter] { QTimer::singleShot(0, [waiter] { waiter.resume(); }); });
    }
    void await_resume() const noexcept {}
};

QWidget *dialogButtons(const DialogButtons &buttons, QWidget *parent)
{
    // Moves the buttons' layout into a holder widget so it can be added to a column as a widget,
    // 8px below the content above it.
    auto *holder = new QWidget(parent);
    buttons.layout()->setContentsMargins(0, 8, 0, 0);
    holder->setLayout(buttons.layout());
    return holder;
}

// Shared start of both dialogs here: preferred width, accessible name and a wrapping title. The
// caller adds its fields and buttons below the title.
QVBoxLayout *dialogColumn(ModalDialog *dialog, const QString &title)
{
    dialog->setPreferredWidth(380);
    dialog->setAccessibleName(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 22, 20, 18);
    column->setSpacing(12);
    QLabel *heading = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    return column;
}

// The project's tasks, and its ticket keys when the user owns the workspace
// (none otherwise). Started by runBusy at once, while the page holds `scope`.
QCoro::Task<std::optional<std::vector<TicketKey>>> loadProjectTasks(QPointer<WorkspaceScope> scope,
                                                                    std::int64_t projectId)
{
    // The loaded tasks are not returned. They land in the scope's cache, which rebuild reads
    // through tasksFor.
    auto loading = scope->loadTasks(projectId);
    co_await loading;
    std::optional<std::vector<TicketKey>> keys;
    // The scope is checked again because it may have been destroyed during the load. Non-owners
    // and a lost scope get no keys, so no ticket card appears.
    if (scope && scope->isOwner()) {
        auto asking = scope->ticketKeys(projectId);
        keys = co_await asking;
    }
    co_return keys;
}

} // namespace

QString ticketCardText(const std::vector<TicketKey> &keys)
{
    std::int64_t entries = 0;
    // The entry count covers every key, including any key not named in the text.
    for (const TicketKey &key : keys)
        entries += key.entryCount;
    QStringList shown;
    // At most the first three keys are named, and "…" marks that more exist. For keys A(2), B(1),
    // C(1) and D(3), the text starts "7 entries have a ticket number as the whole description (A,
    // B, C…).".
    for (std::size_t i = 0; i < keys.size() && i < 3; ++i)
        shown << keys[i].key;
    return entriesText(entries, QStringLiteral("1 entry has"), QStringLiteral(" entries have")) +
           QStringLiteral(" a ticket number as the whole description (") + shown.join(QStringLiteral(", ")) +
           (keys.size() >= 4 ? QStringLiteral("…") : QString()) +
           QStringLiteral("). Create a task for each and link those entries? Descriptions that mix several things "
                          "are left alone.");
}

QString ticketResultText(const TicketTaskResult &result)
{
    // For 2 tasks created and 1 entry linked, the result is "Created 2 tasks and linked 1 entry.".
    return QStringLiteral("Created ") +
           entriesText(result.tasksCreated, QStringLiteral("1 task"), QStringLiteral(" tasks")) +
           QStringLiteral(" and linked ") +
           entriesText(result.entriesLinked, QStringLiteral("1 entry"), QStringLiteral(" entries")) + QLatin1Char('.');
}

QString deleteTaskMessage(const Task &task)
{
    // Names the task, its entry count and its logged time. For example: "… has 3 time entries (…).
    // Mark it as done …".
    return quotedName(task.name) + QStringLiteral(" has ") +
           entriesText(task.entryCount, QStringLiteral("1 time entry"), QStringLiteral(" time entries")) +
           QStringLiteral(" (") + formatDurationHm(task.loggedSeconds) +
           QStringLiteral("). Mark it as done to keep them, or move them before deleting the task.");
}

// ---- Task row -------------------------------------------------------------------

TaskListRow::TaskListRow(Task task, bool isOwner, std::function<void()> onRename, std::function<void()> onToggleDone,
                         std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent), m_task(std::move(task)), m_isOwner(isOwner), m_onRename(std::move(onRename)),
      m_onToggleDone(std::move(onToggleDone)), m_onDelete(std::move(onDelete))
{
    // The task id makes each row's object name distinct among tasks with the same name.
    setObjectName(QStringLiteral("taskRow_") + QString::number(m_task.id));
    setAccessibleName(m_task.name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(10);
    auto *name = new ElidedLabel(m_task.name, this);
    name->setObjectName(QStringLiteral("taskName"));
    name->setFont(appFont(14, QFont::Medium));
    // A done task's name is shown in the secondary colour and gets a "Done" pill after it.
    name->setStyleSheet(
        themedSheet(m_task.isDone ? QStringLiteral("color: @secondaryText;") : QStringLiteral("color: @ink;")));
    row->addWidget(name, 1);
    if (m_task.isDone) {
        QLabel *done = pill(QStringLiteral("Done"), colour(colours::secondaryText), colour(colours::page), this);
        done->setObjectName(QStringLiteral("donePill"));
        row->addWidget(done, 0, Qt::AlignVCenter);
    }
    // Logged time above the entry count, both right-aligned beside the name.
    auto *figures = new QVBoxLayout;
    figures->setSpacing(2);
    QLabel *time = plainLabel(formatDurationHm(m_task.loggedSeconds), appFont(13, QFont::Medium), colours::ink, this);
    time->setObjectName(QStringLiteral("taskTime"));
    QLabel *count = plainLabel(entriesText(m_task.entryCount, QStringLiteral("1 entry"), QStringLiteral(" entries")),
                               appFont(12), colours::secondaryText, this);
    count->setObjectName(QStringLiteral("taskEntries"));
    figures->addWidget(time, 0, Qt::AlignRight);
    figures->addWidget(count, 0, Qt::AlignRight);
    row->addLayout(figures);
    m_more = moreButton(QStringLiteral("Task actions"), this);
    // The row menu's entries come from fillMenu.
    new RowMenu(m_more, QStringLiteral("taskMenu"), [this](QMenu *menu) { fillMenu(menu); });
    row->addWidget(m_more);
}

void TaskListRow::fillMenu(QMenu *menu)
{
    const QColor ink = colour(colours::ink);
    // Wraps each callback so that an empty std::function is skipped instead of being called, which
    // would throw std::bad_function_call.
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    connect(addMenuEntry(menu, makeIcon(Icon::edit, ink), QStringLiteral("Rename"), ink), &QAction::triggered, this,
            call(m_onRename));
    // The toggle entry's icon and label follow the task's current state: "Mark as active" for a
    // done task, "Mark as done" otherwise.
    connect(addMenuEntry(menu, m_task.isDone ? makeIcon(Icon::replay, ink) : makeIcon(Icon::checkCircle, ink),
                         m_task.isDone ? QStringLiteral("Mark as active") : QStringLiteral("Mark as done"), ink),
            &QAction::triggered, this, call(m_onToggleDone));
    // Only owners see "Delete task", drawn in the error colour.
    if (m_isOwner) {
        const QColor danger = colour(colours::error);
        connect(addMenuEntry(menu, makeIcon(Icon::remove, danger), QStringLiteral("Delete task"), danger),
                &QAction::triggered, this, call(m_onDelete));
    }
}

// ---- Dialogs --------------------------------------------------------------------

DeleteTaskDialog::DeleteTaskDialog(Task task, std::vector<Task> others, QWidget *parent)
    : ModalDialogFor(parent), m_others(std::move(others))
{
    setObjectName(QStringLiteral("deleteTaskDialog"));
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("This task has time on it"));
    QLabel *message = plainLabel(deleteTaskMessage(task), appFont(14), colours::secondaryText, this);
    message->setObjectName(QStringLiteral("deleteTaskMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    column->addWidget(
        plainLabel(QStringLiteral("Move its entries to"), appFont(13, QFont::Medium), colours::secondaryText, this));
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("moveTarget"));
    m_target->setAccessibleName(QStringLiteral("Move its entries to"));
    // The first item, "No task", carries -1, an id that no entry in m_others is expected to match.
    m_target->addItem(QStringLiteral("No task"), qint64(-1));
    for (const Task &other : m_others) {
        // Long names are cut to 300 pixels in the list, and the full name goes into the item's
        // tooltip.
        const QString shown = elideToWidth(m_target->fontMetrics(), other.name, 300);
        m_target->addItem(shown, qint64(other.id));
        m_target->setItemData(m_target->count() - 1, toolTipText(other.name), Qt::ToolTipRole);
    }
    m_target->setCurrentIndex(0);
    // Keeps m_selectedId in step with the chosen item; an item without data falls back to -1.
    connect(m_target, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant value = m_target->itemData(index);
        m_selectedId = value.isValid() ? value.toLongLong() : -1;
    });
    column->addWidget(m_target);

    DialogButtons buttons(this);
    QPushButton *cancel = buttons.add(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), ButtonLook::outlined,
                                      [this] { dismiss(); });
    QPushButton *markDone =
        buttons.add(QStringLiteral("Mark as done"), QStringLiteral("markDoneButton"), ButtonLook::outlined, [this] {
            // Marking as done carries no target, and the task is not deleted.
            finish(DeleteTaskChoice{DeleteTaskChoice::markDone, {}});
        });
    QPushButton *move = buttons.add(QStringLiteral("Move and delete"), QStringLiteral("moveAndDeleteButton"),
                                    ButtonLook::danger, [this] {
                                        // The target is looked up by id among the other tasks.
                                        // Choosing "No task", or an id with no match, leaves the
                                        // target empty.
                                        DeleteTaskChoice choice{DeleteTaskChoice::moveAndDelete, std::nullopt};
                                        for (const Task &other : m_others) {
                                            if (other.id == m_selectedId) {
                                                choice.target = other;
                                                break;
                                            }
                                        }
                                        finish(choice);
                                    });
    // Three actions share the dialog's width: narrower padding keeps their texts whole.
    for (QPushButton *button : {cancel, markDone, move})
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 7px 12px; }"));
    // The three buttons go below the move target, inside the holder from dialogButtons.
    column->addWidget(dialogButtons(buttons, this));
    // Focus starts on the move target, not on a button, so Enter alone does not choose a
    // destructive action.
    setInitialFocus(m_target);
}

NameDialog::NameDialog(const QString &title, const QString &initial, QWidget *parent) : ModalDialogFor(parent)
{
    setObjectName(QStringLiteral("nameDialog"));
    QVBoxLayout *column = dialogColumn(this, title);
    column->addWidget(
        plainLabel(QStringLiteral("Task name"), appFont(13, QFont::Medium), colours::secondaryText, this));
    m_field = new QLineEdit(initial, this);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setAccessibleName(QStringLiteral("Task name"));
    column->addWidget(m_field);
    DialogButtons buttons(this);
    buttons.add(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), ButtonLook::outlined, [this] { dismiss(); });
    buttons.add(QStringLiteral("Save"), QStringLiteral("saveButton"), ButtonLook::filled, [this] { save(); });
    column->addWidget(dialogButtons(buttons, this));
    connect(m_field, &QLineEdit::returnPressed, this, &NameDialog::save);
    setInitialFocus(m_field);
}

void NameDialog::save()
{
    // Unlike the tag dialog, an empty or all-space name just keeps the dialog open, with no
    // message.
    const QString name = m_field->text().trimmed();
    if (!name.isEmpty())
        finish(name);
}

// Gives the trimmed name, or no value when the dialog is dismissed.
QCoro::Task<std::optional<QString>> askName(QWidget *context, QString initial, QString title)
{
    auto asking = showModalFor<QString>(context, new NameDialog(title, initial));
    co_return co_await asking;
}

// ---- Page -----------------------------------------------------------------------

TasksScreen::TasksScreen(WorkspaceScope &scope, Project project, QWidget *parent)
    : ScopePage(scope, parent), m_project(std::move(project))
{
    setObjectName(QStringLiteral("tasksScreen"));
    // Without WA_StyledBackground, a plain QWidget subclass does not paint the style sheet's
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(themedSheet(QStringLiteral("QWidget#tasksScreen { background: @page; }")));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(pageBar(
        QStringLiteral("Tasks · ") + m_project.name,
        [this] {
            // The back arrow pops this page off the Navigator that holds it, if there is one.
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop();
        },
        this));
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content, 1);
    // Draws from whatever the scope has cached so far. load then fetches, and its busy callback
    // schedules a rebuild when the fetch ends.
    rebuild();
    spawn(load());
}

void TasksScreen::rebuild()
{
    // With the scope gone, the old content stays as it is.
    if (scopeGone())
        return;
    // Old widgets are hidden at once but deleted later, because rebuild can run while a signal
    // from one of them is still being handled, such as the create button's click. Spacer items are
    // deleted directly.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old rows go with their content; rows() also skips any QPointer that is already null.
    m_rows.clear();
    WorkspaceScope &scope = *m_scope;
    const SharedList<Task> cached = scope.tasksFor(m_project.id);
    // A project with nothing cached is treated as having no tasks.
    const std::vector<Task> tasks = cached ? *cached : std::vector<Task>{};
    // The spinner appears only while loading with nothing cached. Cached tasks stay visible during
    // a reload.
    if (m_loading && tasks.empty()) {
        auto *spinner = new Spinner(28, m_content);
        spinner->setObjectName(QStringLiteral("tasksLoading"));
        m_column->addStretch(1);
        m_column->addWidget(spinner, 0, Qt::AlignCenter);
        m_column->addStretch(1);
        return;
    }
    QVBoxLayout *list = nullptr;
    QScrollArea *page = scrollingPage(list, m_content);
    page->setObjectName(QStringLiteral("tasksList"));
    m_column->addWidget(page);
    // A failed load's message sits above everything else in the list.
    if (m_error) {
        QLabel *error = plainLabel(*m_error, appFont(14), colours::error, page);
        error->setObjectName(QStringLiteral("tasksError"));
        error->setWordWrap(true);
        list->addWidget(error);
    }
    QPointer<TasksScreen> self(this);
    // Keys are set only by an owner's load and are cleared after a successful creation, so the
    // card shows only while there is something to convert.
    if (!m_ticketKeys.empty()) {
        auto *inner = new QWidget;
        auto *card = new QVBoxLayout(inner);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(12);
        QLabel *text = plainLabel(ticketCardText(m_ticketKeys), appFont(14), colours::ink, inner);
        text->setObjectName(QStringLiteral("ticketText"));
        text->setWordWrap(true);
        card->addWidget(text);
        auto *create = new QPushButton(QStringLiteral("Create tasks from ticket numbers"), inner);
        create->setObjectName(QStringLiteral("createFromTicketsButton"));
        setButtonLook(create, ButtonLook::filled);
        // Disabled while a creation runs, so the same keys cannot be sent twice.
        create->setEnabled(!m_creating);
        connect(create, &QPushButton::clicked, this, [this] { spawn(createFromTicketKeys()); });
        card->addWidget(create, 0, Qt::AlignLeft);
        auto *surface = new SurfaceCard(inner, 16, colour(colours::lightAccent), 0);
        surface->setObjectName(QStringLiteral("ticketCard"));
        list->addWidget(surface);
    }
    auto *inner = new QWidget;
    auto *card = new QVBoxLayout(inner);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    card->addWidget(listHeader(
        countText(qsizetype(tasks.size()), QStringLiteral("TASK"), QStringLiteral("TASKS")), QStringLiteral("New task"),
        QStringLiteral("newTaskButton"), [this] { spawn(newTask()); }, inner));
    card->addWidget(listDivider(false, inner));
    if (tasks.empty()) {
        card->addWidget(new EmptyState(Icon::ticket, QStringLiteral("No tasks yet"),
                                       QStringLiteral("Add one here, or from the timer while you track time."), inner));
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i > 0)
            card->addWidget(listDivider(true, inner));
        const Task task = tasks[i];
        // Each callback captures a copy of the task as it was listed, and that copy is what
        // rename, toggleDone and remove act on.
        auto *row = new TaskListRow(
            task, scope.isOwner(), [this, task] { spawn(rename(task)); }, [this, task] { spawn(toggleDone(task)); },
            [this, task] { spawn(remove(task)); }, inner);
        // Held as a QPointer so that rows() can skip rows already deleted by a later rebuild.
        m_rows.emplace_back(row);
        card->addWidget(row);
    }
    auto *surface = new SurfaceCard(inner, 0, Qt::white, 2);
    surface->setObjectName(QStringLiteral("tasksCard"));
    list->addWidget(surface);
}

std::vector<TaskListRow *> TasksScreen::rows() const
{
    std::vector<TaskListRow *> out;
    // Only rows that still exist are returned, in list order.
    for (const QPointer<TaskListRow> &row : m_rows) {
        if (row)
            out.push_back(row);
    }
    return out;
}

QCoro::Task<> TasksScreen::load()
{
    QPointer<TasksScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    const std::int64_t projectId = m_project.id;
    // Clears the previous error so that a successful reload no longer shows it.
    m_error.reset();
    // The busy flag mirrors m_loading. When the load ends, a rebuild is scheduled; an error
    // message is stored for that rebuild to show.
    BusyView shown{[this](bool busy) {
                       m_loading = busy;
                       if (!busy)
                           scheduleRebuild();
                   },
                   [this](const QString &message) { m_error = message; }};
    // The action captures the scope pointer and the project id, not the page, so it reads no page
    // members itself.
    std::function<QCoro::Task<std::optional<std::vector<TicketKey>>>()> action = [scope, projectId] {
        return loadProjectTasks(scope, projectId);
    };
    auto loading = runBusyFor(this, std::move(shown), std::move(action));
    // The outer optional is empty when runBusyFor gives no result. The inner one is empty for a
    // user who does not own the workspace.
    const std::optional<std::optional<std::vector<TicketKey>>> keys = co_await loading;
    // The rebuild asked for above runs later and shows the keys.
    if (self && keys && *keys)
        m_ticketKeys = **keys;
}

QCoro::Task<> TasksScreen::newTask()
{
    QPointer<TasksScreen> self(this);
    auto asking = askName(this, QString(), QStringLiteral("New task"));
    const std::optional<QString> name = co_await asking;
    // No name, or a page or scope that is gone, ends the coroutine without creating anything.
    if (!name || !self || !self->m_scope)
        co_return;
    auto step = showingRefusal(self, self->m_scope->createTask(self->m_project.id, *name));
    co_await step;
}

QCoro::Task<> TasksScreen::rename(Task task)
{
    QPointer<TasksScreen> self(this);
    auto asking = askName(this, task.name, QStringLiteral("Rename task"));
    const std::optional<QString> name = co_await asking;
    // An unchanged name ends here without calling the scope.
    if (!name || *name == task.name || !self || !self->m_scope)
        co_return;
    auto step = showingRefusal(self, self->m_scope->renameTask(task, *name));
    co_await step;
}

QCoro::Task<> TasksScreen::toggleDone(Task task)
{
    QPointer<TasksScreen> self(this);
    if (!m_scope)
        co_return;
    // The new state is the opposite of the row's copy, so it is based on the task as it was
    // listed.
    auto step = showingRefusal(self, m_scope->setTaskDone(task, !task.isDone));
    co_await step;
}

QCoro::Task<> TasksScreen::remove(Task task)
{
    QPointer<TasksScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    if (!scope)
        co_return;
    // A task with no entries needs only a plain confirmation before it is deleted.
    if (task.entryCount == 0) {
        auto asking = confirmDestructive(this, QStringLiteral("Delete task?"),
                                         quotedName(task.name) + QStringLiteral(" will be deleted."),
                                         QStringLiteral("Delete task"));
        const bool confirmed = co_await asking;
        if (!confirmed || !self || !scope)
            co_return;
        auto step = showingRefusal(self, scope->deleteTask(task));
        co_await step;
        co_return;
    }
    std::vector<Task> others;
    // The move targets are the project's cached tasks other than this one. With nothing cached,
    // only "No task" is offered.
    if (const SharedList<Task> cached = scope->tasksFor(m_project.id)) {
        for (const Task &other : *cached) {
            if (other.id != task.id)
                others.push_back(other);
        }
    }
    auto asking = showModalFor<DeleteTaskChoice>(this, new DeleteTaskDialog(task, std::move(others)));
    const std::optional<DeleteTaskChoice> choice = co_await asking;
    if (!choice || !self || !scope)
        co_return;
    // "Mark as done" keeps the task and its entries. The other choice deletes the task with the
    // chosen target, which is empty for "No task".
    if (choice->kind == DeleteTaskChoice::markDone) {
        auto step = showingRefusal(self, scope->setTaskDone(task, true));
        co_await step;
    } else {
        auto step = showingRefusal(self, scope->deleteTask(task, true, choice->target));
        co_await step;
    }
}

QCoro::Task<> TasksScreen::createFromTicketKeys()
{
    QPointer<TasksScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    // m_creating blocks a second run while one is still in flight.
    if (!scope || m_creating)
        co_return;
    // Starting redraws at once so the button shows disabled; the end schedules a rebuild. Failures
    // go to the app-wide message, not to m_error.
    BusyView shown{[this](bool busy) {
                       m_creating = busy;
                       if (busy)
                           rebuild();
                       else
                           scheduleRebuild();
                   },
                   [](const QString &message) { showAppMessage(message); }};
    // Captures the scope pointer and a copy of the project id instead of the page.
    std::function<QCoro::Task<TicketTaskResult>()> action = [scope, projectId = m_project.id] {
        return scope->createTasksFromTicketKeys(projectId);
    };
    auto creating = runBusyFor(this, std::move(shown), std::move(action));
    const std::optional<TicketTaskResult> result = co_await creating;
    // The keys are cleared before the scheduled rebuild runs, so the ticket card disappears. The
    // result is then reported as, for example, "Created 2 tasks and linked 3 entries.".
    if (self && result) {
        m_ticketKeys.clear();
        showAppMessage(ticketResultText(*result));
    }
}

QCoro::Task<> pushTasksPage(QWidget *context, WorkspaceScope *scope, Project project)
{
    Navigator *navigator = Navigator::of(context);
    // Without a Navigator above the context, or without a scope, nothing is pushed and the task
    // ends at once.
    if (!navigator || !scope)
        co_return;
    auto *page = new TasksScreen(*scope, std::move(project));
    navigator->push(page);
    PageClosed closing{page};
    // Finishes only one event-loop turn after the tasks page is destroyed, so whoever awaits
    // pushTasksPage resumes once the page has closed.
    co_await closing;
}

} // namespace corvane
