#pragma once

// The tie of a view to the Updater, shared by the update banner and the
// settings' update section.

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QEvent;
class QWidget;

namespace corvane {

class Updater;

// Holds the view's Updater and calls `refresh` with it (or with null) at
// once and on each of its changes. Without an updater it looks for one above the view (maybeUpdater)
// each time the view is placed or shown, until it finds one.
class UpdaterBinding : public QObject {
    Q_OBJECT
public:
    UpdaterBinding(QWidget *view, Updater *updater, std::function<void(Updater *updater)> refresh);

    Updater *updater() const { return m_updater.data(); }

    // A click on `button` does `act` on the updater, when there is one.
    void onClick(QAbstractButton *button, std::function<void(Updater &updater)> act);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach(Updater *updater);

    QWidget *m_view;
    QPointer<Updater> m_updater;
    std::function<void(Updater *updater)> m_refresh;
};

} // namespace corvane
