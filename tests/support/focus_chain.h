#pragma once

// Keyboard walks for the screen tests: the widgets Tab and Shift+Tab meet, in
// order, and the controls a pointer can press that they must meet.

#include "theme/theme.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::test {

// How a widget is named in a walk: its object name, else its class and accessible name.
inline QString focusName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("<none>");
    if (!w->objectName().isEmpty())
        return w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->accessibleName();
}

// The widget that stands for the focused one: a spin box for its line edit.
inline QWidget *focusOwner(QWidget *w)
{
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

// Presses Tab (or Shift+Tab) from the widget that has the keys, `count` times,
// and names where the keys land each time.
inline QStringList focusWalk(int count, bool backwards = false)
{
    QStringList met;
    for (int i = 0; i < count; ++i) {
        QWidget *from = QApplication::focusWidget();
        if (!from)
            break;
        QTest::keyClick(from, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        met << focusName(focusOwner(QApplication::focusWidget()));
    }
    return met;
}

// The shown, enabled controls below `root` that a pointer can press or type in.
inline QList<QWidget *> actionableWidgets(const QWidget *root)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || !w->isEnabled() || w->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // A field's own parts (its line edit, a line edit's icons) go with the field.
        if (w->parentWidget() && (w->parentWidget()->focusProxy() == w || qobject_cast<QLineEdit *>(w->parentWidget())))
            continue;
        // A painted control or a row that opens on a click shows the hand over it.
        const bool pressable = w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
        const bool control = pressable || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                             qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                             qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
        if (control)
            out << w;
    }
    return out;
}

// The names Tab meets from `first` (which takes the keys first) until it
// comes back to it, `first` included; at most `limit` stops.
inline QStringList tabRound(QWidget *first, int limit = 200)
{
    first->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(first->window()))
        return {};
    first->setFocus(Qt::TabFocusReason);
    QStringList round{focusName(first)};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = focusOwner(QApplication::focusWidget());
        if (!now || now == first)
            break;
        round << focusName(now);
    }
    return round;
}

// Expects the names in `expected` to stand in `round` in that order.
inline void expectInOrder(const QStringList &round, const QStringList &expected)
{
    qsizetype at = -1;
    for (const QString &name : expected) {
        const qsizetype next = round.indexOf(name, at + 1);
        EXPECT_GT(next, at) << name.toStdString()
                            << " out of reading order in: " << round.join(QStringLiteral(", ")).toStdString();
        if (next > at)
            at = next;
    }
}

// How many of the widget's pixels (in `area`, else all), drawn now, are of
// the focus ring's colour.
inline int focusRingPixels(QWidget *w, const QRect &area = QRect(QPoint(0, 0), QSize(-1, -1)))
{
    QCoreApplication::processEvents();
    const QImage image = w->grab(area).toImage();
    const QColor ring = colour(colours::focus);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == ring;
    return n;
}

// Expects the widget to show more of the ring's colour once it has the keys
// from the keyboard than without them: a ring along its edge.
inline void expectFocusRing(QWidget *w)
{
    w->clearFocus();
    const int without = focusRingPixels(w);
    w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    w->setFocus(Qt::TabFocusReason);
    EXPECT_GT(focusRingPixels(w) - without, w->width()) << focusName(w).toStdString() << " shows no focus ring";
}

// The shown controls below `root` that Tab stops at, in Tab's order (for rows
// whose buttons a test does not name one by one).
inline QList<QWidget *> focusOrderOf(QWidget *root)
{
    QList<QWidget *> out;
    if (!root)
        return out;
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w))
            break;
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out << w;
    }
    return out;
}

// Expects every actionable control below `root` (outside `except`) to stand
// once in `round`.
inline void expectEachMetOnce(const QWidget *root, const QStringList &round, const QStringList &except = {})
{
    for (QWidget *w : actionableWidgets(root)) {
        const QString name = focusName(w);
        if (except.contains(name))
            continue;
        EXPECT_EQ(round.count(name), 1) << name.toStdString() << " is not met once by Tab in: "
                                        << round.join(QStringLiteral(", ")).toStdString();
    }
}

// Gives the keys to the shown widget named `expected.front()` as Tab would and
// expects Tab to meet the names of `expected` in order and come back to the
// first; Shift+Tab walks the same round backwards. Every actionable control
// below `root` (outside `except`) is among them.
inline void expectTabRound(QWidget *root, const QStringList &expected, const QStringList &except = {})
{
    ASSERT_FALSE(expected.isEmpty());
    QWidget *first = nullptr;
    for (QWidget *w : root->findChildren<QWidget *>(expected.front()))
        if (w->isVisible())
            first = w;
    ASSERT_TRUE(first) << expected.front().toStdString();
    root->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root->window()));
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusOwner(QApplication::focusWidget()) == first; }));

    QStringList forward = focusWalk(int(expected.size()));
    QStringList round = QStringList{expected.front()} + forward;
    EXPECT_EQ(round.join(QStringLiteral(", ")).toStdString(),
              (expected + QStringList{expected.front()}).join(QStringLiteral(", ")).toStdString())
        << "Tab's round";
    QStringList back = focusWalk(int(expected.size()), true);
    QStringList reversed;
    for (auto it = expected.crbegin(); it != expected.crend(); ++it)
        reversed << *it;
    EXPECT_EQ(back.join(QStringLiteral(", ")).toStdString(), reversed.join(QStringLiteral(", ")).toStdString())
        << "Shift+Tab's round";

    expectEachMetOnce(root, expected, except);
}

} // namespace corvane::test
