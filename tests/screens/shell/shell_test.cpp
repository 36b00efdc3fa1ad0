/*
 * Tests the application shell: the root view moving from checking a stored token to the sign-in
 * screen and the workspace list, a quick sign-out and sign-in that must wait for the previous
 * close before reopening the database file, the startup routine driven through its hooks, the
 * installer callback, platform service registration, and moving the preferences and support
 * folders to the maker's name. ShellTest hands each CorvaneApp options whose makeAuth records the
 * provider it builds in madeAuth, so a test can read the status of the very provider the app
 * holds. AppNamesTest points XDG_DATA_HOME at a temporary folder and, on destruction, restores the
 * application's names and that variable and removes the files at both the old and the new places.
 */
#include "desktop/desktop_settings_store.h"
#include "platform/preferences.h"
#include "screens/screens_fixture.h"
#include "screens/shell/corvane_app.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/startup_routine.h"
#include "screens/shell/workspace_home_screen.h"
#include "theme/theme.h"
#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class ShellTest : public ScreensTest {
protected:
    // Some tests set the test-run marker; unsetting it here keeps it from reaching later tests in
    // the same process.
    ~ShellTest() override { qunsetenv("CORVANE_TEST_RUN"); }

    // A session object of the test's own, handed to the root view.
    CorvaneApp::Options appOptions()
    {
        CorvaneApp::Options o;
        // madeAuth only observes the provider; the returned pointer owns it and goes to whoever
        // called makeAuth. It is overwritten each time the app asks for a new provider.
        o.makeAuth = [this] {
            auto made = makeAuth();
            madeAuth = made.get();
            return made;
        };
        o.opener = opener();
        return o;
    }

    // Counts start() calls through a counter the test owns, and gives a banner named updateBanner
    // that the startup test looks for inside the app's update banner slot.
    struct FakeUpdater : AppUpdater {
        explicit FakeUpdater(int *starts) : starts(starts) {}
        void start() override { ++*starts; }
        QWidget *makeBanner(QWidget *parent) override
        {
            auto *banner = new QLabel(QStringLiteral("Update ready"), parent);
            banner->setObjectName(QStringLiteral("updateBanner"));
            return banner;
        }
        int *starts;
    };

    // Null until the app first calls makeAuth.
    AuthProvider *madeAuth = nullptr;
};

TEST_F(ShellTest, TheRootShowsProgressWhileCheckingThenFollowsTheStatus)
{
    // A stored token: the check goes to the service, which holds its answer back a little.
    const QString token = QString::fromStdString(model.issueToken(user));
    // A 401 held back 300 ms before its head: the provider stays in checking long enough for the
    // checking page to be seen, then the refusal leaves it signed out.
    dev::Reply slow = dev::Reply::json(401, R"({"message":"Unauthenticated.","code":"unauthenticated"})");
    slow.delayBeforeHead = 300ms;
    service->fault("GET /user", 1, slow);
    CorvaneApp::Options options = appOptions();
    options.makeAuth = [this, token] {
        auto made = makeAuth();
        // makeAuth has to return the provider at once, so the token write is spawned, not awaited.
        // Provider and token are passed as parameters because a coroutine's frame keeps its
        // parameters but not the captures of its lambda.
        spawn([](AuthProvider *a, QString t) -> QCoro::Task<> {
            auto writing = a->tokenStore().write(t);
            co_await writing;
        }(made.get(), token));
        madeAuth = made.get();
        return made;
    };
    auto *app = show(std::make_unique<CorvaneApp>(nullptr, nullptr, options), QSize(560, 820));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_GB"));
    ASSERT_EQ(madeAuth->status(), AuthStatus::checking);
    EXPECT_TRUE(find<QWidget>(app, QStringLiteral("checkingPage")));
    EXPECT_FALSE(find<LoginScreen>(app, QStringLiteral("loginScreen")));

    ASSERT_TRUE(waitUntil([&] { return madeAuth->status() == AuthStatus::signedOut; }));
    EXPECT_TRUE(find<LoginScreen>(app, QStringLiteral("loginScreen")));
    EXPECT_FALSE(find<QWidget>(app, QStringLiteral("checkingPage")));

    await(madeAuth->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
    EXPECT_FALSE(find<LoginScreen>(app, QStringLiteral("loginScreen")));
    auto *list = find<WorkspaceListScreen>(app, QStringLiteral("workspaceList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->home() != nullptr; }));
    // The update banner's slot sits above the pages, empty without an updater.
    auto *slot = app->updateBannerSlot();
    // LT against top + 1 means the slot's top is at or above the root's top, so equal tops pass.
    EXPECT_LT(slot->geometry().top(), app->root()->geometry().top() + 1);
    EXPECT_TRUE(slot->findChildren<QWidget *>().isEmpty());
}

// Signed in through the form (Return in the password field): the sign-in
// screen is gone once the home shows.
TEST_F(ShellTest, TheSignInScreenIsDeletedOnceTheHomeShows)
{
    auto *app = show(std::make_unique<CorvaneApp>(nullptr, nullptr, appOptions()), QSize(560, 820));
    ASSERT_TRUE(waitUntil([&] { return madeAuth->status() == AuthStatus::signedOut; }));
    // A QPointer turns null when the sign-in screen is deleted, which the final check relies on; a
    // raw pointer would dangle.
    QPointer<LoginScreen> login = find<LoginScreen>(app, QStringLiteral("loginScreen"));
    ASSERT_TRUE(login);
    find<QLineEdit>(login, QStringLiteral("emailField"))->setText(QStringLiteral("ann@example.com"));
    auto *password = find<QLineEdit>(login, QStringLiteral("passwordField"));
    password->setText(QStringLiteral("pass-ann"));
    // Return in the password field submits the form, so no sign-in button is pressed.
    QTest::keyClick(password, Qt::Key_Return);
    WorkspaceHomeScreen *home = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *list = find<WorkspaceListScreen>(app, QStringLiteral("workspaceList"));
        home = list ? list->home() : nullptr;
        return home && home->isVisible();
    }));
    EXPECT_TRUE(login.isNull());
    ASSERT_TRUE(waitUntil([&] { return home->scope() && !home->scope()->loading(); }));
}

