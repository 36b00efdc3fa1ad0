#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// A small rounded label in the colours.
QLabel *pill(const QString &text, QColor foreground, QColor background, QWidget *parent);

} // namespace corvane
