// The real Corvane program under a real window manager (openbox on an Xvfb
// server of the test's own): where its framed window shows on first run, and
// that a placement the user chose comes back unchanged on each start.
#include "corvane/build_config.h"
#include "desktop/window_bounds.h"
#include "platform/preferences.h"
#include "private_bus.h"
#include "support/coro.h"
#include "x11_requests.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Starting the program under the sanitizers is slow on a small machine.
constexpr auto kProgramStart = 90s;

// A window's outer frame and its client area, in root coordinates.
struct Placement {
    QRect frame;
    QRect client;
};

// An X server with openbox managing it, both ended with the object.
class OpenboxDesktop {
public:
    ~OpenboxDesktop()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        for (QProcess *process : {&m_windowManager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(10'000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    // Starts Xvfb on a display it picks itself and openbox on it; the failure
    // as text, empty on success.
    std::string start()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
        if (!m_server.waitForStarted(10'000))
            return "Xvfb could not be started (is the xvfb package installed?)";
        if (!test::waitUntil([&] { return m_server.canReadLine(); }, 60s))
            return "Xvfb named no display";
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
        m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return "cannot connect to Xvfb on " + m_display.toStdString();
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(10'000))
            return "openbox could not be started (is the openbox package installed?)";
        if (!test::waitUntil([&] { return !cardinals(m_root, "_NET_SUPPORTING_WM_CHECK").empty(); }, 60s))
            return "openbox did not take the screen";
        return {};
    }

    const QString &display() const { return m_display; }

    // The managed, viewable window titled exactly "Corvane" with its frame
    // extents set; none while there is no such window.
    std::optional<xcb_window_t> programWindow()
    {
        for (const std::uint32_t window : cardinals(m_root, "_NET_CLIENT_LIST")) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (viewable && text(window, "_NET_WM_NAME") == "Corvane" &&
                cardinals(window, "_NET_FRAME_EXTENTS").size() == 4)
                return window;
        }
        return std::nullopt;
    }

    Placement placement(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *origin =
            xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                                            nullptr);
        Placement result;
        if (geometry && origin)
            result.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(origin);
        // left, right, top, bottom
        const std::vector<std::uint32_t> extents = cardinals(window, "_NET_FRAME_EXTENTS");
        if (extents.size() == 4)
            result.frame = result.client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        return result;
    }

    // Moves the frame's top-left corner to `to`, as a pager or the user's drag does.
    void moveFrame(xcb_window_t window, QPoint to)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_MOVERESIZE_WINDOW");
        constexpr std::uint32_t northWestGravity = 1, xSet = 1u << 8, ySet = 1u << 9, fromPager = 2u << 12;
        event.data.data32[0] = northWestGravity | xSet | ySet | fromPager;
        event.data.data32[1] = std::uint32_t(to.x());
        event.data.data32[2] = std::uint32_t(to.y());
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void requestClose(xcb_window_t window) { test::requestClose(m_connection, window); }

private:
    xcb_atom_t atom(const char *name) { return test::internAtom(m_connection, name); }

    xcb_get_property_reply_t *property(xcb_window_t window, const char *name)
    {
        return xcb_get_property_reply(m_connection,
                                      xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY,
                                                       0, 1024),
                                      nullptr);
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char *name)
    {
        return test::cardinals(m_connection, window, name);
    }

    std::string text(xcb_window_t window, const char *name)
    {
        std::string value;
        xcb_get_property_reply_t *reply = property(window, name);
        if (reply && reply->format == 8)
            value.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    }

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

class WindowFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = desktop.start();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(runtime.isValid());
        sessionBus = bus.start();
        ASSERT_FALSE(sessionBus.isEmpty()) << "dbus-daemon could not be started";
        QFile::remove(settingsPath());
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        QFile::remove(settingsPath());
    }

    // The file the program keeps its preferences in: the program shares this
    // process's home (the shared test main made it).
    static QString settingsPath()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(build::companyName),
                         QString::fromUtf8(build::productName))
            .fileName();
    }

    static std::optional<SavedWindowBounds> savedBounds()
    {
        SettingsPreferences preferences(settingsPath());
        const std::optional<QString> text = test::await(preferences.getString(WindowBoundsMemory::preferenceKey));
        return text ? SavedWindowBounds::fromJsonText(*text) : std::nullopt;
    }

    // Starts the program on its own session bus (no tray host, no sign-in)
    // and waits for its window.
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("CORVANE_TEST_RUN"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(sessionBus));
        // libxkbcommon-x11 reads X atom names past their end; nothing of ours.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(CORVANE_HOST), {});
        ASSERT_TRUE(program.waitForStarted(10'000));
        ASSERT_TRUE(test::waitUntil([&] { return (window = desktop.programWindow().value_or(0)) != 0; }, kProgramStart))
            << "no window";
    }

    // Closes the window; the program, showing sign-in, ends.
    void quit()
    {
        desktop.requestClose(window);
        ASSERT_TRUE(program.waitForFinished(int(std::chrono::milliseconds(kProgramStart).count())))
            << "still running after its window was closed";
        EXPECT_EQ(program.exitCode(), 0);
    }

    OpenboxDesktop desktop;
    test::PrivateBus bus;
    QByteArray sessionBus;
    QTemporaryDir runtime;
    QProcess program;
    xcb_window_t window = 0;
};

TEST_F(WindowFrameTest, TheFrameStartsAtTheOriginAndComesBackWhereTheUserLeftIt)
{
    // First run, then the places the user moves it to before each quit.
    const QPoint places[] = {{10, 10}, {300, 120}, {40, 200}};
    for (std::size_t run = 0; run < std::size(places); ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run + 1);
        ASSERT_NO_FATAL_FAILURE(start());
        // The saved placement may land just after the window maps.
        Placement shown;
        test::waitUntil([&] { return (shown = desktop.placement(window)).frame.topLeft() == places[run]; }, 10s);
        EXPECT_GT(shown.client.top(), shown.frame.top()) << "openbox drew no title bar";
        EXPECT_EQ(shown.frame.topLeft(), places[run]);
        EXPECT_EQ(shown.client.size(), QSize(560, 820));
        if (run + 1 < std::size(places)) {
            const QPoint next = places[run + 1];
            desktop.moveFrame(window, next);
            ASSERT_TRUE(test::waitUntil([&] { return desktop.placement(window).frame.topLeft() == next; }));
            // Saved once the window has kept still for a moment.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    const std::optional<SavedWindowBounds> saved = savedBounds();
                    return saved && saved->rect.topLeft() == QPointF(next);
                },
                10s))
                << "the move was not saved";
            EXPECT_EQ(savedBounds(), (SavedWindowBounds{QRectF(next, QSizeF(560, 820)), false}));
        }
        ASSERT_NO_FATAL_FAILURE(quit());
    }
}

} // namespace
