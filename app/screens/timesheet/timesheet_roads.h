#pragma once

// What the timesheet's views share: the roads to the entry form and to the
// overlap-checked save, which the tab hands down (tests replace them), today
// in user time, and the entries every view reads.

#include "desktop/desktop_settings.h"
#include "models/task.h"
#include "models/time_entry.h"
#include "models/time_entry_fields.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "timesheet/timesheet_logic.h"
#include "utils/clock.h"
#include "utils/time_types.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace corvane {

class WorkspaceScope;

// The entry form: an existing entry to edit, or a new one with its initial values.
using EntryFormRequest = TimeEntryFormDialog::Options;
EntryFormRequest editRequest(TimeEntry entry);

using SaveWithOverlapCheck = std::function<QCoro::Task<>(OverlapCheck)>;

struct TimesheetRoads {
    // Opens the entry form over the scope and completes when it closes.
    std::function<QCoro::Task<>(QWidget *context, WorkspaceScope *scope, EntryFormRequest request)> openEntryForm;
    // Saves through the overlap prompt; true when saved.
    std::function<QCoro::Task<bool>(QWidget *context, std::vector<TimeEntry> overlaps, SaveWithOverlapCheck save)>
        saveCheckingOverlaps;

    // The app's own form, reading "now" from the clock, and overlap prompt.
    static TimesheetRoads standard(Clock clock);
};

// The user-time date of the clock's instant at 00:00: the views' today, as
// every entry is placed in user time.
WallClock userToday(const Clock &clock);

// The scope's loaded entries with the running timer appended (once).
std::vector<TimeEntry> scopeEntries(const WorkspaceScope &scope);

// The entry's description, project, tags and task with new times.
TimeEntryFields fieldsWithTimes(const TimeEntry &entry, EntryInstants times);

// A 4-second message at the bottom of the window.
void showNotice(const QString &text);

} // namespace corvane
