#pragma once

// The "more" menu of a list row.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QToolButton;

namespace corvane {

// The menu of a row's "more" button: made on first use (a child of the
// button, named `name`), filled afresh by `fill` before each use, and opened
// under the button, right edges together, each time the button is pressed.
class RowMenu : public QObject {
public:
    RowMenu(QToolButton *button, const QString &name, std::function<void(QMenu *menu)> fill);

    // The menu, emptied and filled afresh.
    QMenu *menu();

private:
    QToolButton *m_button;
    QString m_name;
    std::function<void(QMenu *menu)> m_fill;
    QPointer<QMenu> m_menu;
};

} // namespace corvane
