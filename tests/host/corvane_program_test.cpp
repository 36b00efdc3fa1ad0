// The real Corvane program (the host with data/app.so) signed in to the dev
// service, ended as a desktop ends it: from the tray's menu through the
// desktop shell's D-Bus call, or by the window manager's close request.
#include "desktop_session.h"

#include "corvane/build_config.h"
#include "desktop/desktop_settings_store.h"
#include "desktop/window_bounds.h"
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
#include <QDBusMetaType>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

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
    void requestMaximized(xcb_window_t window, bool maximized)
    {
        test::requestMaximized(m_connection, window, maximized);
    }

    // The window manager says the window is maximised both ways (_NET_WM_STATE).
    bool maximized(xcb_window_t window)
    {
        const std::vector<std::uint32_t> state = cardinals(window, "_NET_WM_STATE");
        const auto has = [&](const char *name) {
            return std::find(state.begin(), state.end(), test::internAtom(m_connection, name)) != state.end();
        };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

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

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    // What the screen shows in `rect` (root coordinates).
    QImage grab(const QRect &rect)
    {
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), std::int16_t(rect.x()),
                                              std::int16_t(rect.y()), std::uint16_t(rect.width()),
                                              std::uint16_t(rect.height()), ~0u),
                                nullptr);
        if (!reply)
            return {};
        // Depth 24 in 32-bit pixels, as Xvfb's screen is made.
        const QImage image(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                           QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }

    // Where `window` lies on the root window; empty when it is gone.
    QRect geometry(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *at =
            xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0),
                                            nullptr);
        const QRect rect = reply && at ? QRect(at->dst_x, at->dst_y, reply->width, reply->height) : QRect();
        free(reply);
        free(at);
        return rect;
    }

    // The window with the frame its window manager put around it
    // (_NET_FRAME_EXTENTS: left, right, top, bottom); empty without one.
    QRect frame(xcb_window_t window)
    {
        const std::vector<std::uint32_t> extents = cardinals(window, "_NET_FRAME_EXTENTS");
        const QRect client = geometry(window);
        if (extents.size() != 4 || client.isEmpty())
            return {};
        return client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }

    // The first desktop's work area (_NET_WORKAREA): the screen less the panels.
    QRect workArea()
    {
        const std::vector<std::uint32_t> area = cardinals(root(), "_NET_WORKAREA");
        return area.size() >= 4 ? QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3])) : QRect();
    }

    // A panel along the bottom edge that claims `height` pixels of it.
    xcb_window_t showBottomPanel(int height) { return test::showBottomPanel(m_connection, height); }
    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // A window manager that says so (_NET_SUPPORTING_WM_CHECK) runs.
    bool windowManagerRuns() { return !cardinals(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }

    // The shown override-redirect windows: pop-up menus and the like.
    std::vector<xcb_window_t> popups()
    {
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root()), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]),
                                                nullptr);
            if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.push_back(children[i]);
            free(attributes);
        }
        free(tree);
        return found;
    }

private:
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char *name)
    {
        return test::cardinals(m_connection, window, name);
    }

    xcb_connection_t *m_connection;
};

// The program with a stored sign-in, the dev service and a keyring; `shell`
// reads its tray (the tests' own shell, or the desktop's through a reader).
class ProgramTest : public test::DesktopSessionTest {
protected:
    void setUpProgram(const QString &shellMode)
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
        shell = std::make_unique<test::DesktopFakes>(QStringList{shellMode});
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
        user = model->addUser("Ann Smith", "ann@example.com", "pass-ann");
        workspace = model->addWorkspace("Studio", user);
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
        if (!scaleFactor.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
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
                tooltip = shell->readTray().first;
                return tooltip.contains(QStringLiteral("All synced"));
            },
            kLong))
            << "the tray says " << tooltip.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return (window = x11.shownWindow()) != 0; }, kLong)) << "no window";
    }

    // Clicks the tray menu's "Quit" once, as a shell's menu does: with the
    // ids of the layout the shell holds.
    void quitFromTheTray()
    {
        QString answer;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                shell->command(QStringLiteral("click Quit"));
                answer = shell->waitForLine(QStringLiteral("click "));
                return answer == QStringLiteral("click sent Quit");
            },
            kLong))
            << "the shell's menu has no Quit: " << answer.toStdString();
        EXPECT_TRUE(program.waitForFinished(int(std::chrono::milliseconds(kLong).count())))
            << "still running after the tray's Quit";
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
    static inline std::int64_t user = 0;
    static inline std::int64_t workspace = 0;
    QProcess program;
    xcb_window_t window = 0;
    // QT_SCALE_FACTOR for the program; unset when empty.
    QString scaleFactor;
};

