/*
 * Drives the sign-in screen and the app root through the screens fixture. Each test builds an auth
 * object with makeAuth, shows a widget in a 560×820 window, fills fields and presses buttons found
 * by object name, and then waits on auth->status(), screen->busy() or auth->offline(). The
 * fixture's service can be stopped, restarted or told to fault a reply, which steers which banner
 * text appears. Requests sent to kLogin are read back with requestsOf to check what was sent, or
 * that nothing was. The auth, model, user, service, openings and windows members are shared with
 * the fixture.
 */
#include "screens/screens_fixture.h"
#include "screens/screenshot_folder.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/login_screen.h"
#include "support/focus_chain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

class SignInTest : public ScreensTest {
protected:
    // Each call replaces auth, so every loop case gets a fresh session and a fresh screen. The
    // session restore is awaited before the screen is built, so the screen is constructed against
    // a settled status.
    LoginScreen *loginScreen()
    {
        auth = makeAuth();
        await(auth->restoreSession());
        return show(std::make_unique<LoginScreen>(*auth), QSize(560, 820));
    }

    // Sets the text directly rather than typing it, so no key events reach the fields.
    static void fill(LoginScreen *screen, const QString &email, const QString &password)
    {
        find<QLineEdit>(screen, QStringLiteral("emailField"))->setText(email);
        find<QLineEdit>(screen, QStringLiteral("passwordField"))->setText(password);
    }

    static void press(LoginScreen *screen)
    {
        QTest::mouseClick(find<QPushButton>(screen, QStringLiteral("signInButton")), Qt::LeftButton);
    }
};

// Tab meets the email, the password and the button and nothing else (no stop
// that shows nothing); Enter on the focused button signs in.
TEST_F(SignInTest, TabMeetsTheFieldsAndTheButtonOnly)
{
    // The theme is applied before any widget is built.
    useAppTheme(CORVANE_TEST_ASSETS_DIR);
    LoginScreen *screen = loginScreen();
    // The Tab cycle must hold exactly these three names in this order; any extra stop fails the
    // round.
    EXPECT_NO_FATAL_FAILURE(expectTabRound(screen, {"emailField", "passwordField", "signInButton"}));
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("pass-ann"));
    // TabFocusReason makes the focus look as if it came by Tab. The Return below goes to whatever
    // QApplication reports as focused, which this line makes the button.
    find<QPushButton>(screen, QStringLiteral("signInButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return auth->status() == AuthStatus::signedIn; }));
}

TEST_F(SignInTest, EmptyFieldsShowTheirRequiredTextsAndSendNothing)
{
    // Each row gives the typed values and which of the two required-field labels must then be
    // visible.
    struct Case {
        const char *email;
        const char *password;
        bool emailError;
        bool passwordError;
    };
    const Case cases[] = {
        {"", "", true, true},
        {"ann@example.com", "", false, true},
        {"", "pass-ann", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("email '") + c.email + "' password '" + c.password + "'");
        LoginScreen *screen = loginScreen();
        fill(screen, QString::fromUtf8(c.email), QString::fromUtf8(c.password));
        press(screen);
        // Lets the press's effects on label visibility settle before they are read.
        QCoreApplication::processEvents();
        auto *emailError = find<QLabel>(screen, QStringLiteral("emailError"));
        auto *passwordError = find<QLabel>(screen, QStringLiteral("passwordError"));
        EXPECT_EQ(emailError->isVisible(), c.emailError);
        EXPECT_EQ(passwordError->isVisible(), c.passwordError);
        // A hidden label must also hold an empty text, not a leftover message.
        EXPECT_EQ(emailError->text(), c.emailError ? QStringLiteral("Email is required") : QString());
        EXPECT_EQ(passwordError->text(), c.passwordError ? QStringLiteral("Password is required") : QString());
        EXPECT_FALSE(screen->busy());
        // This holds across all three cases because no case may send a login; validation stops the
        // submit first.
        EXPECT_TRUE(requestsOf(kLogin).empty());
    }
}

TEST_F(SignInTest, SendsTheEmailTrimmedAndThePasswordAsTyped)
{
    // The stored password has leading and trailing spaces, so it matches only if the password is
    // sent untrimmed.
    user = model.addUser("Bea", "bea@example.com", " spaced pass ");
    LoginScreen *screen = loginScreen();
    fill(screen, QStringLiteral("  bea@example.com \t"), QStringLiteral(" spaced pass "));
    // Enter in the password field submits.
    QTest::keyClick(find<QLineEdit>(screen, QStringLiteral("passwordField")), Qt::Key_Return);
    // Checked right after the key click, before any waiting, so busy and the disabled button must
    // be set as the request starts.
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(find<QPushButton>(screen, QStringLiteral("signInButton"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return auth->status() == AuthStatus::signedIn; }));
    const auto logins = requestsOf(kLogin);
    // Exactly one login request: a single Return submits once.
    ASSERT_EQ(logins.size(), 1u);
    const Json body = Json::parse(logins[0].body);
    EXPECT_EQ(body["email"], "bea@example.com");
    EXPECT_EQ(body["password"], " spaced pass ");
    EXPECT_EQ(auth->user()->name, QStringLiteral("Bea"));
}

TEST_F(SignInTest, ARefusalShowsTheServicesMessageUntilTheNextSubmit)
{
    LoginScreen *screen = loginScreen();
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
    press(screen);
    // Waits on busy rather than status, because a refusal leaves the status signedOut.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    auto *banner = find<QWidget>(screen, QStringLiteral("errorBanner"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(textOf(screen, QStringLiteral("errorBannerText")),
              QStringLiteral("These credentials do not match our records."));
    EXPECT_TRUE(find<QPushButton>(screen, QStringLiteral("signInButton"))->isEnabled());
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);

    // The next submit clears the banner while it runs.
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("pass-ann"));
    // After this press the banner must already be hidden, before the request completes.
    press(screen);
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(waitUntil([&] { return auth->status() == AuthStatus::signedIn; }));
}

