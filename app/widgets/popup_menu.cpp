/*
 * Places popup menus. popupPosition works out the top-left corner from global rectangles alone.
 * popupMenu gathers those rectangles from the anchor widget, its window and that window's screen,
 * then opens the menu at the result.
 */
#include "widgets/popup_menu.h"

#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvane {

QPoint popupPosition(const QRect &anchor, QSize size, const QRect &window, const QRect &screen, bool alignRight,
                     int gap)
{
    const QRect inside = window.intersected(screen);
    // The first bounds a popup of that extent fits in.
    const QRect &across = size.width() <= inside.width() ? inside : screen;
    const QRect &down = size.height() <= inside.height() ? inside : screen;
    const int wanted = alignRight ? anchor.right() + 1 - size.width() : anchor.left();
    // The upper bound is raised to the left edge when the popup is wider than the bounds, so clamp
    // never gets a maximum below its minimum; e.g. bounds 0–99, width 40 and wanted 80 give x 60.
    const int x = std::clamp(wanted, across.left(), std::max(across.left(), across.right() + 1 - size.width()));
    const int below = anchor.bottom() + 1 + gap;
    const int above = anchor.top() - gap - size.height();
    int y = below;
    // Above is used only when below overflows and above still starts inside the bounds; otherwise
    // the popup is clamped as low as it fits.
    if (below + size.height() > down.bottom() + 1)
        y = above >= down.top()
                ? above
                : std::clamp(below, down.top(), std::max(down.top(), down.bottom() + 1 - size.height()));
    return {x, y};
}

void popupMenu(QMenu *menu, QWidget *anchor, Qt::Alignment side, int gap)
{
    QWidget *window = anchor->window();
    const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QScreen *screen = window->screen();
    // With no screen, the window's rectangle serves as the screen bounds too.
    const QRect screenRect = screen ? screen->availableGeometry() : windowRect;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Polishing first applies the style's fonts and margins, so sizeHint measures the menu as it
    // will be shown.
    menu->ensurePolished();
    // A menu taller than the screen scrolls within it (the theme's menus are scrollable).
    const QSize size = menu->sizeHint().boundedTo(screenRect.size());
    menu->popup(popupPosition(anchorRect, size, windowRect, screenRect, side.testFlag(Qt::AlignRight), gap));
}

} // namespace corvane
