#pragma once

// What the app window hands down to the pages below it. Pages built without
// the window (in tests) get none of it.

#include "screens/sync/sync_panel.h"

namespace corvane {

class DesktopSettingsStore;

struct AppLinks {
    // The window's desktop settings; null without a window.
    DesktopSettingsStore *settingsStore = nullptr;
    // Opens an entry in the time entry dialog (the sync panel's "Edit"); empty without a window.
    TimeEntryEditor editTimeEntry;
};

} // namespace corvane
