#pragma once

// The dialog that creates or edits one time entry.

#include "models/project.h"
#include "models/task.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "screens/entry/entry_pickers.h"
#include "utils/clock.h"
#include "utils/time_types.h"
#include "widgets/modal_host.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QTime>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

struct BusyView;
class PickerField;
class Spinner;
class WorkspaceScope;

// Creates or edits one time entry, saving through the overlap prompt.
class TimeEntryFormDialog : public ModalDialog {
    Q_OBJECT
public:
    // The entry to edit (none for a new one), and for a new one the start,
    // end (user time), project and task offered.
    struct Options {
        std::optional<TimeEntry> entry;
        std::optional<WallClock> initialStart;
        std::optional<WallClock> initialEnd;
        std::optional<std::int64_t> initialProjectId;
        std::optional<TaskRef> initialTask;
    };

    TimeEntryFormDialog(WorkspaceScope &scope, Clock clock, Options options);
    ~TimeEntryFormDialog() override;

    // What a save sends now: start and end instants.
    Instant startedAt() const;
    Instant endedAt() const;
    std::int64_t durationSeconds() const { return startedAt().secsTo(endedAt()); }
    QDate date() const { return m_date; }
    QTime startTime() const { return m_start; }
    QTime endTime() const { return m_end; }
    const std::optional<Project> &project() const { return m_project; }
    const std::optional<TaskRef> &task() const { return m_task; }
    const std::vector<std::int64_t> &tagIds() const { return m_tagIds; }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const { return m_busy; }

    // Changes as the pickers do (a typed value replaces the one held).
    void setDate(QDate date);
    void setStartTime(QTime time);
    void setEndTime(QTime time);
    void chooseProject(const Project &project);

    // "Save": validates, then saves through the overlap prompt.
    QCoro::Task<> submit();
    // "Delete": asks, then deletes.
    QCoro::Task<> remove();

private:
    void refreshFields();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // setBusy and setError, for runBusy.
    BusyView busyView();
    // Opens the date or time picker of the part.
    void pickTimes(EntryTimePart part);
    QCoro::Task<> pickTask();
    QCoro::Task<> pickTags();
    void openProjectMenu();
    WallClock startWall() const;
    WallClock endWall() const;
    // The edited entry's id as the scope lists it now: one made here may have
    // synced, and taken the service's id, while the form was open. None for
    // a new entry.
    QCoro::Task<std::optional<std::int64_t>> followEntryId();
    // The awaited parts of Save and Delete, run by runBusy: each first
    // follows the entry's id, so that it acts on the entry as listed now.
    static QCoro::Task<bool> saveChecked(QPointer<TimeEntryFormDialog> self, TimeEntryFields fields);
    static QCoro::Task<> removeListed(QPointer<TimeEntryFormDialog> self);

    QPointer<WorkspaceScope> m_scope;
    Clock m_clock;
    Options m_options;
    // The edited entry's id, followed as it syncs.
    std::optional<std::int64_t> m_entryId;
    QDate m_date;
    QTime m_start;
    QTime m_end;
    // The edited entry's own instants, kept until the user types a date or
    // time that replaces them, so an untouched save sends them unchanged.
    std::optional<Instant> m_keptStart;
    std::optional<Instant> m_keptEnd;
    std::optional<Project> m_project;
    std::optional<TaskRef> m_task;
    std::vector<std::int64_t> m_tagIds;
    // A tag or task made offline shows the service's id once it has synced:
    // the form's choice follows it, as the timer card's does.
    ChoiceFollower m_follower;
    bool m_busy = false;
    std::optional<QString> m_error;

    QPlainTextEdit *m_description;
    PickerField *m_dateField = nullptr;
    PickerField *m_startField = nullptr;
    PickerField *m_endField = nullptr;
    QLabel *m_duration;
    PickerField *m_projectField = nullptr;
    PickerField *m_taskField = nullptr;
    PickerField *m_tagsField = nullptr;
    QVBoxLayout *m_fieldsLayout;
    QLabel *m_errorLabel;
    QPushButton *m_save;
    QPushButton *m_delete = nullptr;
    Spinner *m_spinner;
};

// Shows the dialog as a modal and completes when it closes.
QCoro::Task<> showTimeEntryForm(QWidget *context, WorkspaceScope &scope, Clock clock,
                                TimeEntryFormDialog::Options options);
// Edits the entry in the dialog; completes when it closes.
QCoro::Task<> openTimeEntryForm(QWidget *context, WorkspaceScope &scope, Clock clock, TimeEntry entry);

} // namespace corvane
