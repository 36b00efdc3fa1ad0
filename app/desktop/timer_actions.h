#pragma once

// The timer actions that the tray, the shortcut and the entry lists share.

#include "models/time_entry.h"
#include "utils/time_types.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <variant>
#include <vector>

namespace corvane {

class WorkspaceScope;

// "<task or description> · <project>", or the project's name alone when the
// entry names nothing else. A task, even one with an empty name, wins over
// the description.
QString describeEntry(const TimeEntry &entry);
// The longest text of an entry in a tray line or a notification, in UTF-16
// code units: a desktop's menus and notices lay out all they are given.
inline constexpr int entryLineLimit = 1000;
// describeEntry cut with "…" to that limit.
QString describeEntryBriefly(const TimeEntry &entry);

// The newest entry of each kind (project, task, description without case or
// surrounding spaces, set of tags), newest first, at most `limit`; entries of
// completed projects are left out.
std::vector<TimeEntry> recentDistinctEntries(const std::vector<TimeEntry> &entries, std::size_t limit = 5);

// From the entry's start to now; never negative.
std::chrono::milliseconds elapsedFor(const TimeEntry &entry, Instant now);

// Whole seconds of the loaded entries that start on now's date in the user's
// zone, plus the running timer's elapsed time.
std::chrono::seconds loggedToday(const WorkspaceScope &scope, Instant now);
// The same for another day (user's zone); the running timer counts only today.
std::chrono::seconds loggedOn(const WorkspaceScope &scope, QDate day, Instant now);

// What the system-wide shortcut does.
struct StopRunning {
    TimeEntry entry;
};
struct ResumeEntry {
    TimeEntry entry;
};
struct NothingToResume {};
using HotkeyAction = std::variant<StopRunning, ResumeEntry, NothingToResume>;

HotkeyAction decideHotkeyAction(const std::vector<TimeEntry> &entries, const std::optional<TimeEntry> &running);

struct HotkeyResult {
    QString title;
    QString body;
};

// Stops the running timer or resumes the most recent entry; the texts of the
// notification that reports it. Failures of the scope reach the caller.
QCoro::Task<HotkeyResult> toggleTimerFromHotkey(WorkspaceScope *scope, Instant now);

} // namespace corvane