TEST_F(SignInTest, AnUnreachableServiceShowsTheConnectionTextInTheBanner)
{
    LoginScreen *screen = loginScreen();
    // The service is stopped only after the session restore, so only the login call meets the
    // outage.
    service->stop();
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("pass-ann"));
    press(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("errorBannerText")),
              QStringLiteral("Can't reach Corvane. Check your connection and try again."));
}

TEST_F(SignInTest, AnUnreadableAnswerShowsTheUnexpectedResponseTextInTheBanner)
{
    LoginScreen *screen = loginScreen();
    // Answers 200, but token, user and workspaces each have the wrong JSON type, so the reply
    // cannot be read.
    service->fault(kLogin, 1, dev::Reply::json(200, R"({"token":5,"user":[],"workspaces":{}})"));
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("pass-ann"));
    press(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(find<QWidget>(screen, QStringLiteral("errorBanner"))->isVisible());
    EXPECT_EQ(textOf(screen, QStringLiteral("errorBannerText")), NetworkException::kUnexpectedResponseMessage);
    EXPECT_TRUE(find<QPushButton>(screen, QStringLiteral("signInButton"))->isEnabled());
    EXPECT_EQ(auth->status(), AuthStatus::signedOut);
}

TEST_F(SignInTest, TheSessionEndedMessageShowsUntilAnotherErrorReplacesIt)
{
    signedInAuth();
    // The count 2 passed here shows up in the banner as "your 2 waiting changes".
    await(auth->sessionEnded(2));
    // Built directly instead of through loginScreen, so auth keeps the ended session that sets the
    // banner.
    auto *screen = show(std::make_unique<LoginScreen>(*auth), QSize(560, 820));
    EXPECT_EQ(textOf(screen, QStringLiteral("errorBannerText")),
              QStringLiteral("Your session has ended. Sign in again to sync your 2 waiting changes."));
    fill(screen, QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
    press(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("errorBannerText")),
              QStringLiteral("These credentials do not match our records."));
}