// Signing out and straight back in as the same user reopens the same database
// file: the opening waits until the previous session's close has finished.
TEST_F(ShellTest, SigningBackInQuicklyWaitsForThePreviousCloseBeforeReopening)
{
    // Notes, at each opening, how many cancels the fixture's watch had finished, to show that the
    // second opening waited for the first session's cancel.
    std::vector<int> cancelsDoneAtOpen;
    CorvaneApp::Options options = appOptions();
    options.opener = [this, &cancelsDoneAtOpen](ApiClient &online,
                                                User u) -> QCoro::Task<std::unique_ptr<OfflineSession>> {
        ++openings;
        cancelsDoneAtOpen.push_back(watch->cancelsDone);
        return OfflineSession::open(online, std::move(u), sessionOptions());
    };
    auto *app = show(std::make_unique<CorvaneApp>(nullptr, nullptr, options));
    ASSERT_TRUE(waitUntil([&] { return madeAuth->status() == AuthStatus::signedOut; }));
    await(madeAuth->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
    auto *list = find<WorkspaceListScreen>(app, QStringLiteral("workspaceList"));
    ASSERT_TRUE(waitUntil([&] { return list->session() != nullptr; }));
    ASSERT_EQ(openings, 1);

    // With the cancel held, the sign-out leaves exactly one session closing, so the second sign-in
    // finds the file still in use.
    watch->holdCancel = true;
    await(madeAuth->logout());
    EXPECT_EQ(SessionCloser::instance().closing(), 1);
    await(madeAuth->login(QStringLiteral("ann@example.com"), QStringLiteral("pass-ann")));
    list = find<WorkspaceListScreen>(app, QStringLiteral("workspaceList"));
    ASSERT_TRUE(list);
    // Twenty turns of the event loop give an early opening every chance to happen; the list must
    // still be opening with only one opening done.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(list->opening());
    EXPECT_EQ(openings, 1);

    watch->releaseCancels();
    ASSERT_TRUE(waitUntil([&] { return list->session() != nullptr; }));
    EXPECT_EQ(openings, 2);
    // {0, 1}: the first opening came before any cancel, the second only after the released one had
    // finished.
    EXPECT_EQ(cancelsDoneAtOpen, (std::vector<int>{0, 1}));
    EXPECT_EQ(SessionCloser::instance().closing(), 0);
    // The reopened file works.
    EXPECT_EQ(await(list->session()->store().outbox().waitingEverywhere()), 0);
}

TEST_F(ShellTest, TheEntryRoutineStartsInOrderAndSkipsDesktopFeaturesUnderTheTestMarker)
{
    struct Case {
        const char *what;
        bool testMarker;
        bool initialiseFails;
        bool expectInitialise;
        bool expectDesktop;
    };
    // Under the marker, initialisation is never called and there are no desktop services; a
    // throwing initialisation is tried once and ends with none; a working one is tried once and
    // gives them.
    const Case cases[] = {
        {"under the test-run marker", true, false, false, false},
        {"a failing initialisation", false, true, true, false},
        {"a working initialisation", false, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.testMarker)
            qputenv("CORVANE_TEST_RUN", "1");
        else
            qunsetenv("CORVANE_TEST_RUN");
        auto stored = std::make_shared<MemoryPreferences>();
        // The stored preference sets idleMinutes to 25, which the result's settings store must
        // read back.
        stored->put(DesktopSettingsStore::preferenceKey, QStringLiteral(R"({"idleMinutes":25})"));
        int initialised = 0;
        int starts = 0;
        QString builtVersion;
        QString builtFeed;
        StartupHooks hooks;
        hooks.preferences = stored;
        // Availability reads the marker, so only the first case turns the desktop features off.
        hooks.desktopFeaturesAvailable = [] { return !qEnvironmentVariableIsSet("CORVANE_TEST_RUN"); };
        // The outer lambda is not a coroutine and just returns the task; the inner one takes the
        // counter and flag as parameters so they live in its frame. A throw inside the coroutine
        // surfaces when the routine awaits the task.
        hooks.initialiseDesktopServices = [&initialised, fails = c.initialiseFails]() -> QCoro::Task<> {
            return [](int *count, bool fails) -> QCoro::Task<> {
                ++*count;
                if (fails)
                    throw std::runtime_error("no window manager");
                co_return;
            }(&initialised, fails);
        };
        // With this hook the built feed must be the default base URL followed by /updates.
        hooks.feedUrlFor = [](const QString &base) { return base + QStringLiteral("/updates"); };
        hooks.makeUpdater = [&](QString version, QString feed, std::function<QCoro::Task<>()>) {
            builtVersion = version;
            builtFeed = feed;
            return std::make_unique<FakeUpdater>(&starts);
        };
        hooks.app = appOptions();
        // The assets folder is set before the routine runs, since the application font checked
        // afterwards comes from it.
        setAssetsDir(QStringLiteral(CORVANE_TEST_ASSETS_DIR));
        auto rootView = std::make_unique<QWidget>();
        const StartupResult result = await(runStartupRoutine(rootView.get(), {QStringLiteral("--ignored")}, hooks));
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Inter"));
        EXPECT_EQ(initialised, c.expectInitialise ? 1 : 0);
        EXPECT_EQ(result.desktopServices, c.expectDesktop);
        ASSERT_TRUE(result.settingsStore);
        EXPECT_EQ(result.settingsStore->settings().idleMinutes, 25);
        EXPECT_EQ(builtVersion, QStringLiteral("1.0.3"));
        EXPECT_EQ(builtFeed, ApiClient::defaultBaseUrl() + QStringLiteral("/updates"));
        EXPECT_EQ(starts, 1);
        ASSERT_TRUE(result.app);
        EXPECT_EQ(result.app->parentWidget(), rootView.get());
        EXPECT_TRUE(find<QLabel>(result.app->updateBannerSlot(), QStringLiteral("updateBanner")));
        // Whatever became of the desktop features, the sign-in page follows.
        rootView->resize(560, 820);
        rootView->show();
        ASSERT_TRUE(waitUntil([&] { return find<LoginScreen>(rootView.get(), QStringLiteral("loginScreen")); }));
        // Kept in the fixture's windows so the view and its app outlive this loop iteration.
        windows.push_back(std::move(rootView));
    }
}

TEST_F(ShellTest, TheInstallerCallbackQuitsTheDesktopServicesWhenThereAreAnyThenExitsWithZero)
{
    qputenv("CORVANE_TEST_RUN", "1");
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "with desktop services" : "without desktop services");
        std::vector<std::string> calls;
        StartupHooks hooks;
        hooks.preferences = std::make_shared<MemoryPreferences>();
        hooks.desktopFeaturesAvailable = [desktop] { return desktop; };
        hooks.initialiseDesktopServices = []() -> QCoro::Task<> { co_return; };
        // Both hooks append to one list, so the expectation checks their order as well: quit
        // before exit 0, and no quit without desktop services.
        hooks.quitDesktopServices = [&calls]() -> QCoro::Task<> {
            calls.push_back("quit");
            co_return;
        };
        hooks.exitProcess = [&calls](int code) { calls.push_back("exit " + std::to_string(code)); };
        hooks.applyTheme = [] {};
        hooks.app = appOptions();
        auto rootView = std::make_unique<QWidget>();
        const StartupResult result = await(runStartupRoutine(rootView.get(), {}, hooks));
        await(result.installerLaunched());
        EXPECT_EQ(calls, desktop ? (std::vector<std::string>{"quit", "exit 0"}) : (std::vector<std::string>{"exit 0"}));
        // The root view is kept only after the provider's check has settled.
        ASSERT_TRUE(waitUntil([&] { return madeAuth->status() != AuthStatus::checking; }));
        windows.push_back(std::move(rootView));
    }
}

