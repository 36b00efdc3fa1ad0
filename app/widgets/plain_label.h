#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// A label of plain text (never markup) in the font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, QRgb rgba, QWidget *parent);

} // namespace corvane
