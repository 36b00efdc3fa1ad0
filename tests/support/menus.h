#pragma once

// Checks for popup menus of records: they stay on their screen in one column,
// the keys and the wheel reach every entry, and entries show names as typed.

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace corvane::test {

// What a menu shows of an action's text: "&&" as "&"; a lone "&" marks the
// next letter as a shortcut and does not show. A StatusNotifier host's menu
// reads its labels so with `mark` "_".
inline QString shownMenuText(const QString &text, QChar mark = QLatin1Char('&'))
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == mark && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// Each of the names shows in the menu as typed, and no entry marks a shortcut.
inline void expectNamesShownAsTyped(const QMenu *menu, const QStringList &names)
{
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
        shown << shownMenuText(action->text());
    }
    for (const QString &name : names)
        EXPECT_TRUE(shown.contains(name)) << name.toStdString();
}

// The open menu lies within its screen's free area, its entries in one column.
inline void expectMenuOnScreen(const QMenu *menu)
{
    const QRect screen = menu->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(menu->geometry())) << "menu at " << menu->geometry().x() << "," << menu->geometry().y()
                                                   << " " << menu->width() << "x" << menu->height();
    const int left = menu->actionGeometry(menu->actions().front()).x();
    for (QAction *action : menu->actions()) {
        if (menu->actionGeometry(action).x() != left) {
            ADD_FAILURE() << "a second column starts at " << action->text().toStdString();
            break;
        }
    }
}

// Turns the wheel over the menu until its last entry shows; false when it never does.
inline bool wheelToLastEntry(QMenu *menu)
{
    QAction *last = menu->actions().back();
    for (int turn = 0; turn <= menu->actions().size(); ++turn) {
        if (menu->rect().contains(menu->actionGeometry(last)))
            return true;
        const QPointF at = QRectF(menu->rect()).center();
        QWheelEvent wheel(at, menu->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(menu, &wheel);
    }
    return false;
}

// Down from the first entry, then End and Home, reach every entry in turn.
inline void expectKeysReachEveryEntry(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    QTest::keyClick(menu, Qt::Key_Home);
    ASSERT_EQ(menu->activeAction(), actions.front());
    for (qsizetype i = 1; i < actions.size(); ++i) {
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->activeAction(), actions[i]) << "Down stops at " << i;
        ASSERT_TRUE(menu->rect().contains(menu->actionGeometry(actions[i]))) << "entry " << i << " out of sight";
    }
    QTest::keyClick(menu, Qt::Key_Home);
    EXPECT_EQ(menu->activeAction(), actions.front());
    QTest::keyClick(menu, Qt::Key_End);
    EXPECT_EQ(menu->activeAction(), actions.back());
    EXPECT_TRUE(menu->rect().contains(menu->actionGeometry(actions.back())));
}

} // namespace corvane::test
