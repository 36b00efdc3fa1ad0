#pragma once

// What one frame of the week calendar shows and how it is measured: the days,
// the entries, the drag under way, and the blocks as laid out.

#include "desktop/desktop_settings.h"
#include "timesheet/calendar_logic.h"
#include "timesheet/timesheet_logic.h"

#include <QPointF>
#include <QRectF>

#include <variant>
#include <vector>

namespace corvane {

inline constexpr double kHourHeight = 48;
inline constexpr int kHourAxisWidth = 52;
inline constexpr int kWeekViewMinWidth = 900;
inline constexpr double kDayHeight = 24 * kHourHeight;

// The height on the day columns of a minute of the day.
inline double yOf(double minute)
{
    return minute / 60 * kHourHeight;
}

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
    // Read in user time (as the zone is then) for today's column and the now line.
    Instant now;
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

// The new times of the dragged entry (the drag's own arithmetic).
EntryTimes draggedTimes(const CalendarScene &scene, const CalendarMoving &moving);

} // namespace corvane