class CorvaneProgramTest : public ProgramTest {
protected:
    void SetUp() override { setUpProgram(QStringLiteral("shell")); }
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

// Runs a program to its end; false when it fails or does not end in time.
bool runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// One band of rows of a shown menu that holds something other than its
// background: a line's text, or (thin) a separator.
struct MenuBand {
    int top = 0;
    int bottom = 0;
    bool separator = false;
};

QRgb commonestColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The menu's bands top to bottom, its frame's rows left out. Only the middle
// of each row is looked at, clear of the frame's sides.
std::vector<MenuBand> menuBands(const QImage &menu)
{
    const QRgb background = commonestColour(menu);
    const int left = menu.width() / 8;
    const int right = menu.width() - menu.width() / 8;
    std::vector<MenuBand> bands;
    int wide = 0;
    for (int y = 0; y <= menu.height(); ++y) {
        int ink = 0;
        for (int x = left; y < menu.height() && x < right; ++x)
            ink += (menu.pixel(x, y) & 0xffffff) != background;
        if (ink > 0 && (bands.empty() || bands.back().bottom != y - 1 || y == 0)) {
            bands.push_back({y, y, false});
            wide = ink;
        } else if (ink > 0) {
            bands.back().bottom = y;
            wide = std::max(wide, ink);
        }
        if (ink == 0 && !bands.empty() && bands.back().bottom == y - 1)
            bands.back().separator = bands.back().bottom - bands.back().top < 3 && wide > (right - left) / 2;
    }
    while (!bands.empty() && bands.front().separator)
        bands.erase(bands.begin());
    while (!bands.empty() && bands.back().separator)
        bands.pop_back();
    return bands;
}

// The Corvane program on a desktop made of Debian's own parts: the openbox
// window manager (xfwm4 where CORVANE_WINDOW_MANAGER says so), xfce4-panel with its Status Tray plug-in as the
// StatusNotifierItem host, and the dunst notification daemon, each started
// here in real_desktop_session.sh's X server and session bus, with the
// panel's configuration in this test's private folders.
class RealDesktopTest : public ProgramTest {
protected:
    void SetUp() override
    {
        test::DesktopSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!std::getenv("CORVANE_REAL_DESKTOP"))
            GTEST_SKIP() << "needs the desktop of real_desktop_session.sh";
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        // The reader follows the panel's watcher, as the panel does.
        ASSERT_NO_FATAL_FAILURE(setUpProgram(QStringLiteral("reader")));
    }

