#pragma once

// The time tracker's list of entries by day.

#include "models/time_entry.h"
#include "screens/tracker/day_groups.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QDate>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvane {

class EntryDayCard;
class EntryRowWidget;
class WorkspaceScope;

// "THIS WEEK" with its total, then one card per day with a row per entry
// offering edit, continue and delete. It follows the scope by key: a change
// makes, changes or removes only the rows whose entry shows something else,
// and a row whose entry got a new id (a local one that synced) stays as built.
// Rows are built a batch at a time, further ones as the list is scrolled into
// view (showMore), within a day too; a day's header totals the whole day.
class TimeEntriesList : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(TimeEntry)>;
    TimeEntriesList(WorkspaceScope &scope, Clock clock, Action onEdit, Action onContinue, QWidget *parent = nullptr);
    ~TimeEntriesList() override;

    // Builds the next batch of rows; false when every entry shows.
    bool showMore();
    int shownRows() const { return m_shownRows; }

    // What the rows ask of their owner.
    void editEntry(const TimeEntry &entry);
    void continueEntry(const TimeEntry &entry);
    void deleteEntry(const TimeEntry &entry);
    bool timingNow(const TimeEntry &entry) const;
    const QIcon &playIcon() const { return m_playIcon; }
    const QIcon &moreIcon() const { return m_moreIcon; }

private:
    // What the rows show besides the entries themselves.
    struct Shown {
        std::shared_ptr<const std::vector<TimeEntry>> entries;
        std::optional<std::int64_t> runningId;
        std::optional<std::int64_t> resumedFromId;
        QDate today;
        // Why the entries are the service's copy (this computer's can't be
        // read); empty when they are this computer's.
        QString serviceCopy;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    Shown shownNow() const;
    // Brings the rows in line with the scope unless they would show the same.
    void scopeChanged();
    void refreshRows();
    // Puts the first `count` entries of m_groups on the screen, day by day,
    // reusing the cards and rows that already show them.
    void showRows(int count);
    void showEmpty();
    // The note above the days that they are the service's copy, and why;
    // none for an empty reason.
    void showServiceCopy(const QString &why);
    QCoro::Task<> confirmDelete(TimeEntry entry);

    QPointer<WorkspaceScope> m_scope;
    Clock m_clock;
    Action m_onEdit;
    Action m_onContinue;
    QIcon m_playIcon;
    QIcon m_moreIcon;
    QVBoxLayout *m_layout;
    // "THIS WEEK" and its total; none while the empty state shows.
    QWidget *m_header = nullptr;
    QLabel *m_weekTotal = nullptr;
    QWidget *m_empty = nullptr;
    // The damage text the empty state says it cannot read the entries for; empty for none.
    QString m_emptyFor;
    QWidget *m_serviceCopy = nullptr;
    QString m_serviceCopyFor;
    // The cards on the screen, newest day first.
    std::vector<EntryDayCard *> m_cards;
    std::optional<Shown> m_shown;
    std::vector<DayGroup> m_groups;
    // The entries of m_groups on the screen, counted from the newest.
    int m_shownRows = 0;
};

} // namespace corvane
