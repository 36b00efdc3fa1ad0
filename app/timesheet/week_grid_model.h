#pragma once

// What the timesheet's week grid shows for one week, decided without
// widgets: one row per project and task (sorted by name), each day cell's
// mode, text and entries, and the totals per row, per day and for the week.

#include "models/project.h"
#include "models/time_entry.h"
#include "timesheet/timesheet_logic.h"
#include "utils/time_types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// An editable cell takes a typed duration; a listing cell (two entries or
// more, or a running one) opens its entries; a completed project's cells
// are read-only.
enum class GridCellMode { editable, listing, readOnly };

struct WeekGridCell {
    GridCellMode mode = GridCellMode::editable;
    // The duration shown: empty under 30 seconds (formatCellDuration).
    QString shown;
    std::vector<TimeEntry> entries;
    // What assistive technology reads: "Website, Tuesday 3 March".
    QString spokenLabel;
};

struct WeekGridRow {
    RowKey key;
    Project project;
    std::array<WeekGridCell, 7> cells;
    std::int64_t seconds = 0;
    QString totalText;
};

struct WeekGridDay {
    WallClock date;
    // "MON" and "3".
    QString name;
    QString number;
    bool today = false;
    std::int64_t seconds = 0;
    QString totalText;
};

struct WeekGridModel {
    // The entries starting in the week.
    std::vector<TimeEntry> weekEntries;
    std::vector<WeekGridRow> rows;
    std::array<WeekGridDay, 7> days;
    std::optional<int> todayColumn;
    std::int64_t weekSeconds = 0;
    QString weekTotalText;
};

// What a grid total shows: "–" for no time, else the duration in hours and minutes.
QString gridTotalText(std::int64_t seconds);

// The entries of the week's entries that fall in one row's cell on `date`.
std::vector<TimeEntry> gridCellEntries(const std::vector<TimeEntry> &weekEntries, const RowKey &row, WallClock date);

// The grid of the week starting at `weekStart`. `entries` are the loaded
// ones with the running timer; `projects` the workspace's (an entry's own
// project stands in for one missing there); `extraRows` rows the user added,
// shown even when empty. A row whose project is unknown is left out.
// Seconds are whole real seconds, so a clock-change day counts what elapsed.
WeekGridModel buildWeekGrid(const std::vector<TimeEntry> &entries, const std::vector<Project> &projects,
                            WallClock weekStart, const std::vector<RowKey> &extraRows, Instant now, WallClock today);

} // namespace corvane
