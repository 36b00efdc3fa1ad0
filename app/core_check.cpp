// Built from the core libraries alone (no Qt Gui or Widgets): including a
// header of every core area here makes a Gui or Widgets include in any of
// them fail to compile, and referring to a symbol of each makes the link
// fail when one needs those libraries.

#include "api/api_client.h"
#include "desktop/desktop_settings.h"
#include "models/time_entry_fields.h"
#include "offline/offline_session.h"
#include "platform/preferences.h"
#include "state/app_messages.h"
#include "state/auth_provider.h"
#include "state/workspace_scope.h"
#include "timesheet/timesheet_logic.h"
#include "utils/formats.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    corvane::ApiClient api(QStringLiteral("http://127.0.0.1:1/api"));
    corvane::MemoryPreferences prefs;
    const char *overlap = corvane::overlapCheckName(corvane::OverlapCheck::allow);
    return api.baseUrl().isEmpty() || overlap == nullptr ? 1 : 0;
}
