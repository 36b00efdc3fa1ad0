#pragma once

// The timesheet's calendar view: the week's days (or the selected day when
// narrow) on a 24-hour scale of 48 pixels an hour, with the entries as blocks
// in lanes, the untracked stretches of working days and the now line. Blocks
// are moved and resized by dragging; empty space is dragged or tapped to
// create an entry. From the keyboard the canvas is one Tab stop: the arrows
// walk its blocks and Enter or Space opens the ringed one (or, with no block
// on the canvas, creates an entry where the view stands).

#include "screens/timesheet/calendar/calendar_frame.h"
#include "screens/timesheet/timesheet_editors.h"
#include "timesheet/calendar_logic.h"
#include "timesheet/timesheet_logic.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QKeyEvent;
class QPainter;
class QScrollArea;

namespace corvane {

class WorkspaceScope;

class WeekCalendar : public QWidget {
    Q_OBJECT
public:
    WeekCalendar(WorkspaceScope &scope, Clock clock, TimesheetEditors editors, QWidget *parent = nullptr);
    ~WeekCalendar() override;

    void setWeek(WallClock weekStart, WallClock day);
    void setSettings(DesktopSettings settings);
    void setOnDay(std::function<void(WallClock)> f) { m_onDay = std::move(f); }

    bool showsWeek() const { return width() >= kWeekViewMinWidth; }
    CalendarScene scene() const;
    QWidget *canvas() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The pixel of the canvas at the day's column and minute (rounded down).
    QPoint canvasPoint(int dayIndex, double minute, double xFraction = 0.5) const;
    // The day's tracked time as its header shows it.
    QString dayTotalText(int dayIndex) const;

    // Reads the scope afresh and redraws.
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Canvas;
    friend class Canvas;

    void rebuildHeader(const CalendarScene &s);
    // Refreshes unless the scope's change leaves what the calendar shows as it is.
    void scopeChanged();
    void setDrag(CalendarDrag drag);
    void press(QPointF local, QPointF window);
    void moveTo(QPointF local, QPointF window);
    void release(QPointF local, QPointF window);
    void cancelDrag();
    bool keyPress(const QKeyEvent &event);
    // The block the keys act on: the one they last chose, else the first in
    // view. Null with no block on the canvas.
    const CalendarBlock *keyBlock();
    // Makes the block the keys' one and scrolls it into view.
    void chooseKeyBlock(const CalendarBlock &block);
    void paintKeyRing(QPainter &painter);
    QRect visibleCanvas() const;
    bool readOnly(const TimeEntry &entry) const;
    void edit(const TimeEntry &entry);
    void create(WallClock day, MinuteRange range);
    QCoro::Task<> save(TimeEntry entry, WallClock start, WallClock end);

    QPointer<WorkspaceScope> m_scope;
    Clock m_clock;
    TimesheetEditors m_editors;
    WallClock m_weekStart;
    WallClock m_day;
    DesktopSettings m_settings;
    std::function<void(WallClock)> m_onDay;
    CalendarDrag m_drag;
    CalendarFrame m_frame;
    std::optional<TimeEntry> m_tapOnly;
    // The keys' block: its entry and its day's column.
    std::optional<std::pair<std::int64_t, int>> m_keyBlock;
    // The entry of the keys' block as it was chosen: one made here is found
    // again under the service's id once it has synced.
    std::optional<TimeEntry> m_keyEntry;
    bool m_scrolledOnce = false;
    bool m_lastShowsWeek = true;

    QWidget *m_header;
    QHBoxLayout *m_headerLayout;
    QWidget *m_previousDay;
    QWidget *m_days;
    QHBoxLayout *m_daysLayout;
    QWidget *m_nextDay;
    QScrollArea *m_scroll;
    Canvas *m_canvas = nullptr;
    QTimer m_tick;
    // What the last refresh read from the scope.
    std::shared_ptr<const std::vector<TimeEntry>> m_shownEntries;
    std::shared_ptr<const std::vector<Project>> m_shownProjects;
    std::optional<TimeEntry> m_shownRunning;
};

} // namespace corvane
