/*
 * Supplies the timesheet's standard editors and the entry lists its views read. standard() wraps a
 * clock into an openEntryForm and plugs in the app's overlap-checked save. openEntryForm edits the
 * request's entry when it carries one and otherwise opens a new-entry form with the request's
 * initial values. scopeEntries joins the scope's loaded entries with the running timer, and
 * scopeEntriesNear filters the same sources to a window around given days.
 */
#include "screens/timesheet/timesheet_editors.h"

#include "screens/entry/overlap_prompt.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "timesheet/timesheet_logic.h"
#include "utils/user_time.h"

#include <QWidget>

#include <algorithm>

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

TimesheetEditors TimesheetEditors::standard(Clock clock)
{
    TimesheetEditors editors;
    // The clock moves into the lambda and is copied into each call, so every form it opens reads
    // the same clock.
    editors.openEntryForm = [clock = std::move(clock)](QWidget *context, WorkspaceScope *scope,
                                                       EntryFormRequest request) {
        return openStandardForm(context, scope, clock, std::move(request));
    };
    editors.saveCheckingOverlaps = &corvane::saveCheckingOverlaps;
    return editors;
}

std::vector<TimeEntry> scopeEntries(const WorkspaceScope &scope)
{
    const auto loaded = scope.timeEntries();
    return entriesWithRunning(loaded ? *loaded : std::vector<TimeEntry>{}, scope.runningTimer());
}

std::vector<TimeEntry> scopeEntriesNear(const WorkspaceScope &scope, WallClock from, WallClock to)
{
    // The window widens by one day on each side, converted to instants through user time. from
    // Monday and to Sunday 00:00 give Sunday 00:00 up to the following Monday 00:00.
    const Instant start = fromUserTime(addDays(from, -1));
    const Instant end = fromUserTime(addDays(to, 1));
    const auto near = [&](const TimeEntry &e) {
        // An entry is near when it starts before end and is either still running or reaches start.
        // Taking the max makes an end earlier than its start count as the start.
        return e.startedAt < end && (!e.endedAt || std::max(e.startedAt, *e.endedAt) >= start);
    };
    std::vector<TimeEntry> shown;
    const std::optional<TimeEntry> running = scope.runningTimer();
    bool runningListed = false;
    if (const auto loaded = scope.timeEntries()) {
        for (const TimeEntry &e : *loaded) {
            // The running timer may already be among the loaded entries. It is appended only when
            // no loaded entry has its id, so it never appears twice.
            runningListed = runningListed || (running && e.id == running->id);
            if (near(e))
                shown.push_back(e);
        }
    }
    if (running && !runningListed && near(*running))
        shown.push_back(*running);
    return shown;
}

void showNotice(const QString &text)
{
    showAppMessage(text);
}

} // namespace corvane