// Signed in from a stored token while the service cannot be reached and
// nothing was cached: no user, no workspaces, the connection text.
TEST_F(SignInTest, SignedInWithoutConnectionOrCacheShowsTheUnreachableTextWithTryAgain)
{
    auth = makeAuth();
    // A token is stored while the service is still up; the restore then runs with the service
    // stopped, which yields signedIn and offline together.
    await(auth->tokenStore().write(QString::fromStdString(model.issueToken(user))));
    service->stop();
    await(auth->restoreSession());
    ASSERT_EQ(auth->status(), AuthStatus::signedIn);
    ASSERT_TRUE(auth->offline());

    // No workspace may be opened, so openings stays 0.
    auto *root = show(std::make_unique<AppRoot>(*auth, opener()), QSize(560, 820));
    auto *page = find<QWidget>(root, QStringLiteral("noWorkspacesPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(textOf(page, QStringLiteral("appBarTitle")), QStringLiteral("Corvane"));
    EXPECT_EQ(textOf(page, QStringLiteral("noWorkspacesText")),
              QStringLiteral("Can't reach Corvane. Check your connection and try again. Your workspaces will appear "
                             "once it can connect."));
    auto *again = find<QPushButton>(page, QStringLiteral("tryAgainButton"));
    ASSERT_TRUE(again);
    EXPECT_EQ(openings, 0);
    // The keys reach the bar's Sign out and Try again, as they read.
    EXPECT_NO_FATAL_FAILURE(expectTabRound(page, {"signOutButton", "tryAgainButton"}));

    // "Try again" checks the session: back online, the home of the first workspace.
    startService();
    // With the service started again, a click must bring auth back online.
    again->click();
    ASSERT_TRUE(waitUntil([&] { return !auth->offline(); }));
}

TEST_F(SignInTest, OnlineWithNoWorkspacesTheListSaysSoAndOpensNoSession)
{
    // This account is expected to have no workspaces; only the name and credentials are used
    // below.
    const std::int64_t lonely = model.addUser("Cy Lone", "cy@example.com", "pass-cy");
    (void)lonely;
    auth = makeAuth();
    // Signs in through auth directly, without the sign-in screen.
    await(auth->login(QStringLiteral("cy@example.com"), QStringLiteral("pass-cy")));
    auto *root = show(std::make_unique<AppRoot>(*auth, opener()), QSize(560, 820));
    auto *page = find<QWidget>(root, QStringLiteral("noWorkspacesPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(textOf(page, QStringLiteral("appBarTitle")), QStringLiteral("Cy Lone"));
    EXPECT_EQ(textOf(page, QStringLiteral("noWorkspacesText")), QStringLiteral("No workspaces yet."));
    // Online, the page offers no try-again button.
    EXPECT_FALSE(find<QPushButton>(page, QStringLiteral("tryAgainButton")));
    EXPECT_EQ(find<QPushButton>(page, QStringLiteral("signOutButton"))->toolTip(), QStringLiteral("Sign out"));
    EXPECT_EQ(openings, 0);
    // Nothing waits without a session: signing out asks nothing.
    find<QPushButton>(page, QStringLiteral("signOutButton"))->click();
    // Signing out must reach signedOut.
    ASSERT_TRUE(waitUntil([&] { return auth->status() == AuthStatus::signedOut; }));
}

} // namespace

// The window is up (the stored session is being checked) before the sign-in
// screen replaces the progress page: the keys are in the e-mail field, or in
// the password field when the e-mail is already there, and typing fills it.
TEST_F(SignInTest, TheFirstFieldToFillHasTheKeysWhenTheScreenShows)
{
    struct Case {
        const char *email;
        const char *focused;
    };
    for (const Case &c : {Case{"", "emailField"}, Case{"ann@example.com", "passwordField"}}) {
        SCOPED_TRACE(c.focused);
        // A stacked widget stands in for the window, and a button that takes no focus plays the
        // progress page, so no widget holds the keys before the sign-in screen arrives.
        auto *window = show(std::make_unique<QStackedWidget>(), QSize(560, 820));
        auto *checking = new QPushButton(QStringLiteral("Checking"), window);
        checking->setFocusPolicy(Qt::NoFocus);
        window->addWidget(checking);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Proves the focus found later came from the sign-in screen and not from the progress
        // page.
        ASSERT_FALSE(QApplication::focusWidget());

        auth = makeAuth();
        await(auth->restoreSession());
        auto *screen = new LoginScreen(*auth);
        // The email is filled before the screen is shown, so when it appears the screen must pick
        // the first empty field.
        find<QLineEdit>(screen, QStringLiteral("emailField"))->setText(QString::fromLatin1(c.email));
        window->addWidget(screen);
        window->setCurrentWidget(screen);
        // Lets the page switch and the focus change be processed before focusWidget is read.
        QCoreApplication::processEvents();
        QWidget *keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->objectName(), QString::fromLatin1(c.focused));
        // Typing into the focused widget must land in the expected field.
        QTest::keyClicks(keys, QStringLiteral("typed"));
        EXPECT_EQ(find<QLineEdit>(screen, QString::fromLatin1(c.focused))->text(), QStringLiteral("typed"));
        // Closes this case's window so the next case starts again with nothing focused.
        windows.clear();
    }
}
