#pragma once

// The timesheet's calendar view: the week's days (or the selected day when
// narrow) on a 24-hour scale of 48 pixels an hour, with the entries as blocks
// in lanes, the untracked stretches of working days and the now line. Blocks
// are moved and resized by dragging; empty space is dragged or tapped to
// create an entry.

#include "screens/timesheet/timesheet_roads.h"
#include "timesheet/calendar_logic.h"
#include "timesheet/timesheet_logic.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QPainter;

namespace corvane {

class WorkspaceScope;

inline constexpr double kHourHeight = 48;
inline constexpr int kHourAxisWidth = 52;
inline constexpr int kWeekViewMinWidth = 900;

// A block being moved or resized: the pointer's window positions at the press and now.
struct CalendarMoving {
    TimeEntry entry;
    bool resize = false;
    QPointF origin;
    QPointF current;
    bool dragged = false;
    double dx() const { return current.x() - origin.x(); }
    double dy() const { return current.y() - origin.y(); }
};
// A new range being drawn on a day: the press's minute and the pointer's.
struct CalendarCreating {
    WallClock day;
    double anchor = 0;
    double current = 0;
    bool dragged = false;
};
using CalendarDrag = std::variant<std::monostate, CalendarMoving, CalendarCreating>;

// Everything one frame of the day columns draws.
struct CalendarScene {
    std::vector<WallClock> days;
    std::vector<TimeEntry> entries;
    Instant now;
    // The computer's local time: today's column and the now line.
    WallClock localNow;
    DesktopSettings settings;
    double width = 0;
    CalendarDrag drag;

    double columnWidth() const { return (width - kHourAxisWidth) / double(days.empty() ? 1 : days.size()); }
};

// One block as drawn.
struct CalendarBlock {
    TimeEntry entry;
    int dayIndex = 0;
    int start = 0;
    int end = 0;
    QRectF rect;
    // The block on the day that holds the entry's end: the only one resized.
    bool holdsEnd = false;
    bool dragged = false;
};

std::vector<CalendarBlock> layoutCalendarBlocks(const CalendarScene &scene);
// The new times of the dragged entry (the drag's own arithmetic).
EntryTimes draggedTimes(const CalendarScene &scene, const CalendarMoving &moving);

// The device pixels a painter's fill of `units` covers at the pixel ratio,
// worked out as the raster engine does: the rectangle scaled, its edges
// rounded. The kept picture writes its opaque fills there directly.
QRect devicePixelRect(const QRectF &units, qreal ratio);

// The lines of text written on blocks, cut to their width and shaped once:
// most of them are written again when the entries change.
class BlockLines {
public:
    QStaticText &line(const QString &text, const QFontMetricsF &metrics, const QFont &font, double width);
    // The text's width uncut.
    double width(const QString &text, const QFontMetricsF &metrics, const QFont &font);
    // A text on two lines: the words that fit the width, then the rest.
    const std::pair<QString, QString> &split(const QString &text, const QFontMetricsF &metrics, const QFont &font,
                                             double width);

private:
    QString fontKey(const QFont &font);

    std::vector<QFont> m_fonts;
    QHash<QString, QStaticText> m_lines;
    QHash<QString, double> m_widths;
    QHash<QString, std::pair<QString, QString>> m_splits;
};

// The hour axis and the day columns (1152 pixels high) of a scene as painted,
// kept between repaints. The layout and a picture of everything but the drag
// are made again only when the scene, the time zone, the pixel ratio, the
// clock form (12 or 24 hours) or the style changes; a drag paints its own
// blocks over the kept picture.
class CalendarFrame {
public:
    // Entries, days, clock reading, settings or width changed: all is laid out again.
    void setScene(CalendarScene scene);
    // Only the drag changed.
    void setDrag(CalendarDrag drag);
    // The style changed: the picture is painted again at the next paint.
    void dropPicture()
    {
        m_pictureCurrent = false;
        m_axisCurrent = false;
    }

    const CalendarScene &scene() const { return m_scene; }
    // Every block as drawn, the dragged ones where the drag has them.
    const std::vector<CalendarBlock> &blocks();
    void paint(QPainter &painter, const QRectF &exposed);

private:
    void layOut();
    void placeDrag();
    void paintPicture(qreal ratio);
    void paintHourAxis(qreal ratio, QSize size, const QFont &font);

    CalendarScene m_scene;
    QByteArray m_zone;
    bool m_laidOut = false;
    std::vector<std::vector<MinuteRange>> m_gaps;
    // The blocks where their entries stand, then the dragged entry's blocks
    // where the drag has them, and both together (made when asked).
    std::vector<CalendarBlock> m_still;
    std::vector<CalendarBlock> m_dragged;
    std::vector<CalendarBlock> m_all;
    bool m_placed = false;
    bool m_allMade = false;
    // The dragged entry, which the picture leaves out.
    std::optional<std::int64_t> m_lifted;
    QImage m_picture;
    bool m_pictureCurrent = false;
    std::optional<std::int64_t> m_pictureLifted;
    // The hour axis's clock form.
    bool m_pictureHours24 = true;
    // The hour axis as painted (it changes with neither the entries nor the
    // days), for its pixel ratio and height, font and clock form.
    QImage m_axis;
    bool m_axisCurrent = false;
    QFont m_axisFont;
    bool m_axisHours24 = true;
    BlockLines m_blockLines;
};

class WeekCalendar : public QWidget {
    Q_OBJECT
public:
    WeekCalendar(WorkspaceScope &scope, Clock clock, TimesheetRoads roads, QWidget *parent = nullptr);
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

    void rebuildHeader();
    void setDrag(CalendarDrag drag);
    void press(QPointF local, QPointF window);
    void moveTo(QPointF local, QPointF window);
    void release(QPointF local, QPointF window);
    void cancelDrag();
    bool readOnly(const TimeEntry &entry) const;
    void edit(const TimeEntry &entry);
    void create(WallClock day, MinuteRange range);
    QCoro::Task<> save(TimeEntry entry, WallClock start, WallClock end);

    QPointer<WorkspaceScope> m_scope;
    Clock m_clock;
    TimesheetRoads m_roads;
    WallClock m_weekStart;
    WallClock m_day;
    DesktopSettings m_settings;
    std::function<void(WallClock)> m_onDay;
    CalendarDrag m_drag;
    CalendarFrame m_frame;
    std::optional<TimeEntry> m_tapOnly;
    bool m_scrolledOnce = false;
    bool m_lastShowsWeek = true;

    QWidget *m_header;
    QHBoxLayout *m_headerLayout;
    QScrollArea *m_scroll;
    Canvas *m_canvas = nullptr;
    QTimer m_tick;
};

} // namespace corvane
