/*
 * Shows the signed-in user's workspaces: a page for no workspaces or no connection, a spinner
 * while the user's offline session opens, or the home of the first workspace, rebuilt on each
 * change of the auth provider. openFor replaces the session: it drops the home that used the old
 * one, hands the old session to the process-wide SessionCloser, waits until every background close
 * has finished, then opens the new one and wires its callbacks. SessionCloser owns closing
 * sessions until their close ends and emits closed after each one, which allClosed waits on. The
 * shared m_alive flag lets coroutines that outlive the screen stop after their awaits.
 */
#include "screens/shell/workspace_list_screen.h"

#include "api/api_exception.h"
#include "offline/local_storage_exception.h"
#include "offline/offline_session.h"
#include "screens/shell/workspace_home_screen.h"
#include "screens/sync/sync_panel.h"
#include "state/app_messages.h"
#include "state/auth_provider.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"

#include <QCoroSignal>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

// ---------------------------------------------------------------------------
// Closing in the background

SessionCloser &SessionCloser::instance()
{
    // Lives as long as the process; sessions still closing at exit need no care.
    static auto *closer = new SessionCloser;
    return *closer;
}

void SessionCloser::closeLater(std::unique_ptr<OfflineSession> session)
{
    // A null session, as when none was opened yet or opening failed, is ignored.
    if (!session)
        return;
    // The raw pointer is taken before the move so that finish can find its entry; m_closing owns
    // the session until then.
    OfflineSession *held = session.get();
    m_closing.push_back(std::move(session));
    spawn(finish(held));
}

QCoro::Task<> SessionCloser::finish(OfflineSession *session)
{
    // A failed close is swallowed, so the entry is always removed and closed always emitted.
    try {
        auto closing = session->close();
        co_await closing;
    } catch (...) {
        // The session is released all the same; its database closes with it.
    }
    m_closing.erase(std::remove_if(m_closing.begin(), m_closing.end(),
                                   [session](const auto &held) { return held.get() == session; }),
                    m_closing.end());
    emit closed();
}

QCoro::Task<> SessionCloser::allClosed()
{
    // Loops because each closed signal may belong to another session; returns at once when nothing
    // is closing.
    while (!m_closing.empty())
        co_await qCoro(this, &SessionCloser::closed);
}

// ---------------------------------------------------------------------------
// Screen

QString WorkspaceListScreen::offlineProblemText(std::exception_ptr error)
{
    // Used for any error but a LocalStorageException, whose own message replaces it; both get the
    // online-only sentence appended.
    QString reason = QStringLiteral("Corvane can't keep your data on this computer.");
    try {
        std::rethrow_exception(error);
    } catch (const LocalStorageException &e) {
        reason = e.message();
    } catch (...) {
    }
    return reason + QStringLiteral(" Until Corvane restarts, it works online only.");
}

QCoro::Task<std::unique_ptr<OfflineSession>> WorkspaceListScreen::defaultOpen(ApiClient &online, User user)
{
    auto opening = OfflineSession::open(online, std::move(user));
    co_return co_await opening;
}

WorkspaceListScreen::WorkspaceListScreen(AuthProvider &auth, SessionOpener opener, QWidget *parent)
    : WorkspaceListScreen(auth, std::move(opener), AppLinks{}, parent)
{
}

