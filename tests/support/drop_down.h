#pragma once

// A combo box's drop-down list as the user sees it: opened, every row within
// its view, no scroll arrows and no blank row below the last.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {

// The list's window once the combo box shows it.
inline QWidget *openDropDown(QComboBox *combo)
{
    combo->showPopup();
    QWidget *popup = combo->view()->window();
    if (!QTest::qWaitFor([&] { return popup->isVisible(); }))
        return nullptr;
    QCoreApplication::processEvents();
    return popup;
}

// Expects the open list to show all of the combo box's items (they fit on its
// screen) with no scroll arrow and no room left below the last one.
inline void expectWholeDropDown(QComboBox *combo)
{
    QAbstractItemView *view = combo->view();
    QWidget *popup = view->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect screen = combo->screen()->availableGeometry();
    ASSERT_LE(popup->frameGeometry().height(), screen.height());
    const QRect viewport = view->viewport()->rect();
    const int rowHeight = view->sizeHintForRow(0);
    // Where the screen cannot hold them all, the list takes its height and scrolls.
    const int frame = popup->height() - viewport.height();
    const bool fits = combo->count() * rowHeight + frame <= screen.height();
    int bottom = 0;
    for (int row = 0; row < combo->count(); ++row) {
        const QRect item = view->visualRect(combo->model()->index(row, combo->modelColumn()));
        if (fits) {
            EXPECT_TRUE(viewport.contains(item)) << combo->itemText(row).toStdString() << " is cut off or hidden";
        }
        bottom = std::max(bottom, item.bottom());
    }
    if (fits) {
        EXPECT_LT(viewport.bottom() - bottom, rowHeight / 2) << "a blank row below the last item";
    } else {
        EXPECT_GT(popup->height(), screen.height() - rowHeight) << "a list shorter than the screen";
    }
    for (QWidget *w : popup->findChildren<QWidget *>()) {
        if (QByteArray(w->metaObject()->className()) == "QComboBoxPrivateScroller") {
            EXPECT_FALSE(w->isVisible()) << "a scroll arrow shows";
        }
    }
}

// The window with the open list drawn over it where it stands on the screen.
inline QImage withDropDown(QWidget *window, QComboBox *combo)
{
    QWidget *popup = combo->view()->window();
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    painter.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    return image;
}

} // namespace corvane::test
