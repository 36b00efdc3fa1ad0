#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QApplication;

namespace corvane {

// The colour roles of the one light theme; screens name colours by these (in
// style sheets as "@role", see themedSheet: a new role goes into its table too).
namespace colours {
inline constexpr QRgb accent = 0xFFC2410C;
// The filled button's fill under the pointer.
inline constexpr QRgb accentHover = 0xFFAD3A0B;
// The ring of the control that has the keyboard's focus.
inline constexpr QRgb focus = accent;
inline constexpr QRgb ink = 0xFF0F172A;
inline constexpr QRgb page = 0xFFF8FAFC;
inline constexpr QRgb border = 0xFFE2E8F0;
inline constexpr QRgb lightAccent = 0xFFFFEDD5;
inline constexpr QRgb error = 0xFFB91C1C;
// The danger button's fill under the pointer.
inline constexpr QRgb errorHover = 0xFF991B1B;
inline constexpr QRgb secondaryText = 0xFF475569;
inline constexpr QRgb hint = 0xFF64748B;
inline constexpr QRgb surface = 0xFFFFFFFF;
// Text and marks on the ink, accent and error fills.
inline constexpr QRgb onFill = surface;
// The loading placeholders and the key caps.
inline constexpr QRgb pale = 0xFFF1F5F9;
// An edge stronger than border (key caps, the switch's off track, the report
// range's box); also the caption on ink.
inline constexpr QRgb outline = 0xFFCBD5E1;
} // namespace colours

inline QColor colour(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

// The colour as a style sheet names it, "#rrggbb".
QString css(QRgb rgba);

// The style sheet with each "@role" (a name in colours, e.g. "@border") put as
// its colour; other "@" words stay as they are.
QString themedSheet(const QString &sheet);

// The family of all text.
inline constexpr const char *appFontFamily = "Inter";

// The folder "data/assets" beside the executable, unless set otherwise (tests
// point it at the build's copy).
QString assetsDir();
void setAssetsDir(const QString &dir);
// A file below the assets folder, e.g. "brand/corvane-logo-reversed.svg".
QString assetPath(const QString &relative);

// Thrown when the theme cannot be built (no font file of the family loads).
class ThemeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads every font file in the folder into the application's font database
// and returns the families they gave. Throws ThemeError when none loads.
QStringList loadAppFonts(const QString &fontsDir);

// The text font at a pixel size (halves round up) and weight.
QFont appFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The button property the style sheet's focus rings read: true while the
// button has keys that came from the keyboard (Tab, Shift+Tab, a shortcut) and
// no press of the pointer in its window has followed.
inline constexpr char keyboardFocusProperty[] = "keyboardFocus";

struct AppTheme {
    QPalette palette;
    // The one application style sheet.
    QString styleSheet;
    QFont font;
    int toolTipDelayMs = 400;
};

// Loads the Inter faces from the assets folder (throws ThemeError when none
// loads) and returns the theme.
AppTheme buildAppTheme();

// Puts the theme on the application: Fusion style (tool tips after the theme's
// delay, accent check boxes), the palette, the font and the style sheet, and
// keeps the keyboard's focus ring to keys that came from the keyboard.
void applyAppTheme(QApplication &app, const AppTheme &theme);

} // namespace corvane
