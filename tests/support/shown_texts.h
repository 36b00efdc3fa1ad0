#pragma once

// Records whose texts are very long (a 200,000-character description, names
// of 10,000): what shows them lays out, measures and holds no more of a text
// than its lines can show. Needs the widgets library.

#include "widgets/shown_text.h"
#include "widgets/styled_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::test {

// The longest text a widget may lay out or hold to show: two lines at the widest measure.
inline constexpr qsizetype kLongestShown = 2 * (kWidestLine + 8);
// The longest tooltip of a record's text.
inline constexpr qsizetype kLongestToolTip = 300;

// `length` characters of words, as a text pasted from a document.
inline QString longText(qsizetype length)
{
    static const QString words = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit ");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += words;
    text.truncate(length);
    return text;
}

inline QString shownTextOwner(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char('#') + object->objectName();
}

// The menu's entries hold no more of a record's text than shows.
inline void expectMenuTextsBounded(const QMenu *menu)
{
    for (const QAction *action : menu->actions()) {
        EXPECT_LE(action->text().size(), kLongestShown) << shownTextOwner(menu).toStdString();
        EXPECT_LE(action->toolTip().size(), kLongestToolTip) << shownTextOwner(menu).toStdString();
    }
}

// Paints `root` and expects that nothing below it holds, lays out or asks
// room for more of a text than shows. Fields for editing hold the whole text.
inline void expectShownTextsBounded(QWidget *root)
{
    root->grab();
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
            qobject_cast<QPlainTextEdit *>(w->parentWidget()))
            continue;
        const QString name = shownTextOwner(w);
        EXPECT_LE(w->toolTip().size(), kLongestToolTip) << name.toStdString();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            EXPECT_LE(label->text().size(), kLongestShown) << name.toStdString();
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_LE(button->text().size(), kLongestShown) << name.toStdString();
        }
        if (auto *text = qobject_cast<StyledText *>(w)) {
            EXPECT_LE(text->laidOutLength(), kLongestShown) << name.toStdString();
        }
        // A widget that measures a text for the room it asks asks no more than the widest line.
        if (w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
            EXPECT_LE(w->sizeHint().width(), kWidestLine + 200) << name.toStdString();
        }
        if (auto *menu = qobject_cast<QMenu *>(w))
            expectMenuTextsBounded(menu);
    }
}

} // namespace corvane::test