TEST_F(ShellTest, AFailedRegistrationPrintsOneLineAndTheNextIsAttempted)
{
    std::vector<QString> ran;
    // registering(name) makes a callback that records its name. Of the two failing ones, hotkeys
    // throws a std::runtime_error and package_info throws an int, which is printed as unknown
    // error; each failure gives one line, and preferences still runs after them.
    const auto registering = [&ran](const char *name) { return [&ran, name] { ran.push_back(QLatin1String(name)); }; };
    std::ostringstream out;
    registerPlatformServices({{QStringLiteral("secure_storage"), registering("secure_storage")},
                              {QStringLiteral("hotkeys"), [] { throw std::runtime_error("no X display"); }},
                              {QStringLiteral("package_info"), [] { throw 42; }},
                              {QStringLiteral("preferences"), registering("preferences")}},
                             out);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("secure_storage"), QStringLiteral("preferences")}));
    EXPECT_EQ(out.str(), "`hotkeys` threw an error: no X display. The app may not function as expected until you "
                         "remove this plugin from CMakeLists.txt\n"
                         "`package_info` threw an error: unknown error. The app may not function as expected until "
                         "you remove this plugin from CMakeLists.txt\n");
}

// The places an earlier version used and the ones named after the maker: the
// preferences in this process's private home (Qt reads its folder once), the
// support folders in a data folder of the test's own.
class AppNamesTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so keptData already holds the previous value
    // when the variable is replaced, and the destructor can put it back.
    AppNamesTest() { qputenv("XDG_DATA_HOME", dataDir.path().toUtf8()); }

    const QString company = QStringLiteral("Corvane Studio Ltd");
    // A product of the test's own, so no other test's files are in the way.
    const QString product = QStringLiteral("CorvaneNamesTest");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QByteArray keptData = qgetenv("XDG_DATA_HOME");
    QTemporaryDir dataDir;
    // Relies on dataDir being declared before it, so the temporary folder exists when its path is
    // read.
    const QString data = dataDir.path();
    // QSettings places an application with no organisation name under Unknown Organization, which
    // is where an unnamed earlier run left its file.
    const QString oldSettings = config + QStringLiteral("/Unknown Organization/") + product + QStringLiteral(".ini");
    const QString newSettings = config + QLatin1Char('/') + company + QLatin1Char('/') + product +
                                QStringLiteral(".ini");
    const QString oldFolder = data + QLatin1Char('/') + product;
    const QString newFolder = data + QLatin1Char('/') + company + QLatin1Char('/') + product;

    // Restores names and environment first, then removes whatever the test left at either place.
    ~AppNamesTest() override
    {
        QCoreApplication::setOrganizationName(keptOrganisation);
        QCoreApplication::setApplicationName(keptApplication);
        qputenv("XDG_DATA_HOME", keptData);
        clear();
    }

    void clear()
    {
        for (const QString &file : {oldSettings, newSettings})
            QFile::remove(file);
        // rmdir only removes an empty folder, so the unnamed maker's folder goes only when no
        // other file is left in it.
        QDir().rmdir(QFileInfo(oldSettings).absolutePath());
        for (const QString &folder : {oldFolder, newFolder})
            QDir(folder).removeRecursively();
    }

    static void writeSetting(const QString &file, const QString &value)
    {
        await(SettingsPreferences(file).setString(QStringLiteral("auth.user"), value));
    }
    static void writeDatabase(const QString &folder, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/offline")));
        QFile file(folder + QStringLiteral("/offline/user-7.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Returns an empty array when the file cannot be opened, which matches neither row text.
    static QByteArray databaseIn(const QString &folder)
    {
        QFile file(folder + QStringLiteral("/offline/user-7.sqlite"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    const QString keptOrganisation = QCoreApplication::organizationName();
    const QString keptApplication = QCoreApplication::applicationName();
};

TEST_F(AppNamesTest, AnUpgradeFindsItsPreferencesAndWorkingCopyUnderTheMakersName)
{
    const struct {
        const char *name;
        bool oldFiles, newFiles;
    } cases[] = {
        {"an upgrade", true, false},
        {"a first run", false, false},
        {"a run after the move", false, true},
        // Both there (an older version ran again meanwhile): the new place wins, the old is left alone.
        {"both there", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.oldFiles) {
            writeSetting(oldSettings, QStringLiteral("old"));
            writeDatabase(oldFolder, "old rows");
        }
        if (c.newFiles) {
            writeSetting(newSettings, QStringLiteral("new"));
            writeDatabase(newFolder, "new rows");
        }
        // The step under test: it sets the names and moves or keeps the old files.
        nameApplication(company, product);

        EXPECT_EQ(QCoreApplication::organizationName(), company);
        EXPECT_EQ(QCoreApplication::applicationName(), product);
        // On this platform the writable data location is the data home, then the organisation,
        // then the application, so it is the new folder.
        EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), newFolder);
        const std::optional<QString> user = await(SettingsPreferences().getString(QStringLiteral("auth.user")));
        // When both places held files the new one's value must win; with only the old ones, the
        // old value must have been moved over.
        if (c.newFiles || c.oldFiles) {
            const QString expected = c.newFiles ? QStringLiteral("new") : QStringLiteral("old");
            EXPECT_EQ(user, expected);
            EXPECT_EQ(databaseIn(newFolder), expected == QStringLiteral("new") ? "new rows" : "old rows");
        } else {
            EXPECT_FALSE(user);
            EXPECT_FALSE(QFileInfo::exists(newFolder));
        }
        // The old files remain only when both places existed and nothing was moved.
        EXPECT_EQ(QFileInfo::exists(oldSettings), c.oldFiles && c.newFiles);
        EXPECT_EQ(QFileInfo::exists(oldFolder), c.oldFiles && c.newFiles);
        // The emptied folder of the unnamed maker goes; one still holding a file stays.
        EXPECT_EQ(QFileInfo::exists(QFileInfo(oldSettings).absolutePath()), c.oldFiles && c.newFiles);
    }
}

TEST_F(AppNamesTest, WhatCannotMoveKeepsTheOldNamesAndLeavesEverythingInPlace)
{
    for (const bool blockFolder : {true, false}) {
        SCOPED_TRACE(blockFolder ? "the support folder cannot move" : "the preferences cannot move");
        clear();
        writeSetting(oldSettings, QStringLiteral("old"));
        writeDatabase(oldFolder, "old rows");
        // A file where the maker's folder would go, under a maker's name of
        // this test's own (other tests keep files under the real one).
        const QString maker = QStringLiteral("Blocked Maker Ltd");
        // A plain file at the maker's folder path, in data or config home, so that folder cannot
        // be created there.
        QFile blocker((blockFolder ? data : config) + QLatin1Char('/') + maker);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        nameApplication(maker, product);
        // Removed before the checks, so the check for a maker folder below cannot be passed by the
        // blocker itself.
        blocker.remove();
        // An empty organisation name means the old names were kept, so the data location falls
        // back to the old folder directly under the data home.
        EXPECT_EQ(QCoreApplication::organizationName(), QString());
        EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), oldFolder);
        EXPECT_EQ(await(SettingsPreferences().getString(QStringLiteral("auth.user"))), QStringLiteral("old"));
        EXPECT_EQ(databaseIn(oldFolder), "old rows");
        EXPECT_FALSE(QFileInfo::exists(data + QLatin1Char('/') + maker + QLatin1Char('/') + product));
        // Clears anything made under the test's own maker name before the next case.
        QDir(data + QLatin1Char('/') + maker).removeRecursively();
    }
}

} // namespace
