#pragma once

// The root view: it makes the session, the desktop settings store and the
// updater available to every screen, keeps the update banner's slot above the
// pages, and follows the session's status with the app root.

#include "screens/shell/workspace_list_screen.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane {

class AuthProvider;
class DesktopSettingsStore;
class LoginScreen;
class Navigator;
class WorkspaceListScreen;
enum class AuthStatus;

// The self-updater as the shell sees it; the updater fills it in.
class AppUpdater {
public:
    virtual ~AppUpdater() = default;
    // Arms the first check and the periodic checks; returns at once.
    virtual void start() = 0;
    // The banner shown above every page, or none.
    virtual QWidget *makeBanner(QWidget *parent) = 0;
};

// Follows AuthStatus: a progress page while checking, the sign-in page when
// signed out, the workspace list when signed in. Pages are made anew only
// when the status changes.
class AppRoot : public QStackedWidget {
    Q_OBJECT
public:
    AppRoot(AuthProvider &auth, SessionOpener opener = {}, QWidget *parent = nullptr);
    // `app` goes to the workspace lists it shows.
    AppRoot(AuthProvider &auth, SessionOpener opener, AppLinks app, QWidget *parent = nullptr);

    QWidget *page() const { return m_page; }

private:
    void follow();

    AuthProvider &m_auth;
    SessionOpener m_opener;
    AppLinks m_app;
    std::optional<AuthStatus> m_shown;
    QWidget *m_page = nullptr;
};

class CorvaneApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Makes the session object at its first use; the default is AuthProvider().
        std::function<std::unique_ptr<AuthProvider>()> makeAuth;
        SessionOpener opener;
    };

    CorvaneApp(DesktopSettingsStore *settingsStore, AppUpdater *updater, QWidget *parent = nullptr);
    CorvaneApp(DesktopSettingsStore *settingsStore, AppUpdater *updater, Options options, QWidget *parent = nullptr);
    ~CorvaneApp() override;

    // Made at the first call, which also starts restoring the session.
    AuthProvider &auth();
    DesktopSettingsStore *settingsStore() const { return m_settingsStore; }
    AppUpdater *updater() const { return m_updater; }
    // The container above the pages that holds the update banner.
    QWidget *updateBannerSlot() const { return m_bannerSlot; }
    AppRoot *root() const { return m_root; }
    Navigator *navigator() const { return m_navigator; }

private:
    DesktopSettingsStore *m_settingsStore;
    AppUpdater *m_updater;
    Options m_options;
    std::unique_ptr<AuthProvider> m_auth;
    QWidget *m_bannerSlot = nullptr;
    Navigator *m_navigator = nullptr;
    AppRoot *m_root = nullptr;
};

} // namespace corvane
