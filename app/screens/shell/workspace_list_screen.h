#pragma once

// The signed-in root: opens the signed-in user's offline session once per
// user id, wires its callbacks to the session and the message bar, and shows
// the home of the user's first workspace, or a page of its own when the user
// has no workspaces.

#include "api/api_client.h"
#include "models/user.h"
#include "offline/offline_session.h"
#include "screens/shell/app_links.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AuthProvider;
class WorkspaceHomeScreen;

// Opens the user's offline session; the default is OfflineSession::open.
using SessionOpener = std::function<QCoro::Task<std::unique_ptr<OfflineSession>>(ApiClient &online, User user)>;

// Closes offline sessions that their screens gave up without waiting, and
// keeps each one alive until its close has finished. An opening waits for
// these closes first, so a database file is never opened twice at once.
class SessionCloser : public QObject {
    Q_OBJECT
public:
    static SessionCloser &instance();

    void closeLater(std::unique_ptr<OfflineSession> session);
    int closing() const { return int(m_closing.size()); }
    // Completes once no close is under way.
    QCoro::Task<> allClosed();

signals:
    void closed();

private:
    // `session` is held in m_closing until this erases it.
    QCoro::Task<> finish(OfflineSession *session);

    std::vector<std::unique_ptr<OfflineSession>> m_closing;
};

class WorkspaceListScreen : public QWidget {
    Q_OBJECT
public:
    WorkspaceListScreen(AuthProvider &auth, SessionOpener opener = {}, QWidget *parent = nullptr);
    // `app` goes to the homes it shows.
    WorkspaceListScreen(AuthProvider &auth, SessionOpener opener, AppLinks app, QWidget *parent = nullptr);
    // Closes the session without waiting.
    ~WorkspaceListScreen() override;

    OfflineSession *session() const { return m_session.get(); }
    bool opening() const { return m_opening; }
    WorkspaceHomeScreen *home() const { return m_home; }

    static QCoro::Task<std::unique_ptr<OfflineSession>> defaultOpen(ApiClient &online, User user);

signals:
    // After each opening finished (with a session or without one).
    void sessionOpened();

private:
    // What the user is told when the session could not be opened.
    static QString offlineProblemText(std::exception_ptr error);
    void rebuild();
    void showPage(QWidget *page);
    QWidget *makeEmptyPage();
    QCoro::Task<> openFor(User user);
    QCoro::Task<> signOut();

    // The app's auth provider; the app deletes its pages before it.
    AuthProvider &m_auth;
    SessionOpener m_opener;
    AppLinks m_app;
    std::unique_ptr<OfflineSession> m_session;
    std::optional<std::int64_t> m_userId;
    std::optional<QString> m_offlineProblem;
    bool m_opening = false;
    QWidget *m_page = nullptr;
    WorkspaceHomeScreen *m_home = nullptr;
    // Set while the screen is destroyed, so an opening under way closes what it opened.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
