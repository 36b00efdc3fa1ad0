/*
 * Parses a colour written as hex digits, with an optional '#'. Six digits are treated as opaque
 * RGB, and other lengths are read as ARGB. Text that does not parse gives the theme's hint colour.
 */
#include "widgets/hex_colour.h"

#include "theme/theme.h"

namespace corvane {

QColor colorFromHex(const QString &text)
{
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    // Only the first '#' is removed, wherever it stands.
    if (hash >= 0)
        digits.remove(hash, 1);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    // Signs are rejected explicitly, so only bare hex digits are accepted.
    if (!ok || digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return colour(colours::hint);
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

} // namespace corvane
