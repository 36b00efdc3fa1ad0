#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace corvane {

// A small icon button in secondary grey with a tooltip.
QToolButton *iconButton(const QIcon &icon, const QString &tooltip, QWidget *parent);

// The rows' actions button: a horizontal "more" icon in secondary grey.
QToolButton *moreButton(const QString &tooltip, QWidget *parent);

} // namespace corvane
