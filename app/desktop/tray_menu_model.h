#pragma once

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
};

} // namespace corvane
