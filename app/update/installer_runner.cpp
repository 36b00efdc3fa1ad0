/*
 * Supplies the fixed, ordered switches a runner passes when it starts a downloaded installer.
 */
#include "update/installer_runner.h"

namespace corvane {

QStringList installerSwitches()
{
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RELAUNCH")};
}

} // namespace corvane