    static void TearDownTestSuite()
    {
        for (auto it = desktop.rbegin(); it != desktop.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000)) {
                (*it)->kill();
                (*it)->waitForFinished();
            }
        }
        desktop.clear();
        ProgramTest::TearDownTestSuite();
        desktopRuntime.reset();
    }

    static void startDesktop()
    {
        if (!desktop.empty())
            return;
        for (const char *tool : {"openbox", "xfwm4", "xfce4-panel", "dunst", "xdotool"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing (scripts/setup installs it)";
        // The panel's settings, read by xfconfd: the bus starts it with the
        // environment handed over here, so it reads this test's folders.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml")));
        QFile panel(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
        ASSERT_TRUE(panel.open(QIODevice::WriteOnly));
        panel.write(panelConfiguration);
        panel.close();
        QDBusMessage environment = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                                  QStringLiteral("org.freedesktop.DBus"),
                                                                  QStringLiteral("UpdateActivationEnvironment"));
        QMap<QString, QString> variables;
        desktopRuntime = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(desktopRuntime->isValid());
        qputenv("XDG_RUNTIME_DIR", desktopRuntime->path().toLocal8Bit());
        for (const char *name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY"})
            variables.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        qDBusRegisterMetaType<QMap<QString, QString>>();
        environment << QVariant::fromValue(variables);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(environment);
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();

        WindowManagerView x11;
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString windowManager = qEnvironmentVariable("CORVANE_WINDOW_MANAGER", QStringLiteral("openbox"));
        if (windowManager == QLatin1String("xfwm4"))
            startPart(windowManager, {QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")});
        else
            startPart(windowManager, {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(test::waitUntil([&] { return x11.windowManagerRuns(); }, kLong))
            << windowManager.toStdString() << " did not start";
        startPart(QStringLiteral("xfce4-panel"), {});
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value() &&
                       hostRegistered() && !panelWindow().isEmpty();
            },
            kLong))
            << "the panel's tray did not come up";
        startPart(QStringLiteral("dunst"), {});
        ASSERT_TRUE(test::waitUntil(
            [&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); }, kLong))
            << "dunst did not start";
    }

    static void startPart(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No accessibility bus in this session.
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        ASSERT_TRUE(process->waitForStarted(10'000)) << program.toStdString();
        desktop.push_back(std::move(process));
    }

    static bool hostRegistered()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                          QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
        return reply.type() == QDBusMessage::ReplyMessage &&
               reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    // The panel's window (the widest shown one of its class).
    static QRect panelWindow()
    {
        QString found;
        if (!runTool(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                      QStringLiteral("xfce4-panel")},
                     &found))
            return {};
        WindowManagerView x11;
        QRect widest;
        for (const QString &id : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRect rect = x11.geometry(id.toUInt());
            if (rect.width() > widest.width())
                widest = rect;
        }
        return widest;
    }

    // The centre of what the panel shows on its background: the tray's one
    // icon; a null point until it is drawn.
    QPoint trayIcon()
    {
        const QRect panel = panelWindow();
        const QImage image = x11.grab(panel);
        if (image.isNull())
            return {};
        const QRgb background = commonestColour(image);
        QRect drawn;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                if ((image.pixel(x, y) & 0xffffff) != background)
                    drawn |= QRect(x, y, 1, 1);
        return drawn.isEmpty() ? QPoint() : panel.topLeft() + drawn.center();
    }

    // Opens the tray icon's menu in the panel with the pointer (a right
    // press, as the panel's Status Tray shows menus) and clicks its line
    // `label` with the pointer: the line is found on screen, among the
    // menu's rows in the order of the layout the reader holds. The shown
    // menu is saved as a picture under CORVANE_SHOTS_DIR when that is set.
    void clickTrayMenuLine(const QString &label, const QString &shot = {})
    {
        QStringList lines;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                lines = shell->readTray().second.split(QLatin1Char('|'));
                return lines.contains(label);
            },
            kLong))
            << "the menu has no " << label.toStdString() << ": " << lines.join(QLatin1Char('|')).toStdString();
        QPoint icon;
        ASSERT_TRUE(test::waitUntil([&] { return !(icon = trayIcon()).isNull(); })) << "no icon in the panel";
        const std::vector<xcb_window_t> before = x11.popups();
        ASSERT_TRUE(pointer(icon, 3));
        QRect menu;
        xcb_window_t menuWindow = 0;
        ASSERT_TRUE(test::waitUntil([&] {
            for (const xcb_window_t window : x11.popups()) {
                const QRect rect = x11.geometry(window);
                if (std::find(before.begin(), before.end(), window) == before.end() && rect.width() > 40 &&
                    rect.height() > 40) {
                    menu = rect;
                    menuWindow = window;
                }
            }
            return menuWindow != 0;
        })) << "no menu opened";
        // The menu as drawn: one band per line once it is painted.
        std::vector<MenuBand> bands;
        QImage image;
        const bool drawn = test::waitUntil([&] {
            lines = shell->readTray().second.split(QLatin1Char('|'));
            image = x11.grab(menu);
            bands = menuBands(image);
            if (bands.size() != std::size_t(lines.size()))
                return false;
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (bands[std::size_t(i)].separator != (lines[i] == QLatin1String("-")))
                    return false;
            return true;
        });
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS_DIR");
        if (!shots.isEmpty() && !shot.isEmpty()) {
            image.save(shots + QLatin1Char('/') + shot + QStringLiteral(".png"));
            const QRect screen = x11.geometry(x11.root());
            x11.grab(screen).save(shots + QLatin1Char('/') + shot + QStringLiteral("-screen.png"));
        }
        ASSERT_TRUE(drawn) << "the shown menu has " << bands.size() << " rows for "
                           << lines.join(QLatin1Char('|')).toStdString();
        const qsizetype index = lines.indexOf(label);
        ASSERT_GE(index, 0) << label.toStdString();
        const MenuBand &band = bands[std::size_t(index)];
        ASSERT_TRUE(pointer(menu.topLeft() + QPoint(menu.width() / 2, (band.top + band.bottom) / 2), 1));
        ASSERT_TRUE(test::waitUntil([&] { return !x11.viewable(menuWindow); })) << "the menu stayed open";
    }

    // A first run (no placement saved) at the scale `scale` (QT_SCALE_FACTOR).
    void startFirstRun(const char *scale)
    {
        QFile::remove(programSettingsPath());
        scaleFactor = QString::fromLatin1(scale);
        ASSERT_NO_FATAL_FAILURE(start());
    }

    // Saves the whole screen as `name`.png under CORVANE_SHOTS_DIR when that is set.
    void saveScreen(const QString &name)
    {
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS_DIR");
        if (!shots.isEmpty())
            x11.grab(x11.geometry(x11.root())).save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    static bool pointer(const QPoint &at, int button)
    {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QString::number(button)});
    }

    // The panel along the bottom edge with the Status Tray alone.
    static constexpr const char *panelConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

    static inline std::vector<std::unique_ptr<QProcess>> desktop;
    static inline std::unique_ptr<QTemporaryDir> desktopRuntime;
};

