#pragma once

#include "state/workspace_scope.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace corvane {

class DesktopController;
class DesktopSettingsStore;

// Holds the desktop controller of the home's shown workspace while desktop
// features are on: made with the workspace's scope, disposed with it. The
// settings store is found on the app above the home once the home is in it.
class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    DesktopIntegration(QWidget *home, WorkspaceScope *scope);
    ~DesktopIntegration() override;

    // None while desktop features are off, or before the home is in the app.
    DesktopController *controller() const { return m_controller.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tryStart();

    QPointer<QWidget> m_home;
    QPointer<WorkspaceScope> m_scope;
    std::unique_ptr<DesktopController> m_controller;
};

} // namespace corvane
