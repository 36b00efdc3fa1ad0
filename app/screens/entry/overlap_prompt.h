#pragma once

// The one road by which a time entry that may overlap others is saved: the
// time entry dialog, the week grid and the week calendar share it.

#include "models/time_entry.h"
#include "models/time_entry_fields.h"

#include <QCoroTask>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace corvane {

class WorkspaceScope;

// A save for saveCheckingOverlaps: `fields` as entry `id`, or as a new entry
// without one. Each call's coroutine holds what it uses in its own frame and
// fails once the scope has closed.
std::function<QCoro::Task<>(OverlapCheck)> entrySave(QPointer<WorkspaceScope> scope, std::optional<std::int64_t> id,
                                                     TimeEntryFields fields);

// Saves through `save`. With known overlaps it asks first and saves with
// allow only after "Save anyway". Without, it saves with reject; when the
// service refuses for overlap and the caller's view is still shown, it asks
// and saves again with allow. True when the entry was saved; false when the
// user declined or the view was gone. Every other error of a save reaches the
// caller.
QCoro::Task<bool> saveCheckingOverlaps(QWidget *context, std::vector<TimeEntry> overlaps,
                                       std::function<QCoro::Task<>(OverlapCheck)> save);

// The modal question over the overlapping entries; true only after "Save anyway".
QCoro::Task<bool> confirmOverlap(QWidget *context, std::vector<TimeEntry> entries);

} // namespace corvane