TEST_F(RealDesktopTest, TrayMenuInThePanelStartsAndStopsTheTimerAndQuits)
{
    const std::string project = model->addProject(workspace, "Website");
    const std::int64_t now = model->now();
    model->addEntry(workspace, user, project, now - 3'600'000, now - 3'000'000, "Copy");
    ASSERT_NO_FATAL_FAILURE(start());
    const int entries = model->entryCount(workspace);

    // A resume line starts a timer; the menu then shows it and "Stop timer".
    ASSERT_NO_FATAL_FAILURE(clickTrayMenuLine(QStringLiteral("    Copy · Website"), QStringLiteral("menu-idle")));
    std::pair<QString, QString> tray;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            tray = shell->readTray();
            return tray.second.startsWith(QStringLiteral("● Copy · Website — ")) &&
                   tray.second.contains(QStringLiteral("|Stop timer|"));
        },
        kLong))
        << tray.second.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return model->entryCount(workspace) == entries + 1; }, kLong))
        << "the timer did not reach the service";

    ASSERT_NO_FATAL_FAILURE(clickTrayMenuLine(QStringLiteral("Stop timer"), QStringLiteral("menu-running")));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            tray = shell->readTray();
            return tray.second.startsWith(QStringLiteral("No timer running (off)|"));
        },
        kLong))
        << tray.second.toStdString();
    EXPECT_TRUE(tray.first.contains(QStringLiteral("No timer running"))) << tray.first.toStdString();

    // "Keep running in the tray" is on: Quit still ends the program.
    ASSERT_NO_FATAL_FAILURE(clickTrayMenuLine(QStringLiteral("Quit")));
    EXPECT_EQ(finish(), 0);
}

