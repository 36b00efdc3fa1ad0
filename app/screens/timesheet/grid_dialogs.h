#pragma once

// The week grid's dialogs: the entries of one cell, and the choice of a new row.

#include "screens/timesheet/timesheet_editors.h"
#include "timesheet/timesheet_logic.h"
#include "widgets/modal_host.h"

#include <QPointer>

#include <optional>

class QComboBox;
class QVBoxLayout;
class QPushButton;

namespace corvane {

class PickerChip;
class WorkspaceScope;

// Lists one row's entries on one day, with edit, delete and add; redrawn on
// every change of the scope, so it stays open when its last entry goes.
class CellEntriesDialog : public ModalDialog {
    Q_OBJECT
public:
    CellEntriesDialog(WorkspaceScope &scope, RowKey row, WallClock day, Clock clock, TimesheetEditors editors,
                      QWidget *parent = nullptr);

    // The row's entries that start on the day, earliest first.
    std::vector<TimeEntry> entries() const;
    bool editable() const;

private:
    void rebuild();
    QCoro::Task<> removeEntry(TimeEntry entry);
    QCoro::Task<> addEntry();

    QPointer<WorkspaceScope> m_scope;
    RowKey m_row;
    WallClock m_day;
    Clock m_clock;
    TimesheetEditors m_editors;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_done = nullptr;
};

// Opens the cell-entries dialog and completes when it closes.
QCoro::Task<> showCellEntries(QWidget *context, WorkspaceScope *scope, RowKey row, WallClock day, Clock clock,
                              TimesheetEditors editors);

// Picks a project and an optional task for a new grid row.
class AddRowDialog : public ModalDialogFor<RowKey> {
    Q_OBJECT
public:
    explicit AddRowDialog(WorkspaceScope &scope, QWidget *parent = nullptr);

    const std::optional<Project> &project() const { return m_project; }
    const std::optional<TaskRef> &task() const { return m_task; }
    void chooseProject(std::optional<std::int64_t> projectId);

private:
    void refresh();
    QCoro::Task<> pickTask();

    QPointer<WorkspaceScope> m_scope;
    std::optional<Project> m_project;
    std::optional<TaskRef> m_task;
    QComboBox *m_projects = nullptr;
    QWidget *m_chipSlot = nullptr;
    PickerChip *m_chip = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_addButton = nullptr;
};

// The chosen row, or none when dismissed.
QCoro::Task<std::optional<RowKey>> showAddRow(QWidget *context, WorkspaceScope *scope);

} // namespace corvane
