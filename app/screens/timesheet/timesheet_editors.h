#pragma once

// The editors the timesheet opens: the entry form and the overlap-checked
// save, which the tab hands down (tests replace them); and the entries every
// view reads.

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

struct TimesheetEditors {
    // Opens the entry form over the scope and completes when it closes.
    std::function<QCoro::Task<>(QWidget *context, WorkspaceScope *scope, EntryFormRequest request)> openEntryForm;
    // Saves through the overlap prompt; true when saved.
    std::function<QCoro::Task<bool>(QWidget *context, std::vector<TimeEntry> overlaps, SaveWithOverlapCheck save)>
        saveCheckingOverlaps;

    // The app's own form, reading "now" from the clock, and overlap prompt.
    static TimesheetEditors standard(Clock clock);
};

// The scope's loaded entries with the running timer appended (once): the
// scope's side of entriesWithRunning, so it stays with the screens.
std::vector<TimeEntry> scopeEntries(const WorkspaceScope &scope);

// The same, cut to the entries that can show on the days from `from` up to
// `to`: started before `to` and not ended before `from`. It keeps a day more
// on each side, so that no shift of the user's clock drops one; a view places
// what it gets by its own rule.
std::vector<TimeEntry> scopeEntriesNear(const WorkspaceScope &scope, WallClock from, WallClock to);

// A 4-second message at the bottom of the window.
void showNotice(const QString &text);

} // namespace corvane
