#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/notifications": "setup" {"appName", "shortcutPolicy"};
// "show" {"title", "body", "actions"} answers the notification's id. Events
// back, only for notifications shown here: "onClick" {"id"},
// "onAction" {"id", "index"} (the zero-based button) and "onClosed" {"id"}.
void registerNotificationsPlugin(PluginRegistrar &registrar);

} // namespace corvane
