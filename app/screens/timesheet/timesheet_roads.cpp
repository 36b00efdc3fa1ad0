/*
 * Provides what the timesheet's views share. standard() builds a TimesheetRoads whose
 * openEntryForm edits the request's entry when present and otherwise opens a new-entry form with
 * the request's initial values; its save is the app's overlap-checked one. The file also gives
 * today's date in user time, the scope's entries with the running timer, and an entry's fields
 * rebuilt around new times for a resave.
 */
#include "screens/timesheet/timesheet_roads.h"

#include "screens/entry/overlap_prompt.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "timesheet/timesheet_logic.h"
#include "utils/user_time.h"

#include <QWidget>

namespace corvane {

namespace {

QCoro::Task<> openStandardForm(QWidget *context, WorkspaceScope *scope, Clock clock, EntryFormRequest request)
{
    // A null scope ends the task without opening anything.
    if (!scope)
        co_return;
    // When the request carries an entry, only that entry goes to the edit form; the request's
    // initial values are not used.
    if (request.entry) {
        co_await openTimeEntryForm(context, *scope, std::move(clock), std::move(*request.entry));
        co_return;
    }
    co_await showTimeEntryForm(context, *scope, std::move(clock), std::move(request));
}

} // namespace

EntryFormRequest editRequest(TimeEntry entry)
{
    EntryFormRequest r;
    r.entry = std::move(entry);
    return r;
}

TimesheetRoads TimesheetRoads::standard(Clock clock)
{
    TimesheetRoads roads;
    // The clock moves into the lambda and is copied into each call, so every form it opens reads
    // the same clock.
    roads.openEntryForm = [clock = std::move(clock)](QWidget *context, WorkspaceScope *scope,
                                                     EntryFormRequest request) {
        return openStandardForm(context, scope, clock, std::move(request));
    };
    roads.saveCheckingOverlaps = &corvane::saveCheckingOverlaps;
    return roads;
}

WallClock userToday(const Clock &clock)
{
    // startOfDay cuts the user-time now to 00:00, so the result compares exactly with week and day
    // starts.
    return userNowBy(clock).startOfDay();
}

std::vector<TimeEntry> scopeEntries(const WorkspaceScope &scope)
{
    const auto loaded = scope.timeEntries();
    return entriesWithRunning(loaded ? *loaded : std::vector<TimeEntry>{}, scope.runningTimer());
}

TimeEntryFields fieldsWithTimes(const TimeEntry &entry, EntryInstants times)
{
    // Tags go into the fields as ids only, in the entry's tag order.
    std::vector<std::int64_t> tagIds;
    for (const Tag &t : entry.tags)
        tagIds.push_back(t.id);
    // The times come from the argument, while description, project, tags and task come from the
    // entry. An entry without a task gives no task id.
    return TimeEntryFields{}
        .withDescription(entry.description)
        .withProjectId(entry.projectId)
        .withTagIds(std::move(tagIds))
        .withTaskId(entry.task ? std::optional(entry.task->id) : std::nullopt)
        .withStartedAt(times.start)
        .withEndedAt(times.end);
}

void showNotice(const QString &text)
{
    showAppMessage(text);
}

} // namespace corvane
