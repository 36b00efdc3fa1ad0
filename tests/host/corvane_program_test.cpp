// The real Corvane program (the host with data/app.so) signed in to the dev
// service, ended as a desktop ends it: from the tray's menu through the
// desktop shell's D-Bus call, or by the window manager's close request.
#include "desktop_session.h"

#include "corvane/build_config.h"
#include "desktop/desktop_settings_store.h"
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "platform/app_channels.h"
#include "platform/preferences.h"
#include "secure_storage_plugin.h"
#include "state/token_store.h"
#include "support/coro.h"
#include "utils/qstring_print.h"
#include "x11_requests.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Starting, signing in and showing the home under the sanitizers is slow on a
// small machine.
constexpr auto kLong = 90s;

// The X server as a window manager sees it.
class WindowManagerView {
public:
    WindowManagerView() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~WindowManagerView() { xcb_disconnect(m_connection); }

    bool connected() const { return !xcb_connection_has_error(m_connection); }

    // The mapped top-level titled exactly "Corvane"; 0 when there is none.
    static xcb_window_t shownWindow()
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), QStringLiteral("^Corvane$")});
        if (!xdotool.waitForFinished(30'000)) {
            xdotool.kill();
            xdotool.waitForFinished();
            return 0;
        }
        return QString::fromUtf8(xdotool.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).toUInt();
    }

    bool viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    void requestClose(xcb_window_t window) { test::requestClose(m_connection, window); }

    // Waits for the next top-level window to map and returns it (0 when none
    // maps in time); a window manager's close can follow at once.
    xcb_window_t nextMappedWindow(std::chrono::milliseconds limit)
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 50);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                free(event);
                if (mapped)
                    return window;
            }
        }
        return 0;
    }

private:
    xcb_connection_t *m_connection;
};

class CorvaneProgramTest : public test::DesktopSessionTest {
protected:
    void SetUp() override
    {
        test::DesktopSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(x11.connected());
        // The program shares this process's home (the shared test main made
        // it): what is written here is what the program reads.
        QFile::remove(programSettingsPath());
        QFile::remove(earlierSettingsPath());
        ASSERT_NO_FATAL_FAILURE(startKeyring());
        shell = std::make_unique<test::DesktopFakes>(QStringList{QStringLiteral("shell")});
        ASSERT_TRUE(shell->started());

        ASSERT_NO_FATAL_FAILURE(startService());
    }

    // One dev service and one stored token for the suite, like the keyring.
    static void startService()
    {
        if (service)
            return;
        // The program talks to the address it was built with.
        const QUrl address(QString::fromUtf8(CORVANE_API_BASE_URL));
        ASSERT_EQ(address.host(), QStringLiteral("127.0.0.1")) << "the build talks to another service";
        model = std::make_unique<dev::ServiceModel>();
        service = std::make_unique<dev::DevService>(dev::DevService::Options{false, address.port(), "127.0.0.1"});
        const std::int64_t user = model->addUser("Ann Smith", "ann@example.com", "pass-ann");
        model->addWorkspace("Studio", user);
        dev::serveModel(*service, *model);
        ASSERT_TRUE(service->start()) << "port " << address.port() << " is taken";
        ASSERT_NO_FATAL_FAILURE(storeToken(model->issueToken(user)));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        shell.reset();
    }

    // One keyring for the suite: this process's Secret Service client keeps
    // its session with the daemon it first met, and an item stored again
    // over an old one is not always found by the next reader.
    static void TearDownTestSuite()
    {
        if (keyring && keyring->state() != QProcess::NotRunning) {
            keyring->terminate();
            if (!keyring->waitForFinished(5000)) {
                keyring->kill();
                keyring->waitForFinished();
            }
        }
        keyring.reset();
        runtime.reset();
        if (service)
            service->stop();
        service.reset();
        model.reset();
    }

