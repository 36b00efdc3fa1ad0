/*
 * Declares the Timesheet tab widget, which shows one week through either a WeekGrid or a
 * WeekCalendar held in a stacked layout under a header card with the week label, navigation and
 * view switch. The screen keeps the shown week's start, the selected day, the view and the rows
 * added for each week, and hands them to the views. goToWeek, setDay, setView and addRow change
 * that state, and the private load, redraw and placeHeader bring the widgets in line with it.
 */
#pragma once

// The "Timesheet" tab: one week as the grid or the calendar, with the week
// navigation, the view switch (remembered) and the rows added per week.

#include "screens/timesheet/timesheet_editors.h"
#include "timesheet/timesheet_logic.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvane {

class DesktopSettingsStore;
class ElidedLabel;
class Preferences;
class WeekCalendar;
class WeekGrid;
class WorkspaceScope;

enum class TimesheetView { week, calendar };

class TimesheetScreen : public QWidget {
    Q_OBJECT
public:
    // Preferences key under which the chosen view is remembered.
    static inline const QString viewPreference = QStringLiteral("timesheet.view");

    // `settings` null: the calendar uses the default desktop settings.
    TimesheetScreen(WorkspaceScope &scope, std::shared_ptr<Preferences> preferences, Clock clock,
                    TimesheetEditors editors, const DesktopSettingsStore *settings = nullptr,
                    QWidget *parent = nullptr);
    ~TimesheetScreen() override;

    WallClock weekStart() const { return m_weekStart; }
    WallClock day() const { return m_day; }
    TimesheetView view() const { return m_view; }
    bool loading() const { return m_loads > 0; }
    std::vector<RowKey> extraRows(WallClock weekStart) const;

    void setView(TimesheetView view);
    void goToWeek(WallClock weekStart, std::optional<WallClock> day = std::nullopt);
    void setDay(WallClock day);
    void addRow(RowKey key);
    QCoro::Task<> copyLastWeek();

    WeekGrid *grid() const { return m_grid; }
    WeekCalendar *calendar() const { return m_calendar; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> restoreView();
    QCoro::Task<> load();
    void redraw();
    void placeHeader();

    QPointer<WorkspaceScope> m_scope;
    std::shared_ptr<Preferences> m_preferences;
    Clock m_clock;
    TimesheetEditors m_editors;
    const DesktopSettingsStore *m_settings;
    WallClock m_weekStart;
    WallClock m_day;
    TimesheetView m_view = TimesheetView::week;
    // Count of loads in flight: loading() is true while any one runs, so overlapping loads are
    // counted rather than flagged.
    int m_loads = 0;
    std::optional<QString> m_error;
    // Rows the user added, kept apart for each week under an integer key; extraRows(weekStart)
    // reads the list for one week.
    QHash<std::int64_t, std::vector<RowKey>> m_extraRows;

    QWidget *m_headerCard;
    QGridLayout *m_headerLayout;
    QWidget *m_navigation;
    QWidget *m_switch;
    ElidedLabel *m_weekLabel;
    QPushButton *m_thisWeek;
    QAbstractButton *m_weekSegment;
    QAbstractButton *m_calendarSegment;
    QWidget *m_progress;
    QLabel *m_errorLabel;
    QStackedLayout *m_stack;
    WeekGrid *m_grid = nullptr;
    WeekCalendar *m_calendar = nullptr;
};

} // namespace corvane
