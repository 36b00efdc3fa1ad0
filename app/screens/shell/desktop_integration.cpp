/*
 * Starts a desktop controller for the home's workspace once the desktop platform services exist
 * and a CorvaneApp above the home supplies the settings store. The constructor tries at once; if
 * the home is not yet under the app, an event filter retries on each reparent or show and removes
 * itself once the controller exists. The controller's start and dispose run as spawned tasks and
 * are not awaited.
 */
#include "screens/shell/desktop_integration.h"

#include "desktop/desktop_controller.h"
#include "desktop/desktop_platform_services.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/idle_prompt.h"
#include "utils/async.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

DesktopIntegration::DesktopIntegration(QWidget *home, WorkspaceScope *scope)
    : QObject(home), m_home(home), m_scope(scope)
{
    // With no desktop services no filter is installed, so the object stays idle for its whole
    // life.
    if (!desktopServices())
        return;
    tryStart();
    if (!m_controller)
        home->installEventFilter(this);
}

DesktopIntegration::~DesktopIntegration()
{
    if (m_controller)
        spawn(m_controller->dispose());
}

bool DesktopIntegration::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_home && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        tryStart();
        if (m_controller)
            m_home->removeEventFilter(this);
    }
    // Returning false lets the home still receive every event.
    return false;
}

void DesktopIntegration::tryStart()
{
    if (m_controller || !m_home || !m_scope)
        return;
    DesktopSettingsStore *store = nullptr;
    for (QWidget *w = m_home; w && !store; w = w->parentWidget()) {
        if (auto *app = qobject_cast<CorvaneApp *>(w))
            store = app->settingsStore();
    }
    DesktopPlatformServices *services = desktopServices();
    if (!store || !services)
        return;
    // The idle callback holds the home by QPointer, so after the home is deleted it passes null
    // and showIdleDialog returns nullopt without building anything.
    QPointer<QWidget> home = m_home;
    m_controller =
        std::make_unique<DesktopController>(m_scope.data(), store, services, IdleSource::forPlatform(),
                                            [home](IdleEvent event) { return showIdleDialog(home.data(), event); });
    spawn(m_controller->start());
}

} // namespace corvane
