#pragma once

// The timesheet's week view: one row per project and task, seven day cells
// that take typed durations, and totals per row, per day and for the week.

#include "models/project.h"
#include "offline/record_kind.h"
#include "screens/timesheet/timesheet_editors.h"
#include "timesheet/timesheet_logic.h"
#include "timesheet/week_grid_model.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QLineEdit;
class QScrollArea;

namespace corvane {

class WorkspaceScope;
class WeekGrid;

// One day cell. Its identity is its row key and day, so it keeps the text
// being typed and its busy flag while rows are re-sorted, and while its row's
// ids become the ones the records show now.
class GridCell : public QFrame {
    Q_OBJECT
public:
    using Mode = GridCellMode;

    GridCell(WeekGrid &grid, RowKey row, int day, QWidget *parent);

    const RowKey &row() const { return m_row; }
    void setRow(RowKey row);
    int day() const { return m_day; }
    Mode mode() const { return m_mode; }
    // The value shown from the data.
    const QString &shown() const { return m_shown; }
    // The text in the field (the shown value outside an editable cell).
    QString text() const;
    bool busy() const { return m_busy; }
    QLineEdit *field() const { return m_edit; }

    void setContent(Mode mode, QString shown, int entryCount, const QString &spokenLabel, bool today);
    void focusCell();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void commit();
    QCoro::Task<> runCommit(QString text);
    void showShown(bool select);

    // The grid the cell sits in, which deletes its cells with itself.
    WeekGrid &m_grid;
    RowKey m_row;
    int m_day;
    Mode m_mode = Mode::editable;
    QString m_shown;
    bool m_busy = false;
    bool m_today = false;
    QLineEdit *m_edit;
};

class WeekGrid : public QWidget {
    Q_OBJECT
public:
    using Row = WeekGridRow;

    WeekGrid(WorkspaceScope &scope, Clock clock, TimesheetEditors editors, QWidget *parent = nullptr);
    ~WeekGrid() override;

    void setWeek(WallClock weekStart, std::vector<RowKey> extraRows);
    void setOnAddRow(std::function<void(RowKey)> f) { m_onAddRow = std::move(f); }
    void setOnCopyLastWeek(std::function<void()> f) { m_onCopyLastWeek = std::move(f); }

    // Reads the scope afresh and redraws.
    void refresh();

    const std::vector<Row> &rows() const { return m_model.rows; }
    std::optional<int> todayColumn() const { return m_model.todayColumn; }
    GridCell *cell(int row, int day) const;
    // "–" for nothing, else the duration.
    QString rowTotalText(int row) const;
    QString dayTotalText(int day) const;
    QString weekTotalText() const;

    static int nameColumnWidth(int width);
    static double dayColumnWidth(int width);

    // Called by the cells.
    bool closing() const { return m_closing; }
    QCoro::Task<bool> commitCell(RowKey row, int day, QString text);
    void openList(const RowKey &row, int day);
    // Scrolls the cell that took the keys fully into view, sideways and down.
    void showCell(GridCell &cell);
    // False when there is no cell there.
    bool moveFrom(const GridCell &cell, int rows, int days);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Table;
    QCoro::Task<> addRow();
    std::vector<TimeEntry> cellEntries(const RowKey &row, int day) const;
    void relayout();
    // Tab's order: the cells row by row, then Add row and Copy.
    void orderForTab();
    // Gives each kept cell its row's current ids; of two cells that come to
    // name one row and day, the one holding the focus stays.
    void followCurrentIds();
    // Asks the sync feed for the current ids of the keys' local ids and
    // refreshes when one has changed or is gone.
    void askCurrentIds(const std::vector<RowKey> &keys);
    QCoro::Task<> learnCurrentIds(std::vector<std::pair<RecordKind, std::int64_t>> ids);
    // What a refresh reads from the scope (and the minute, while a timer runs).
    struct ScopeShown {
        std::shared_ptr<const std::vector<TimeEntry>> entries;
        std::shared_ptr<const std::vector<Project>> projects;
        std::optional<TimeEntry> running;
        QDate today;
        std::int64_t runningMinute = 0;
        friend bool operator==(const ScopeShown &, const ScopeShown &) = default;
    };
    ScopeShown scopeShownNow() const;
    // Refreshes unless the scope's change leaves what the grid shows as it is.
    void scopeChanged();

    QPointer<WorkspaceScope> m_scope;
    Clock m_clock;
    TimesheetEditors m_editors;
    bool m_closing = false;
    WallClock m_weekStart;
    std::vector<RowKey> m_extraRows;
    std::function<void(RowKey)> m_onAddRow;
    std::function<void()> m_onCopyLastWeek;

    WeekGridModel m_model;
    std::optional<ScopeShown> m_scopeShown;
    // Local ids (made offline) and the ids they show now, read into every
    // row key, entry and project the grid shows.
    CurrentIds m_currentIds;
    // Local ids asked about, and those the store no longer knows.
    std::set<std::int64_t> m_asking;
    std::set<std::int64_t> m_unknownIds;

    QScrollArea *m_scroll;
    Table *m_table;
    QLabel *m_empty;
    QPushButton *m_addRow;
    QPushButton *m_copyRows;
    QHash<QString, GridCell *> m_cells;
    std::vector<std::vector<GridCell *>> m_grid;
};

} // namespace corvane
