#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;
class QWidget;

namespace corvane {

// Where a popup of `size` opens for `anchor` (all in global coordinates):
// below the anchor, else above it, else as low as it fits; its left edge at
// the anchor's, or its right edge when `alignRight`. It stays inside the
// part of `window` on `screen` where it fits there, and on `screen` always.
QPoint popupPosition(const QRect &anchor, QSize size, const QRect &window, const QRect &screen, bool alignRight,
                     int gap = 0);

// Opens the menu at popupPosition for the anchor widget, within its window
// and the screen that holds the window, `gap` below (or above) the anchor.
// Every popup menu of the app opens through this.
void popupMenu(QMenu *menu, QWidget *anchor, Qt::Alignment side = Qt::AlignLeft, int gap = 0);

} // namespace corvane
