/*
 * Builds the main window: a slot for the update banner, a Navigator whose root is an AppRoot, and
 * a message bar and modal host above them. AppRoot follows the AuthProvider's changed signal and
 * keeps one page at a time, a spinner, the login screen or the workspace list, chosen by the auth
 * status. CorvaneApp creates the AuthProvider on the first call to auth() and starts restoring the
 * session then. On destruction it deletes the navigator, and with it the pages, before disposing
 * of the provider.
 */
#include "screens/shell/corvane_app.h"

#include "screens/entry/time_entry_form_dialog.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/update_banner.h"
#include "screens/sync/sync_panel.h"
#include "state/auth_provider.h"
#include "utils/async.h"
#include "utils/user_time.h"
#include "widgets/message_bar.h"
#include "widgets/modal_host.h"
#include "widgets/navigator.h"
#include "widgets/spinner.h"

#include <QLocale>
#include <QVBoxLayout>

namespace corvane {

// Empty AppLinks: the pages get no settings store and no time entry editor.
AppRoot::AppRoot(AuthProvider &auth, SessionOpener opener, QWidget *parent)
    : AppRoot(auth, std::move(opener), AppLinks{}, parent)
{
}

AppRoot::AppRoot(AuthProvider &auth, SessionOpener opener, AppLinks app, QWidget *parent)
    : QStackedWidget(parent), m_auth(auth), m_opener(std::move(opener)), m_app(std::move(app))
{
    setObjectName(QStringLiteral("appRoot"));
    connect(&m_auth, &AuthProvider::changed, this, &AppRoot::follow);
    // m_shown is still empty here, so this first call always builds a page.
    follow();
}

void AppRoot::follow()
{
    const AuthStatus status = m_auth.status();
    // Repeated signals with the same status keep the current page and its state.
    if (m_shown && *m_shown == status)
        return;
    m_shown = status;
    // Pages pushed over the old page belong to it.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popToRoot();
    QWidget *page = nullptr;
    switch (status) {
    case AuthStatus::checking: {
        page = new QWidget(this);
        page->setObjectName(QStringLiteral("checkingPage"));
        auto *layout = new QVBoxLayout(page);
        auto *spinner = new Spinner(28, page);
        spinner->setObjectName(QStringLiteral("checkingSpinner"));
        layout->addStretch(1);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        break;
    }
    case AuthStatus::signedOut:
        page = new LoginScreen(m_auth, this);
        break;
    case AuthStatus::signedIn:
        page = new WorkspaceListScreen(m_auth, m_opener, m_app, this);
        break;
    }
    // The new page is added and made current before the old one is removed, so the stack never
    // switches to some other widget in between.
    QWidget *old = m_page;
    m_page = page;
    addWidget(page);
    setCurrentWidget(page);
    if (old) {
        removeWidget(old);
        delete old;
    }
}

CorvaneApp::CorvaneApp(DesktopSettingsStore *settingsStore, AppUpdater *updater, QWidget *parent)
    : CorvaneApp(settingsStore, updater, Options{}, parent)
{
}

CorvaneApp::CorvaneApp(DesktopSettingsStore *settingsStore, AppUpdater *updater, Options options, QWidget *parent)
    : QWidget(parent), m_settingsStore(settingsStore), m_updater(updater), m_options(std::move(options))
{
    setObjectName(QStringLiteral("corvaneApp"));
    setWindowTitle(QStringLiteral("Corvane"));
    // English (United Kingdom) whatever the computer's own locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bannerSlot = new QWidget(this);
    m_bannerSlot->setObjectName(QStringLiteral("updateBannerSlot"));
    auto *slot = new QVBoxLayout(m_bannerSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    // The screens below find the self-updater here (maybeUpdater).
    if (auto *shell = dynamic_cast<ShellUpdater *>(m_updater))
        provideUpdater(this, &shell->updater());
    if (m_updater) {
        // makeBanner may give null; the slot then stays empty with no margins.
        if (QWidget *banner = m_updater->makeBanner(m_bannerSlot))
            slot->addWidget(banner);
    }
    column->addWidget(m_bannerSlot);
    // Pages pushed by the screens go above the app root.
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("navigator"));
    // The sync panel edits refused entries in the time entry dialog.
    AppLinks app;
    app.settingsStore = m_settingsStore;
    // The editor dereferences scope, so callers must pass a non-null one.
    app.editTimeEntry = [](QWidget *context, WorkspaceScope *scope, TimeEntry entry) {
        return openTimeEntryForm(context, *scope, userTimeClock(), std::move(entry));
    };
    // This call to auth() creates the provider and starts the session restore, before AppRoot's
    // first follow reads the status.
    m_root = new AppRoot(auth(), m_options.opener, std::move(app));
    m_navigator->setRoot(m_root);
    column->addWidget(m_navigator, 1);
    // App-wide messages float over every page; dialogs open above everything.
    new MessageBar(this);
    new ModalHost(this);
}

CorvaneApp::~CorvaneApp()
{
    // The pages read the session: they go before it.
    delete m_navigator;
    m_navigator = nullptr;
    // The root page goes with the navigator, so this pointer is cleared along with it.
    m_root = nullptr;
    // dispose runs here, before the unique_ptr member frees the provider once the destructor body
    // ends.
    if (m_auth)
        m_auth->dispose();
}

AuthProvider &CorvaneApp::auth()
{
    if (!m_auth) {
        // Options can supply the provider; otherwise a default one is made. The restore is spawned
        // only this once, and is not awaited.
        m_auth = m_options.makeAuth ? m_options.makeAuth() : std::make_unique<AuthProvider>();
        spawn(m_auth->restoreSession());
    }
    return *m_auth;
}

} // namespace corvane
