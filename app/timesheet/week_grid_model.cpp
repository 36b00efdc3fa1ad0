/*
 * Builds the week grid. It keeps only the entries that start within the week, then computes
 * per-day totals, one row per project and task, and a cell for each row and day with its entries,
 * edit mode, shown text and spoken label. Every step after the filter works from grid.weekEntries,
 * so an entry counts on the day it starts even when it runs past midnight. Day, row and week
 * totals add up whole seconds per entry, while a cell's text comes from summed milliseconds.
 */
#include "timesheet/week_grid_model.h"

#include "utils/formats.h"

#include <QHash>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

std::optional<std::int64_t> taskIdOf(const TimeEntry &e)
{
    return e.task ? std::optional(e.task->id) : std::nullopt;
}

// Real elapsed milliseconds of the entries, running ones up to now.
std::int64_t elapsedMs(const std::vector<TimeEntry> &entries, Instant now)
{
    std::int64_t ms = 0;
    for (const TimeEntry &e : entries)
        ms += e.endedAt.value_or(now).ms - e.startedAt.ms;
    return ms;
}

// Each entry is truncated separately, so two 1.6-second entries give 2 seconds, not 3.
std::int64_t wholeSeconds(const std::vector<TimeEntry> &entries, Instant now)
{
    std::int64_t s = 0;
    for (const TimeEntry &e : entries)
        s += elapsedSeconds(e, now);
    return s;
}

// Rows by project name, then task name, ignoring case; "No task" (none) first.
std::vector<WeekGridRow> sortedRows(const std::vector<TimeEntry> &weekEntries, const std::vector<Project> &projects,
                                    const std::vector<RowKey> &extraRows)
{
    // Projects embedded in entries go in first, and the projects list then overrides them. When an
    // embedded project's id is 0, the entry's projectId is used as the key.
    QHash<std::int64_t, Project> byId;
    for (const TimeEntry &e : weekEntries)
        byId.insert(e.project->id ? e.project->id : e.projectId, e.project);
    for (const Project &p : projects)
        byId.insert(p.id, p);

    std::vector<RowKey> keys;
    for (const TimeEntry &e : weekEntries)
        keys.push_back(RowKey::of(e));
    keys.insert(keys.end(), extraRows.begin(), extraRows.end());
    std::vector<WeekGridRow> rows;
    for (const RowKey &k : keys) {
        // Keys whose project is in neither source get no row.
        if (!byId.contains(k.projectId))
            continue;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const WeekGridRow &r) { return r.key == k; });
        if (it == rows.end()) {
            WeekGridRow row;
            row.key = k;
            row.project = byId.value(k.projectId);
            rows.push_back(std::move(row));
        } else if (!it->key.taskName && k.taskName) {
            it->key.taskName = k.taskName;
        }
    }
    // Compared ignoring case; with no task the name is empty, so "No task" sorts first. The sort
    // is stable.
    std::stable_sort(rows.begin(), rows.end(), [](const WeekGridRow &a, const WeekGridRow &b) {
        const QString an = a.project.name.toLower(), bn = b.project.name.toLower();
        if (an != bn)
            return an < bn;
        return a.key.taskName.value_or(QString()).toLower() < b.key.taskName.value_or(QString()).toLower();
    });
    return rows;
}

} // namespace

QString gridTotalText(std::int64_t seconds)
{
    return seconds == 0 ? QStringLiteral("–") : formatDurationHm(seconds);
}

std::vector<TimeEntry> gridCellEntries(const std::vector<TimeEntry> &weekEntries, const RowKey &row, WallClock date)
{
    std::vector<TimeEntry> out;
    for (const TimeEntry &e : weekEntries) {
        // A cell holds the entries of this project and task that start on this date.
        if (e.projectId == row.projectId && taskIdOf(e) == row.taskId && isSameDay(entryStart(e), date))
            out.push_back(e);
    }
    return out;
}

WeekGridModel buildWeekGrid(const std::vector<TimeEntry> &entries, const std::vector<Project> &projects,
                            WallClock weekStart, const std::vector<RowKey> &extraRows, Instant now, WallClock today)
{
    WeekGridModel grid;
    const WallClock weekEnd = addWeeks(weekStart, 1);
    for (const TimeEntry &e : entries) {
        const WallClock s = entryStart(e);
        // The week is half-open: an entry starting at the next Monday's 00:00 is left out.
        if (s >= weekStart && s < weekEnd)
            grid.weekEntries.push_back(e);
    }

    const auto dates = weekDays(weekStart);
    for (int d = 0; d < 7; ++d) {
        WeekGridDay &day = grid.days[std::size_t(d)];
        day.date = dates[std::size_t(d)];
        day.name = formatDatePattern(u"EEE", day.date).toUpper();
        day.number = QString::number(day.date.day());
        day.today = isSameDay(day.date, today);
        // todayColumn is only set when today falls in this week.
        if (day.today)
            grid.todayColumn = d;
        std::vector<TimeEntry> starting;
        for (const TimeEntry &e : grid.weekEntries) {
            if (isSameDay(entryStart(e), day.date))
                starting.push_back(e);
        }
        day.seconds = wholeSeconds(starting, now);
        day.totalText = gridTotalText(day.seconds);
        grid.weekSeconds += day.seconds;
    }
    grid.weekTotalText = gridTotalText(grid.weekSeconds);

    grid.rows = sortedRows(grid.weekEntries, projects, extraRows);
    for (WeekGridRow &row : grid.rows) {
        std::vector<TimeEntry> rowEntries;
        for (int d = 0; d < 7; ++d) {
            WeekGridCell &cell = row.cells[std::size_t(d)];
            cell.entries = gridCellEntries(grid.weekEntries, row.key, dates[std::size_t(d)]);
            rowEntries.insert(rowEntries.end(), cell.entries.begin(), cell.entries.end());
            const bool running =
                std::any_of(cell.entries.begin(), cell.entries.end(), [](const TimeEntry &e) { return !e.endedAt; });
            // A completed project wins over listing. Otherwise two or more entries, or a running
            // one, make the cell list them, and any other cell keeps its default mode.
            if (row.project.isCompleted)
                cell.mode = GridCellMode::readOnly;
            else if (cell.entries.size() >= 2 || running)
                cell.mode = GridCellMode::listing;
            cell.shown = formatCellDuration(std::chrono::milliseconds(elapsedMs(cell.entries, now)));
            cell.spokenLabel = row.project.name + QStringLiteral(", ") +
                               formatDatePattern(u"EEEE d MMMM", dates[std::size_t(d)]);
        }
        // The row total uses exactly the entries gathered for its seven cells.
        row.seconds = wholeSeconds(rowEntries, now);
        row.totalText = gridTotalText(row.seconds);
    }
    return grid;
}

} // namespace corvane