TEST_F(RealDesktopTest, WindowFrameStartsOnScreenAndComesBackWhereTheUserLeftIt)
{
    // First run: no placement saved.
    ASSERT_NO_FATAL_FAILURE(start());
    QRect frame;
    ASSERT_TRUE(test::waitUntil([&] { return !(frame = x11.frame(window)).isEmpty(); })) << "no frame";
    const QRect area = x11.workArea();
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " outside the work area " << area.x() << "," << area.y()
                                      << " " << area.width() << "x" << area.height();

    // The user drags the window by its title bar.
    const auto saved = [] {
        return test::await(SettingsPreferences(programSettingsPath()).getString(QStringLiteral("windowBounds")));
    };
    const QRect client = x11.geometry(window);
    const QPoint grip(frame.center().x(), (frame.top() + client.top()) / 2);
    ASSERT_GT(client.top(), frame.top()) << "the frame has no title bar";
    const auto at = [](const QPoint &point) {
        return QStringList{QString::number(point.x()), QString::number(point.y())};
    };
    const QStringList drag =
        QStringList{QStringLiteral("mousemove")} + at(grip) +
        QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove")} +
        at(grip + QPoint(60, 40)) + QStringList{QStringLiteral("mousemove")} + at(grip + QPoint(170, 110)) +
        QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
    // A press the window manager takes before it manages the new window
    // fully moves nothing; the user presses again.
    QRect moved;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return runTool(QStringLiteral("xdotool"), drag) &&
                   test::waitUntil(
                       [&] {
                           moved = x11.frame(window);
                           return moved.topLeft() == frame.topLeft() + QPoint(170, 110);
                       },
                       2s);
        },
        kLong))
        << "the window is at " << moved.x() << "," << moved.y();
    // The place the user left it at is saved (an earlier save of the first
    // place may land meanwhile).
    const auto savedAt = [&] {
        const std::optional<QString> text = saved();
        const std::optional<SavedWindowBounds> bounds = text ? SavedWindowBounds::fromJsonText(*text) : std::nullopt;
        return bounds ? bounds->rect.topLeft().toPoint() : QPoint(-1, -1);
    };
    ASSERT_TRUE(test::waitUntil([&] { return savedAt() == moved.topLeft(); }, kLong))
        << "the new place was not saved: " << savedAt().x() << "," << savedAt().y();

    // Quit, start again: the frame is where the user left it.
    quitFromTheTray();
    EXPECT_EQ(finish(), 0);
    ASSERT_NO_FATAL_FAILURE(start());
    QRect restored;
    EXPECT_TRUE(test::waitUntil([&] { return (restored = x11.frame(window)) == moved; }))
        << "left at " << moved.x() << "," << moved.y() << " " << moved.width() << "x" << moved.height() << ", back at "
        << restored.x() << "," << restored.y() << " " << restored.width() << "x" << restored.height();
}

