#pragma once

// Keyboard use of the custom-painted controls: Tab reaches them, Space and
// Enter press them, and they show one ring in the theme's focus colour while
// the keys came from the keyboard (clicks show none).

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QPainter;
class QRectF;
class QWidget;

namespace corvane {

// The ring's width in device-independent pixels.
inline constexpr double kFocusRingWidth = 2.0;

// Whether the widget has the keys and its window got them from the keyboard.
bool showsFocusRing(const QWidget *widget);

// The ring along the inside of `bounds`, rounded by `radius` (the outline's).
void paintFocusRing(QPainter &painter, const QRectF &bounds, double radius);

// Paints the ring on `widget` when it shows one.
void paintFocusRingIfShown(QPainter &painter, const QWidget *widget, const QRectF &bounds, double radius);

// A style sheet rule that rings the buttons of `selector` in the focus colour
// while they have the keys from the keyboard, for buttons whose own sheet
// outranks the application's. On a fill of the focus colour the ring is
// doubled, a gap between its two lines.
QString focusRingRule(const QString &selector, bool onFocusFill = false);

// Whether the keys are on the widget or on a part of it.
bool holdsKeys(const QWidget *widget);

// The control below a part that has the keys: its name and its place among
// the shown controls of that name there.
struct HeldKeys {
    QString name;
    qsizetype index = 0;
};
std::optional<HeldKeys> keysIn(const QWidget *part);

// Gives the keys to the namesake of `held` below a part made anew: the shown
// control of that name at its place, else the last before it. False when the
// part holds none.
bool handKeysOn(QWidget *part, const HeldKeys &held);

// Gives the keys to the first control below `part` that Tab stops at, in
// Tab's order. False when there is none.
bool giveKeysToFirstIn(QWidget *part);

// Puts the widgets one after the other in Tab's order, as they are read.
void setTabOrderAsRead(const QList<QWidget *> &widgets);

// Makes a button take Tab (when it did not) and act on Enter as it does on
// Space. A painted control is given Qt::TabFocus first: a click then leaves
// the keys where they were and shows no ring.
void makeKeyboardButton(QAbstractButton *button);

// Makes a row that opens on a click a Tab stop before its own buttons: Enter
// and Space call `open`, and a ring rounded by `radius` shows over the row
// while it has the keys from the keyboard.
void makeKeyboardRow(QWidget *row, std::function<void()> open, double radius = 6);

} // namespace corvane
