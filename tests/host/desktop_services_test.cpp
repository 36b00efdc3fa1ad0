// DesktopPlatformServices over the real plug-ins, read back as a desktop
// shell reads them: the tests' own StatusNotifierWatcher and notification
// server on the private session bus.
#include "desktop/desktop_platform_services.h"

#include "desktop_session.h"

#include "support/coro.h"
#include "support/menus.h"
#include "utils/qstring_print.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstddef>
#include <optional>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace corvane;

namespace {

using Desktop = test::PluginDesktop;

class DesktopServicesTest : public test::DesktopSessionTest {};

// The bytes this process holds on the heap.
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The shell reads the icon after each change, as a desktop's tray does to
// draw it. However often the icon changes, the plug-in holds the two files'
// icons and no more.
TEST_F(DesktopServicesTest, ChangingTrayIconsKeepTheHeapFlatWhileTheShellReadsThem)
{
    test::DesktopFakes shell({QStringLiteral("shell")});
    ASSERT_TRUE(shell.started());
    Desktop desktop;
    Tray tray(desktop.app.get());
    const QString files[] = {trayRunningIcon, trayIdleIcon};
    // True once the shell has read the new icon's pixmaps.
    const auto change = [&](int round) {
        test::await(tray.setIcon(files[round % 2]));
        const QString read = shell.waitForLine(QStringLiteral("icon "));
        return read.contains(QLatin1String("16x16")) && read.contains(QLatin1String("64x64"));
    };
    // The first rounds register the item and make what stays (both files' icons).
    for (int round = 0; round < 10; ++round)
        ASSERT_TRUE(change(round)) << round;
    const std::size_t before = heapInUse();
    // An icon read anew for each change stays in Qt's pixmap cache: about 35 KB a round.
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round)
        ASSERT_TRUE(change(round)) << round;
    const double grownKb = (double(heapInUse()) - double(before)) / 1024;
    EXPECT_LT(grownKb, 1024) << "the heap grew by " << grownKb << " KB over " << rounds << " icon changes";
}

TEST_F(DesktopServicesTest, TrayReadBackByTheShellAndItsClicks)
{
    test::DesktopFakes shell({QStringLiteral("shell")});
    ASSERT_TRUE(shell.started());
    Desktop desktop;
    std::vector<QString> actions;
    TrayMenuModel model;
    model.running = true;
    model.tooltip = QStringLiteral("Corvane\nWriting · 0:05");
    model.lines = {
        {std::nullopt, QStringLiteral("Writing · 0:05"), true},
        TrayMenuLine::separator(),
        {QStringLiteral("stop"), QStringLiteral("Stop timer"), true},
        {QStringLiteral("sync"), QStringLiteral("Sync now"), false},
        {QStringLiteral("quit"), QStringLiteral("Quit"), true},
    };
    const auto onAction = [&](const QString &key) { actions.push_back(key); };
    test::await(desktop.services->showTray(model, onAction));
    EXPECT_TRUE(desktop.services->trayShown());
    ASSERT_FALSE(shell.waitForLine(QStringLiteral("item ")).isEmpty());

    // The shell reads the layout when the item says it changed.
    std::pair<QString, QString> tray;
    const auto shows = [&](const QString &tooltip, const QString &menu) {
        return test::waitUntil([&] { return (tray = shell.readTray()) == std::make_pair(tooltip, menu); });
    };
    // A line without an action, and an enabled one whose action is off, are shown disabled.
    EXPECT_TRUE(shows(QStringLiteral("Corvane\\nWriting · 0:05"),
                      QStringLiteral("Writing · 0:05 (off)|-|Stop timer|Sync now (off)|Quit")))
        << tray.first.toStdString() << " / " << tray.second.toStdString();

    // The shell's activation is a left press: "open".
    shell.command(QStringLiteral("activate"));
    EXPECT_FALSE(shell.waitForLine(QStringLiteral("activated")).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<QString>{QStringLiteral("open")});

    // Refreshes reach the menu the shell holds, and its clicks, sent with the
    // ids of that layout, reach the actions it shows.
    for (int second = 6; second <= 8; ++second) {
        SCOPED_TRACE(second);
        const QString running = QStringLiteral("Writing · 0:0%1").arg(second);
        model.lines[0].label = running;
        test::await(desktop.services->showTray(model, onAction));
        EXPECT_TRUE(shows(QStringLiteral("Corvane\\nWriting · 0:05"),
                          running + QStringLiteral(" (off)|-|Stop timer|Sync now (off)|Quit")))
            << tray.second.toStdString();
    }
    shell.command(QStringLiteral("click Stop timer"));
    EXPECT_FALSE(shell.waitForLine(QStringLiteral("click sent Stop timer")).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() == 2; }));
    EXPECT_EQ(actions.back(), QStringLiteral("stop"));

    // A menu whose lines all change.
    model.lines = {{QStringLiteral("resume"), QStringLiteral("Resume"), true}};
    model.tooltip = QStringLiteral("Corvane");
    test::await(desktop.services->showTray(model, onAction));
    EXPECT_TRUE(shows(QStringLiteral("Corvane"), QStringLiteral("Resume"))) << tray.second.toStdString();
    shell.command(QStringLiteral("click Resume"));
    EXPECT_FALSE(shell.waitForLine(QStringLiteral("click sent Resume")).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() == 3; }));
    EXPECT_EQ(actions.back(), QStringLiteral("resume"));

    // Labels show as given: "&" and "_" mark no shortcut, markup is text. The
    // shell holds them as a StatusNotifier host reads them: "__" is one "_",
    // and "_" before another character marks it as the shortcut.
    for (const QString &typed : {QStringLiteral("<b>html</b> & \"quotes\""), QStringLiteral("Tom & Jerry & Co"),
                                 QStringLiteral("my_project · R&D &"), QStringLiteral("&&")}) {
        model.lines = {{QStringLiteral("resume"), typed, true}};
        test::await(desktop.services->showTray(model, onAction));
        EXPECT_TRUE(test::waitUntil([&] {
            return test::shownMenuText((tray = shell.readTray()).second, QLatin1Char('_')) == typed;
        })) << typed.toStdString()
            << " shown as " << tray.second.toStdString();
    }

    // A hidden tray leaves the bus; the shell forgets it and says so on a read.
    test::await(desktop.services->hideTray());
    EXPECT_FALSE(desktop.services->trayShown());
    EXPECT_FALSE(shell.waitForLine(QStringLiteral("item gone ")).isEmpty());
    EXPECT_EQ(shell.readTray(),
              std::make_pair(QStringLiteral("error tooltip: no item"), QStringLiteral("error menu: no item")));
    // Hiding a hidden tray does nothing.
    test::await(desktop.services->hideTray());
}

