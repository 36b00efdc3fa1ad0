#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QApplication;

namespace corvane {

// The colour roles of the one light theme; screens name colours by these.
namespace colours {
inline constexpr QRgb accent = 0xFFC2410C;
// The ring of the control that has the keyboard's focus.
inline constexpr QRgb focus = accent;
inline constexpr QRgb ink = 0xFF0F172A;
inline constexpr QRgb page = 0xFFF8FAFC;
inline constexpr QRgb border = 0xFFE2E8F0;
inline constexpr QRgb lightAccent = 0xFFFFEDD5;
inline constexpr QRgb error = 0xFFB91C1C;
inline constexpr QRgb secondaryText = 0xFF475569;
inline constexpr QRgb hint = 0xFF64748B;
inline constexpr QRgb surface = 0xFFFFFFFF;
// Used by the loading placeholders only.
inline constexpr QRgb pale = 0xFFF1F5F9;
} // namespace colours

inline QColor colour(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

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
// delay, accent check boxes), the palette, the font and the style sheet.
void applyAppTheme(QApplication &app, const AppTheme &theme);

} // namespace corvane
