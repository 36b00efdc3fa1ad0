#include "desktop/tray_menu_model.h"

namespace corvane {

const TrayMenuLine &TrayMenuLine::separator()
{
    static const TrayMenuLine line{std::nullopt, QStringLiteral("-"), false};
    return line;
}

} // namespace corvane
