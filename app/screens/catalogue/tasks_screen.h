#pragma once

// The tasks of one project as a pushed page: add, rename, mark done or
// active, delete (a task with time on it can be marked done instead, or
// deleted after its entries are moved), and for owners the ticket card that
// creates tasks from ticket numbers found in entry descriptions.

#include "models/project.h"
#include "models/task.h"
#include "models/ticket_key.h"
#include "screens/scope_page.h"
#include "widgets/modal_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class WorkspaceScope;

// The ticket card's question for the keys found.
QString ticketCardText(const std::vector<TicketKey> &keys);
// The message after creating tasks from ticket numbers.
QString ticketResultText(const TicketTaskResult &result);
// The move dialog's message for a task with entries.
QString deleteTaskMessage(const Task &task);

class TaskListRow : public QWidget {
    Q_OBJECT
public:
    TaskListRow(Task task, bool isOwner, std::function<void()> onRename, std::function<void()> onToggleDone,
                std::function<void()> onDelete, QWidget *parent = nullptr);
    const Task &task() const { return m_task; }
    QToolButton *actionsButton() const { return m_more; }

private:
    void fillMenu(QMenu *menu);

    Task m_task;
    bool m_isOwner;
    std::function<void()> m_onRename;
    std::function<void()> m_onToggleDone;
    std::function<void()> m_onDelete;
    QToolButton *m_more = nullptr;
};

// The answer of the move dialog: mark the task done, or move its entries
// (to the target, none for no task) and delete it.
struct DeleteTaskChoice {
    enum Kind { markDone, moveAndDelete };
    Kind kind = markDone;
    std::optional<Task> target;
};

class DeleteTaskDialog : public ModalDialogFor<DeleteTaskChoice> {
    Q_OBJECT
public:
    DeleteTaskDialog(Task task, std::vector<Task> others, QWidget *parent = nullptr);
    QComboBox *targetBox() const { return m_target; }
    // -1 for "No task".
    std::int64_t selectedId() const { return m_selectedId; }

private:
    std::vector<Task> m_others;
    std::int64_t m_selectedId = -1;
    QComboBox *m_target = nullptr;
};

// A one-field dialog for a task's name; finishes with the trimmed name.
class NameDialog : public ModalDialogFor<QString> {
    Q_OBJECT
public:
    NameDialog(const QString &title, const QString &initial, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    // Finishes with the trimmed text unless it is empty.
    void save();

private:
    QLineEdit *m_field;
};

// The name entered in a NameDialog, or none.
QCoro::Task<std::optional<QString>> askName(QWidget *context, QString initial, QString title);

class TasksScreen : public ScopePage {
    Q_OBJECT
public:
    TasksScreen(WorkspaceScope &scope, Project project, QWidget *parent = nullptr);

    const Project &project() const { return m_project; }
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    const std::optional<QString> &error() const { return m_error; }
    const std::vector<TicketKey> &ticketKeys() const { return m_ticketKeys; }
    std::vector<TaskListRow *> rows() const;

    QCoro::Task<> newTask();
    QCoro::Task<> rename(Task task);
    QCoro::Task<> toggleDone(Task task);
    QCoro::Task<> remove(Task task);
    QCoro::Task<> createFromTicketKeys();

protected:
    void rebuild() override;

private:
    QCoro::Task<> load();

    Project m_project;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::vector<TicketKey> m_ticketKeys;
    bool m_creating = false;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    std::vector<QPointer<TaskListRow>> m_rows;
};

// Pushes the tasks page of the project on the navigator above the context
// and completes when that page is closed.
QCoro::Task<> pushTasksPage(QWidget *context, WorkspaceScope *scope, Project project);

} // namespace corvane