WorkspaceListScreen::WorkspaceListScreen(AuthProvider &auth, SessionOpener opener, AppLinks app, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_opener(opener ? std::move(opener) : SessionOpener(&defaultOpen)),
      m_app(std::move(app))
{
    setObjectName(QStringLiteral("workspaceList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every auth change, such as sign-in, sign-out or a retry's result, reruns rebuild.
    connect(&m_auth, &AuthProvider::changed, this, &WorkspaceListScreen::rebuild);
    rebuild();
}

WorkspaceListScreen::~WorkspaceListScreen()
{
    *m_alive = false;
    // The home holds the session's api object and engine: it goes first.
    delete m_home;
    m_home = nullptr;
    // Handed to the closer because a destructor can't await the close.
    SessionCloser::instance().closeLater(std::move(m_session));
}

void WorkspaceListScreen::showPage(QWidget *page)
{
    // Showing the current page again is a no-op, so it is not deleted.
    if (page == m_page)
        return;
    if (m_page) {
        // Clears m_home before the delete, so it never points at a deleted home.
        if (m_page == m_home)
            m_home = nullptr;
        layout()->removeWidget(m_page);
        delete m_page;
    }
    m_page = page;
    layout()->addWidget(page);
    page->show();
}

void WorkspaceListScreen::rebuild()
{
    // Decides in order: no workspaces gives the empty page; a session not opened for the current
    // user starts an opening behind a spinner; otherwise a home is made once.
    const auto &workspaces = m_auth.workspaces();
    if (workspaces.empty()) {
        showPage(makeEmptyPage());
        return;
    }
    const auto &user = m_auth.user();
    // True when nobody is signed in or the session was opened for this user's id.
    const auto openedForUser = [this, &user] { return !user || (m_userId && *m_userId == user->id); };
    if (!openedForUser()) {
        // At most one opening runs; a second auth change while opening only keeps the spinner.
        if (!m_opening)
            spawn(openFor(*user));
        // An opening that finished at once has shown the home already.
        if (openedForUser())
            return;
        // The spinner page is made once, so repeated changes during an opening don't recreate it.
        if (!m_page || m_page->objectName() != QStringLiteral("openingPage")) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("openingPage"));
            auto *l = new QVBoxLayout(page);
            auto *spinner = new Spinner(28, page);
            l->addStretch(1);
            l->addWidget(spinner, 0, Qt::AlignHCenter);
            l->addStretch(1);
            showPage(page);
        }
        return;
    }
    // An existing home is kept as it is.
    if (m_home)
        return;
    // Made in place: moving a built home here would restyle each of its widgets.
    auto *home = new WorkspaceHomeScreen(m_auth, m_session.get(), workspaces.front(), m_app, this);
    home->setOfflineProblem(m_offlineProblem);
    showPage(home);
    m_home = home;
}

QWidget *WorkspaceListScreen::makeEmptyPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("noWorkspacesPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(themedSheet(QStringLiteral("QWidget#appBar { background: @ink; }")));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 8, 0);
    const auto &user = m_auth.user();
    auto *title = new QLabel(user ? user->name : QStringLiteral("Corvane"), bar);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(themedSheet(QStringLiteral("color: @onFill; font-size: 18px; font-weight: 600;")));
    barRow->addWidget(title, 1);
    auto *signOutButton = new QPushButton(bar);
    signOutButton->setObjectName(QStringLiteral("signOutButton"));
    signOutButton->setToolTip(QStringLiteral("Sign out"));
    signOutButton->setAccessibleName(QStringLiteral("Sign out"));
    signOutButton->setIcon(makeIcon(Icon::logout, Qt::white));
    signOutButton->setIconSize(QSize(22, 22));
    signOutButton->setFixedSize(40, 40);
    signOutButton->setFlat(true);
    signOutButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 8px; background: transparent; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 20); }") +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(signOutButton);
    connect(signOutButton, &QPushButton::clicked, this, [this] { spawn(signOut()); });
    barRow->addWidget(signOutButton);
    layout->addWidget(bar);

    auto *body = new QWidget(page);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);
    column->addStretch(1);
    // Offline: an icon, the provider's reason and a retry button instead of the plain "no
    // workspaces" text.
    if (m_auth.offline()) {
        auto *icon = new QLabel(body);
        icon->setPixmap(
            makeIcon(Icon::cloudOff, colour(colours::secondaryText)).pixmap(QSize(40, 40), devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        // Falls back to a fixed reason when the provider gives no message.
        const QString reason = m_auth.offlineMessage().value_or(QStringLiteral("Can't reach Corvane."));
        auto *text = new QLabel(reason + QStringLiteral(" Your workspaces will appear once it can connect."), body);
        text->setObjectName(QStringLiteral("noWorkspacesText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setMaximumWidth(420);
        // In a row, not aligned in the column: an aligned label gets the
        // height of its hint, not of its wrapped lines.
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(text, 100);
        row->addStretch(1);
        column->addLayout(row);
        auto *again = new QPushButton(QStringLiteral("Try again"), body);
        again->setObjectName(QStringLiteral("tryAgainButton"));
        // The retry's outcome comes back through the provider's changed signal and so through
        // rebuild.
        connect(again, &QPushButton::clicked, this, [this] { spawn(m_auth.retry()); });
        column->addWidget(again, 0, Qt::AlignHCenter);
    } else {
        auto *text = new QLabel(QStringLiteral("No workspaces yet."), body);
        text->setObjectName(QStringLiteral("noWorkspacesText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    layout->addWidget(body, 1);
    return page;
}

QCoro::Task<> WorkspaceListScreen::openFor(User user)
{
    // Returns at once for a user already opened or while another opening runs.
    if ((m_userId && *m_userId == user.id) || m_opening)
        co_return;
    // A copy of the shared flag, still readable after this screen is deleted.
    const auto alive = m_alive;
    m_opening = true;
    // The home uses the session being replaced: it goes with it.
    if (m_home) {
        // A blank page replaces the home, and showPage deletes the home.
        showPage(new QWidget);
        m_home = nullptr;
    }
    SessionCloser::instance().closeLater(std::move(m_session));
    // A close still under way (this screen's, or that of the screen before a
    // quick sign-out and sign-in) releases its file first.
    auto waiting = SessionCloser::instance().allClosed();
    co_await waiting;

    std::unique_ptr<OfflineSession> session;
    std::optional<QString> problem;
    // Skips opening when the screen died during the wait.
    if (*alive) {
        try {
            auto opening = m_opener(m_auth.api(), user);
            session = co_await opening;
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Offline data unavailable: ") +
                                      describeError(std::current_exception());
            // A failed opening leaves the session null, so the home works online and shows this
            // problem.
            problem = offlineProblemText(std::current_exception());
        }
    }
    if (!*alive) {
        // With the screen gone nothing would hold the session, so it is closed here.
        if (session) {
            auto closing = session->close();
            co_await closing;
        }
        co_return;
    }
    if (session) {
        OfflineSession *s = session.get();
        // The session is used before the count's wait only; the auth provider
        // goes with the app and is checked before each use.
        const QPointer<AuthProvider> auth(&m_auth);
        // When the session ends, the count of outbox entries waiting in every workspace is passed
        // to the provider's sessionEnded.
        s->onSessionEnded = [s, auth] {
            spawn([](OfflineSession *s, QPointer<AuthProvider> auth) -> QCoro::Task<> {
                auto counting = s->store().outbox().waitingEverywhere();
                const std::int64_t waiting = co_await counting;
                if (!auth)
                    co_return;
                auto ending = auth->sessionEnded(waiting);
                co_await ending;
            }(s, auth));
        };
        // A removed workspace shows its message and asks the provider to reload the workspace
        // list.
        s->onWorkspaceRemoved = [auth](std::int64_t, QString message) {
            showAppMessage(message);
            if (auth)
                spawn(auth->retry());
        };
        spawn(s->syncAllWaiting());
        // Only online, where the provider's list is current, is it remembered and then checked by
        // id.
        if (!m_auth.offline()) {
            std::vector<std::int64_t> ids;
            for (const Workspace &w : m_auth.workspaces())
                ids.push_back(w.id);
            spawn([](QPointer<WorkspaceListScreen> self, OfflineSession *s, std::vector<Workspace> workspaces,
                     std::vector<std::int64_t> ids) -> QCoro::Task<> {
                auto remembering = s->rememberWorkspaces(std::move(workspaces));
                co_await remembering;
                // The session lives while this screen holds it.
                if (!self || self->session() != s)
                    co_return;
                auto checking = s->checkWorkspaces(std::move(ids));
                co_await checking;
            }(QPointer<WorkspaceListScreen>(this), s, m_auth.workspaces(), std::move(ids)));
        }
    }
    // Set before rebuild so openedForUser holds and the home is made with the new session and
    // problem.
    m_session = std::move(session);
    m_offlineProblem = problem;
    m_userId = user.id;
    m_opening = false;
    rebuild();
    if (problem)
        showAppMessage(*problem);
    // Emitted after failed openings too, when the session is null.
    emit sessionOpened();
}

QCoro::Task<> WorkspaceListScreen::signOut()
{
    // The session may be null here; it is passed as it is.
    auto signingOut = confirmAndSignOut(this, m_session.get(), m_auth);
    co_await signingOut;
}

} // namespace corvane
