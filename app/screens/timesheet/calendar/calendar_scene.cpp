/*
 * Turns a move or resize drag into an entry's new user times. The vertical offset becomes minutes
 * at kHourHeight per hour; the horizontal offset becomes whole days only when more than one day is
 * shown.
 */
#include "screens/timesheet/calendar/calendar_scene.h"

#include "utils/user_time.h"

#include <cmath>

namespace corvane {

EntryTimes draggedTimes(const CalendarScene &scene, const CalendarMoving &moving)
{
    const double minutes = moving.dy() / kHourHeight * 60;
    const WallClock start = entryStart(moving.entry);
    const WallClock end = entryEnd(moving.entry, scene.now);
    if (moving.resize)
        return EntryTimes{start, dragResizeEnd(end, start, minutes)};
    const int days = scene.days.size() > 1 ? int(std::lround(moving.dx() / scene.columnWidth())) : 0;
    return dragMove(days, end, start, minutes);
}

} // namespace corvane