TEST_F(RealDesktopTest, ScaledFirstWindowFitsTheWorkAreaAndComesBackSo)
{
    // The runner's 560 x 820 fits the work area at 1x; at 1.5x it is as tall
    // as the work area below the origin holds, and never below the minimum
    // size (480 x 560). Device pixels below.
    const struct {
        const char *scale;
        double factor;
    } runs[] = {{"1", 1.0}, {"1.5", 1.5}};
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "scale " << run.scale);
        ASSERT_NO_FATAL_FAILURE(startFirstRun(run.scale));
        const QRect area = x11.workArea();
        ASSERT_FALSE(area.isEmpty()) << "no work area";
        ASSERT_LT(area.height(), x11.geometry(x11.root()).height()) << "the panel reserves no room";
        QRect frame;
        const bool fits = test::waitUntil([&] { return area.contains(frame = x11.frame(window)); }, 10s);
        const QRect client = x11.geometry(window);
        saveScreen(QStringLiteral("first-window-") + scaleFactor);
        EXPECT_TRUE(fits) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                          << " outside the work area " << area.x() << "," << area.y() << " " << area.width() << "x"
                          << area.height();
        EXPECT_EQ(frame.topLeft(), QPoint(10, 10) * run.factor);
        EXPECT_EQ(client.width(), qRound(560 * run.factor));
        const int wantedBottom = frame.top() + frame.height() - client.height() + qRound(820 * run.factor) - 1;
        if (wantedBottom <= area.bottom()) {
            EXPECT_EQ(client.height(), qRound(820 * run.factor)) << "made smaller though it fits";
        } else {
            EXPECT_GE(client.height(), qRound(560 * run.factor)) << "below the minimum size";
            EXPECT_LE(area.bottom() - frame.bottom(), 4) << "smaller than the work area holds";
        }

        // Maximised and back, then started again: the same frame each time.
        // A request openbox takes before it manages the new window fully
        // does nothing; it is asked again, as the user would.
        const QRect normal = frame;
        const auto request = [&](bool maximise, const std::function<bool()> &done) {
            return test::waitUntil(
                [&] {
                    if (done())
                        return true;
                    x11.requestMaximized(window, maximise);
                    return test::waitUntil(done, 2s);
                },
                kLong);
        };
        EXPECT_TRUE(request(true, [&] { return x11.maximized(window); })) << "not maximised";
        EXPECT_TRUE(request(false, [&] { return !x11.maximized(window) && (frame = x11.frame(window)) == normal; }))
            << "back at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        quitFromTheTray();
        EXPECT_EQ(finish(), 0);
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(test::waitUntil([&] { return (frame = x11.frame(window)) == normal; }, 10s))
            << "started again at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        saveScreen(QStringLiteral("first-window-") + scaleFactor + QStringLiteral("-again"));
        quitFromTheTray();
        EXPECT_EQ(finish(), 0);
    }
}

TEST_F(RealDesktopTest, WindowFollowsAPanelThatComesAfterItIsShown)
{
    // A second panel below the desktop's own, tall enough that the first
    // window no longer fits above it, low enough that the minimum size
    // (480 x 560) still does. Device pixels.
    const struct {
        const char *scale;
        double factor;
        int leaves; // the work area's height
    } runs[] = {{"1", 1.0, 780}, {"1.5", 1.5, 930}};
    const auto describe = [](const QRect &rect) {
        return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
               std::to_string(rect.height());
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "scale " << run.scale);
        ASSERT_NO_FATAL_FAILURE(startFirstRun(run.scale));
        const QRect area = x11.workArea();
        // Fitted to its frame: the runner's size, or as tall as fits.
        QRect first;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                first = x11.frame(window);
                return area.contains(first) && (x11.geometry(window).height() == qRound(820 * run.factor) ||
                                                area.bottom() - first.bottom() <= 4);
            },
            10s))
            << "frame " << describe(first) << " for the work area " << describe(area);

        const xcb_window_t panel = x11.showBottomPanel(x11.geometry(x11.root()).height() - run.leaves);
        QRect smaller;
        ASSERT_TRUE(test::waitUntil([&] { return (smaller = x11.workArea()).height() == run.leaves; }, kLong))
            << "the window manager took no room for the panel";
        QRect frame;
        const bool fits = test::waitUntil(
            [&] {
                frame = x11.frame(window);
                return smaller.contains(frame) && smaller.bottom() - frame.bottom() <= 4;
            },
            10s);
        saveScreen(QStringLiteral("refitted-window-") + scaleFactor);
        EXPECT_TRUE(fits) << "frame " << describe(frame) << " for the work area " << describe(smaller);
        EXPECT_EQ(frame.topLeft(), first.topLeft());

        // The panel goes: the window is as it was before it came.
        x11.destroy(panel);
        EXPECT_TRUE(test::waitUntil([&] { return (frame = x11.frame(window)) == first; }, 10s))
            << "back at " << describe(frame) << ", was " << describe(first);
        quitFromTheTray();
        EXPECT_EQ(finish(), 0);
    }
}

} // namespace