    // The file the program keeps its preferences in, under the maker's name.
    static QString programSettingsPath()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(build::companyName),
                         QString::fromUtf8(build::productName))
            .fileName();
    }

    // An unlocked keyring on the session bus, so storing a token asks nothing.
    static void startKeyring()
    {
        if (keyring)
            return;
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
        runtime = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(runtime->isValid());
        keyring = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
        keyring->setProcessEnvironment(env);
        keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring->start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring->waitForStarted(10'000));
        keyring->write("test-keyring-password");
        keyring->closeWriteChannel();
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(bus);
        ASSERT_TRUE(test::waitUntil(
            [&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }));
    }

    // The stored sign-in, kept as the program keeps it after a sign-in.
    static void storeToken(const std::string &token)
    {
        auto pair = Messenger::makePair();
        PluginRegistrar registrar(*pair.second, nullptr, QString());
        registerSecureStoragePlugin(registrar);
        setAppMessenger(pair.first.get());
        CredentialManagerTokenStore store(makePlatformCredentialVault(), credentialTarget());
        bool stored = true;
        try {
            test::await(store.write(QString::fromStdString(token)));
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the token was not stored: " << error.what();
            stored = false;
        }
        setAppMessenger(nullptr);
        ASSERT_TRUE(stored);
    }

    // Where an earlier version kept the file: under no maker's name.
    static QString earlierSettingsPath()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QString(), QString::fromUtf8(build::productName))
            .fileName();
    }

    void setKeepRunningInTray(bool on, const QString &file = programSettingsPath())
    {
        DesktopSettingsStore store(std::make_shared<SettingsPreferences>(file));
        test::await(store.load());
        DesktopSettings settings = store.settings();
        settings.keepRunningInTray = on;
        test::await(store.update(settings));
    }

    // Starts the program and waits until its home has put up the tray icon.
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("CORVANE_TEST_RUN"));
        // Quitting while the working copy still has database jobs or a sync
        // under way leaves their coroutines suspended, which the leak check
        // at exit reports; that is followed up apart, this test is about how
        // the program ends.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(CORVANE_HOST), {});
        ASSERT_TRUE(program.waitForStarted(10'000));
        ASSERT_FALSE(shell->waitForLine(QStringLiteral("item "), kLong).isEmpty()) << "no tray icon";
        // Settled: the first sync has ended (quitting in the middle of one is
        // another matter) and the tray stops changing under the clicks.
        QString tooltip;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                shell->command(QStringLiteral("read"));
                tooltip = shell->waitForLine(QStringLiteral("tooltip "));
                shell->waitForLine(QStringLiteral("menu "));
                return tooltip.contains(QStringLiteral("All synced"));
            },
            kLong))
            << "the tray says " << tooltip.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return (window = x11.shownWindow()) != 0; }, kLong)) << "no window";
    }

    // Clicks the tray menu's "Quit" as a shell's menu does, again while the
    // program runs: a click that lands as the menu is replaced is lost.
    void quitFromTheTray()
    {
        QString answer;
        const bool ended = test::waitUntil(
            [&] {
                shell->command(QStringLiteral("click Quit"));
                answer = shell->waitForLine(QStringLiteral("click "));
                return answer == QStringLiteral("click sent Quit") && program.waitForFinished(5000);
            },
            kLong);
        EXPECT_TRUE(ended) << "still running after the tray's Quit: " << answer.toStdString();
    }

    // Exit code, or -1 when it did not end in time (-2 for a crash).
    int finish()
    {
        if (program.state() != QProcess::NotRunning &&
            !program.waitForFinished(int(std::chrono::milliseconds(kLong).count()))) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    static inline std::unique_ptr<QTemporaryDir> runtime;
    static inline std::unique_ptr<QProcess> keyring;
    WindowManagerView x11;
    std::unique_ptr<test::DesktopFakes> shell;
    static inline std::unique_ptr<dev::ServiceModel> model;
    static inline std::unique_ptr<dev::DevService> service;
    QProcess program;
    xcb_window_t window = 0;
};

TEST_F(CorvaneProgramTest, EndsWithZeroFromTheTrayMenusQuit)
{
    ASSERT_NO_FATAL_FAILURE(start());
    quitFromTheTray();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(program.state(), QProcess::NotRunning);
}

TEST_F(CorvaneProgramTest, AClosedWindowEndsTheProgramOnlyWhenItDoesNotKeepRunningInTheTray)
{
    {
        SCOPED_TRACE("keep running off");
        setKeepRunningInTray(false);
        ASSERT_NO_FATAL_FAILURE(start());
        x11.requestClose(window);
        EXPECT_EQ(finish(), 0);
    }
    {
        SCOPED_TRACE("keep running on");
        setKeepRunningInTray(true);
        ASSERT_NO_FATAL_FAILURE(start());
        x11.requestClose(window);
        EXPECT_TRUE(test::waitUntil([&] { return !x11.viewable(window); }, kLong)) << "the window still shows";
        EXPECT_FALSE(shell
                         ->waitForLine(QRegularExpression(QStringLiteral("^notify \\d+ app=Corvane title=Corvane is "
                                                                         "still running body=")),
                                       kLong)
                         .isEmpty())
            << "no notice that it keeps running";
        EXPECT_EQ(program.state(), QProcess::Running);
        // Still quits from the tray with the window hidden.
        quitFromTheTray();
        EXPECT_EQ(finish(), 0);
    }
}

TEST_F(CorvaneProgramTest, AnUpgradeKeepsTheSettingsAnEarlierVersionStored)
{
    setKeepRunningInTray(false, earlierSettingsPath());
    ASSERT_NO_FATAL_FAILURE(start());
    x11.requestClose(window);
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(QFile::exists(programSettingsPath()));
    EXPECT_FALSE(QFile::exists(earlierSettingsPath()));
}

TEST_F(CorvaneProgramTest, AWindowClosedAsSoonAsItShowsEndsTheProgramQuietly)
{
    // The close tears the root view down while the start-up still waits on the
    // desktop services; the start-up once went on to build the app on it.
    setKeepRunningInTray(false);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("CORVANE_TEST_RUN"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(CORVANE_HOST), {});
    ASSERT_TRUE(program.waitForStarted(10'000));
    window = x11.nextMappedWindow(kLong);
    ASSERT_NE(window, 0u) << "no window mapped";
    x11.requestClose(window);
    EXPECT_EQ(finish(), 0);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(output, QString()) << output.toStdString();
}

} // namespace
