#pragma once

#include <QColor>
#include <QString>

namespace corvane {

// A colour from hexadecimal text: the first "#" (wherever it stands) is
// dropped, six digits are opaque, eight keep their alpha; text that is not
// hexadecimal gives the hint colour. Never fails.
QColor colorFromHex(const QString &text);

} // namespace corvane
