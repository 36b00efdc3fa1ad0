/*
 * Ties one view to an Updater: the binding is a child of the view, filters the view's events, and
 * calls the refresh callback whenever the Updater it holds changes. While it holds none, each
 * reparenting or showing of the view starts a maybeUpdater search, and the first Updater found is
 * attached.
 */
#include "screens/shell/updater_binding.h"

#include "screens/shell/update_banner.h"
#include "update/updater.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWidget>

namespace corvane {

UpdaterBinding::UpdaterBinding(QWidget *view, Updater *updater, std::function<void(Updater *updater)> refresh)
    : QObject(view), m_view(view), m_refresh(std::move(refresh))
{
    // Watches the view for reparenting and showing, the moments an Updater above it can first be
    // found.
    view->installEventFilter(this);
    attach(updater);
}

void UpdaterBinding::onClick(QAbstractButton *button, std::function<void(Updater &updater)> act)
{
    connect(button, &QAbstractButton::clicked, this, [this, act = std::move(act)] {
        // A click does nothing while no Updater is held.
        if (m_updater)
            act(*m_updater);
    });
}

void UpdaterBinding::attach(Updater *updater)
{
    // Drops every connection from the previous Updater, so it no longer calls refresh.
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = updater;
    if (m_updater)
        connect(m_updater, &Updater::changed, this, [this] { m_refresh(m_updater.data()); });
    // Runs on each attach, null included, so the view matches its updater at once.
    m_refresh(m_updater.data());
}

bool UpdaterBinding::eventFilter(QObject *watched, QEvent *event)
{
    // Searches only while no Updater is held; once one is attached, later moves keep it.
    if (watched == m_view && !m_updater && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        if (Updater *found = maybeUpdater(m_view))
            attach(found);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
