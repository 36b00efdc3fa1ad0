#pragma once

// The timer actions that the tray, the shortcut and the entry lists share.

#include "models/time_entry.h"

#include <QString>

namespace corvane {

// "<task or description> · <project>", or the project's name alone when the
// entry names nothing else. A task, even one with an empty name, wins over
// the description.
QString describeEntry(const TimeEntry &entry);

} // namespace corvane
