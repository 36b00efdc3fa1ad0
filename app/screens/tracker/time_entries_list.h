#pragma once

// The time tracker's list of entries by day and the dialog that creates or
// edits one time entry.

#include "models/task.h"
#include "models/time_entry.h"
#include "utils/time_types.h"
#include "widgets/modal_host.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class PickerField;
class Spinner;
class WorkspaceScope;

// Entries of one day (user time), newest start first; they point into the
// list given to groupByDay.
struct DayGroup {
    WallClock day;
    std::vector<const TimeEntry *> entries;
    // Running entries count 0.
    std::int64_t totalSeconds() const;
};

// The entries grouped by their start's day in user time, newest day first.
std::vector<DayGroup> groupByDay(const std::vector<TimeEntry> &entries);
// Seconds of the entries starting this user-time week or later.
std::int64_t thisWeekSeconds(const std::vector<TimeEntry> &entries);

// "THIS WEEK" with its total, then one card per day with a row per entry
// offering edit, continue and delete. It follows the scope: each change
// regroups its entries. Rows are built a batch at a time, further ones as the
// list is scrolled into view (showMore); whole days are never split.
class TimeEntriesList : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(TimeEntry)>;
    TimeEntriesList(WorkspaceScope &scope, Action onEdit, Action onContinue, QWidget *parent = nullptr);

    // Builds the next batch of rows; false when every entry shows.
    bool showMore();
    int shownRows() const { return m_shownRows; }

private:
    // What the rows show besides the entries themselves.
    struct Shown {
        std::shared_ptr<const std::vector<TimeEntry>> entries;
        std::optional<std::int64_t> runningId;
        std::optional<std::int64_t> resumedFromId;
        QDate today;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    Shown shownNow() const;
    // Rebuilds unless the rows would show the same.
    void scopeChanged();
    void rebuild();
    void build();
    QWidget *dayCard(const DayGroup &group);
    QWidget *entryRow(const TimeEntry &entry, QWidget *parent);
    QCoro::Task<> confirmDelete(TimeEntry entry);

    QPointer<WorkspaceScope> m_scope;
    Action m_onEdit;
    Action m_onContinue;
    QVBoxLayout *m_layout;
    // The rows of the last rebuild.
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    std::optional<Shown> m_shown;
    std::vector<DayGroup> m_groups;
    // The first day not built yet.
    std::size_t m_nextGroup = 0;
    int m_shownRows = 0;
};

struct BusyView;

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

    TimeEntryFormDialog(WorkspaceScope &scope, Options options);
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
    QCoro::Task<> pickDate();
    QCoro::Task<> pickTime(bool start);
    QCoro::Task<> pickTask();
    QCoro::Task<> pickTags();
    void openProjectMenu();
    WallClock startWall() const;
    WallClock endWall() const;

    QPointer<WorkspaceScope> m_scope;
    Options m_options;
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
QCoro::Task<> showTimeEntryForm(QWidget *context, WorkspaceScope &scope, TimeEntryFormDialog::Options options);
// Edits the entry in the dialog; completes when it closes.
QCoro::Task<> openTimeEntryForm(QWidget *context, WorkspaceScope &scope, TimeEntry entry);

} // namespace corvane
