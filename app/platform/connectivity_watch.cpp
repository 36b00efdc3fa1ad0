/*
 * Gives each ConnectionKind its text name, which the channel watch also uses to parse events, and
 * decides whether a list of kinds means a connection.
 */
#include "platform/connectivity_watch.h"

#include <algorithm>

namespace corvane {

QString toString(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::none:
        return QStringLiteral("none");
    case ConnectionKind::wifi:
        return QStringLiteral("wifi");
    case ConnectionKind::ethernet:
        return QStringLiteral("ethernet");
    case ConnectionKind::mobile:
        return QStringLiteral("mobile");
    case ConnectionKind::vpn:
        return QStringLiteral("vpn");
    case ConnectionKind::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectionKind::other:
        // other has no text of its own; it and any value outside the enum fall through to "other".
        break;
    }
    return QStringLiteral("other");
}

bool hasConnection(const std::vector<ConnectionKind> &kinds)
{
    return std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind kind) { return kind != ConnectionKind::none; });
}

ConnectivityWatch::~ConnectivityWatch() = default;

} // namespace corvane
