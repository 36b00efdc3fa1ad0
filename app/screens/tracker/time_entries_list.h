#pragma once

// The time tracker's list of entries by day.

#include "models/time_entry.h"
#include "screens/tracker/day_groups.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace corvane {

class WorkspaceScope;

// "THIS WEEK" with its total, then one card per day with a row per entry
// offering edit, continue and delete. It follows the scope: each change
// regroups its entries. Rows are built a batch at a time, further ones as the
// list is scrolled into view (showMore); whole days are never split.
class TimeEntriesList : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(TimeEntry)>;
    TimeEntriesList(WorkspaceScope &scope, Clock clock, Action onEdit, Action onContinue, QWidget *parent = nullptr);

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
    Clock m_clock;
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

} // namespace corvane
