#pragma once

// The "Time tracker" tab: the timer card (or the manual card), the error line
// and the week's entries below.

#include "models/project.h"
#include "models/tag.h"
#include "models/task.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "screens/entry/entry_pickers.h"
#include "utils/clock.h"
#include "widgets/busy_action.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class TimeEntriesList;
class WorkspaceScope;

class TimerScreen : public QWidget {
    Q_OBJECT
public:
    TimerScreen(WorkspaceScope &scope, Clock clock, QWidget *parent = nullptr);
    ~TimerScreen() override;

    bool isManual() const { return m_manual; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<Project> &project() const { return m_project; }
    const std::optional<TaskRef> &task() const { return m_task; }
    const std::vector<std::int64_t> &tagIds() const { return m_tagIds; }
    std::int64_t elapsedSeconds() const { return m_elapsedSeconds; }
    QLineEdit *descriptionField() const { return m_description; }
    TimeEntriesList *entriesList() const { return m_list; }
    // A description edit waits for its pause.
    bool descriptionPending() const { return m_debounce.isActive(); }

    // The manual card's date and times, as its pickers set them.
    void setManualDate(QDate date);
    void setManualStart(QTime time);
    void setManualEnd(QTime time);
    // Seconds from the manual start to the manual end.
    std::int64_t manualSeconds() const;

    void chooseProject(const Project &project);
    void setManual(bool on);

    QCoro::Task<> toggleTimer();
    // While the card's action runs, the entry is continued once that has ended.
    QCoro::Task<> continueEntry(TimeEntry entry);
    QCoro::Task<> addManualEntry();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitPage();
    void scopeChanged();
    void syncRunningFields();
    void syncTicker();
    void tick();
    // Rebuilds the card unless it shows what it would show now.
    void rebuildCardIfChanged();
    void rebuildCard();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    BusyView busyView();
    // Only setError: for the edits of the running entry, which show no busy state.
    BusyView errorView();
    // The awaited parts of the actions, run by runBusy.
    static QCoro::Task<> stopRunning(QPointer<TimerScreen> self, QPointer<WorkspaceScope> scope);
    static QCoro::Task<> startNew(QPointer<WorkspaceScope> scope, std::optional<QString> description,
                                  std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                  std::optional<std::int64_t> taskId);
    static QCoro::Task<> continueIn(QPointer<WorkspaceScope> scope, TimeEntry entry,
                                    std::optional<std::optional<QString>> lastEdit);
    static QCoro::Task<> addEntry(QPointer<TimerScreen> self, QPointer<WorkspaceScope> scope, TimeEntryFields fields);
    void resetManualTimes();
    void descriptionEdited(const QString &text);
    QCoro::Task<> sendDescription(QString text);
    QCoro::Task<> pickTask();
    QCoro::Task<> pickTags();
    // Opens the manual card's date or time picker of the part.
    void pickTimes(EntryTimePart part);
    void openProjectMenu(QWidget *anchor);
    QWidget *actionButton();
    bool actionEnabled() const;
    // Shows the busy state on the action button, the rest of the card as it is.
    void showBusyInPlace();

    // What the card below the description shows.
    // A new id alone (a local one that synced) or an equal list under a new
    // pointer shows the same card.
    struct CardShown {
        bool running = false;
        std::optional<Project> project;
        std::optional<TaskRef> task;
        // The chosen tags the scope knows, as their chips show them.
        std::vector<Tag> tags;
        bool manual = false;
        bool busy = false;
        QDate manualDate;
        QTime manualStart;
        QTime manualEnd;
        QDate today;
        friend bool operator==(const CardShown &, const CardShown &) = default;
    };
    CardShown cardShownNow() const;

    QPointer<WorkspaceScope> m_scope;
    Clock m_now;
    QTimer m_ticker;
    std::optional<std::int64_t> m_tickingEntryId;
    QTimer m_debounce;
    QString m_pendingDescription;
    std::int64_t m_elapsedSeconds = 0;
    std::optional<Project> m_project;
    std::optional<TaskRef> m_task;
    std::vector<std::int64_t> m_tagIds;
    std::optional<std::int64_t> m_shownEntryId;
    // The start of the running entry the fields show: the same entry under the
    // service's id keeps what the user has typed.
    std::optional<Instant> m_shownEntryStart;
    // A tag or task made offline shows the service's id once it has synced:
    // the card's choice follows it, so the card shows what it will send.
    ChoiceFollower m_follower;
    // A row's continue pressed while the card was busy.
    std::optional<TimeEntry> m_queuedContinue;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_manual = false;
    QDate m_manualDate;
    QTime m_manualStart;
    QTime m_manualEnd;

    QScrollArea *m_scroll;
    QWidget *m_column;
    QWidget *m_page;
    QLineEdit *m_description;
    QWidget *m_cardBody;
    QVBoxLayout *m_cardLayout;
    // Everything of the card below the description, rebuilt on each change.
    QWidget *m_cardRest = nullptr;
    // The card control that had the keys while its part was rebuilt inert.
    QString m_cardKeys;
    CardShown m_cardShown;
    // The card's Start, Stop or Add button.
    QPointer<QAbstractButton> m_action;
    QLabel *m_clock = nullptr;
    QWidget *m_errorLine;
    QLabel *m_errorText;
    TimeEntriesList *m_list;
};

} // namespace corvane
