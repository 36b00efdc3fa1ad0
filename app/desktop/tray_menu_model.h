#pragma once

#include "models/time_entry.h"
#include "utils/time_types.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// One line of the tray menu: an action key (none for labels and the
// separator), a label and whether it can be chosen.
struct TrayMenuLine {
    std::optional<QString> action;
    QString label;
    bool enabled = false;

    bool operator==(const TrayMenuLine &) const = default;

    // The one separator line: label "-", no action, not enabled.
    static const TrayMenuLine &separator();
};

struct TrayMenuModel {
    std::vector<TrayMenuLine> lines;
    QString tooltip;
    // A timer runs (selects the icon).
    bool running = false;

    friend bool operator==(const TrayMenuModel &, const TrayMenuModel &) = default;
};

// The longest tooltip, in UTF-16 code units.
inline constexpr int trayTooltipLimit = 127;

// The tray's menu and tooltip for the loaded entries (newest first) at `now`:
// the running timer's line and "Stop timer", the resume candidates, then
// "Open Corvane" and "Quit". The tooltip's first part is cut with "…" so the
// whole stays within the limit, never splitting a surrogate pair.
TrayMenuModel buildTrayMenu(const std::vector<TimeEntry> &entries, Instant now, const std::optional<TimeEntry> &running,
                            const std::optional<QString> &syncLabel);

} // namespace corvane
