#pragma once

#include <QWidget>

class QStackedWidget;

namespace corvane {

// A stack of pages over a QStackedWidget: the root page at the bottom, pages
// pushed by the screens above it; the top one is shown.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // The navigator a page sits in (the nearest one above the widget), or none.
    static Navigator *of(const QWidget *context);

    // Replaces every page with this one (the navigator owns it).
    void setRoot(QWidget *page);
    // Shows the page above the others (the navigator owns it).
    void push(QWidget *page);
    // Removes the top page (deleted later) unless it is the root; false when nothing was popped.
    bool pop();
    // Removes every page above the root.
    void popToRoot();

    QWidget *top() const;
    int depth() const;

signals:
    // The shown page changed.
    void changed();

private:
    void removePage(QWidget *page);

    QStackedWidget *m_stack;
};

} // namespace corvane
