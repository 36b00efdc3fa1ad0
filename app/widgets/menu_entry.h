#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAction;
class QMenu;

namespace corvane {

// Adds an entry to a row's menu: the icon (20) and the label, both in the
// colour; choosing it triggers the returned action and closes the menu.
QAction *addMenuEntry(QMenu *menu, const QIcon &icon, const QString &label, QColor textColour);

} // namespace corvane