TEST_F(DesktopServicesTest, NotificationsCarryTitleBodyAndButtonsAndAnswerOnlyForTheirOwnIds)
{
    Desktop desktop;
    // Without a server the call fails at once instead of stalling.
    EXPECT_THROW(test::await(desktop.services->notify(QStringLiteral("t"), QStringLiteral("b"))), MethodCallError);

    test::DesktopFakes server({QStringLiteral("shell")});
    ASSERT_TRUE(server.started());
    test::await(desktop.services->prepare());
    int clicks = 0;
    std::vector<int> indices;
    NotifyOptions options;
    options.actions = {QStringLiteral("Keep"), QStringLiteral("Discard"), QStringLiteral("Stop at 17:00")};
    options.onClick = [&] { ++clicks; };
    options.onAction = [&](int index) { indices.push_back(index); };
    test::await(
        desktop.services->notify(QStringLiteral("Still working?"), QStringLiteral("Idle since 16:40"), options));
    const QString shown = server.waitForLine(QStringLiteral("notify "));
    EXPECT_EQ(shown, QStringLiteral("notify 7 app=Corvane title=Still working? body=Idle since 16:40 "
                                    "actions=default||0|Keep|1|Discard|2|Stop at 17:00"));

    // Signals for an id that is not ours change nothing.
    server.command(QStringLiteral("action 99 1"));
    server.command(QStringLiteral("action 7 2"));
    server.command(QStringLiteral("action 7 default"));
    ASSERT_TRUE(test::waitUntil([&] { return clicks == 1; }));
    EXPECT_EQ(indices, std::vector<int>{2});
    // After the close, later signals for the id are not ours any more. A
    // second notification's button shows when the signals before it are done.
    server.command(QStringLiteral("closed 7"));
    server.command(QStringLiteral("action 7 0"));
    NotifyOptions second;
    second.actions = {QStringLiteral("Open")};
    second.onAction = [&](int index) { indices.push_back(100 + index); };
    test::await(desktop.services->notify(QStringLiteral("Reminder"), QString(), second));
    EXPECT_EQ(server.waitForLine(QStringLiteral("notify ")),
              QStringLiteral("notify 8 app=Corvane title=Reminder body= actions=default||0|Open"));
    server.command(QStringLiteral("action 8 0"));
    ASSERT_TRUE(test::waitUntil([&] { return indices.size() == 2; }));
    EXPECT_EQ(indices, (std::vector<int>{2, 100}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(DesktopServicesTest, HeldCloseRequestsReachTheHandlerUntilInterceptionEnds)
{
    // Qt settles on the kind of tray once per process: the shell comes first.
    std::optional<test::DesktopFakes> shell(std::in_place, QStringList{QStringLiteral("shell")});
    ASSERT_TRUE(shell->started());
    Desktop desktop;
    desktop.window.setGeometry(40, 40, 600, 700);
    desktop.window.show();
    int closes = 0;
    test::await(desktop.services->interceptWindowClose(true, [&] { ++closes; }));
    EXPECT_FALSE(desktop.offerClose());
    ASSERT_TRUE(test::waitUntil([&] { return closes == 1; }));
    EXPECT_TRUE(desktop.window.isVisible());

    test::await(desktop.services->hideWindow());
    EXPECT_FALSE(desktop.window.isVisible());
    test::await(desktop.services->showWindow());
    EXPECT_TRUE(desktop.window.isVisible());

    // With no tray to bring a hidden window back, the close is not held.
    shell.reset();
    ASSERT_TRUE(test::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    EXPECT_TRUE(desktop.offerClose());
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    desktop.window.show();

    test::await(desktop.services->interceptWindowClose(false, [&] { ++closes; }));
    EXPECT_TRUE(desktop.offerClose());
    EXPECT_FALSE(desktop.window.isVisible());
    EXPECT_EQ(closes, 1);
}

TEST_F(DesktopServicesTest, PrepareSetsTheMinimumSizeAndHandsThePlacementTheDisplays)
{
    Desktop desktop;
    std::vector<QRectF> displays;
    QRectF bounds;
    desktop.services = nullptr;
    DesktopPlatformParts parts = desktop.parts();
    parts.restorePlacement = [&](WindowBoundsHost &host) -> QCoro::Task<> {
        displays = co_await host.displays();
        co_await host.setBounds(QRectF(30, 40, 500, 600));
        bounds = co_await host.bounds();
    };
    desktop.services = std::make_unique<DesktopPlatformServices>(std::move(parts));
    test::await(desktop.services->prepare());
    EXPECT_EQ(desktop.window.minimumSize(), QSize(480, 560));
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0], QRectF(0, 0, 1920, 1400));
    EXPECT_EQ(bounds, QRectF(30, 40, 500, 600));
}

} // namespace
