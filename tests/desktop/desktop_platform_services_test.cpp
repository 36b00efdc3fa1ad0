// DesktopPlatformServices' own policy over recording plug-in channels.
#include "desktop/desktop_platform_services.h"

#include "support/coro.h"
#include "utils/qstring_print.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace corvane;

namespace {

// Records every call that reaches the plug-in side and answers it.
struct RecordingPlugins {
    // A linked Messenger pair is made: the app side is handed to the real service parts, and this
    // struct answers on the plug-in side.
    RecordingPlugins()
    {
        auto pair = Messenger::makePair();
        app = std::move(pair.first);
        plugins = std::move(pair.second);
        for (const char *channel :
             {"corvane/tray", "corvane/window_manager", "corvane/notifications", "corvane/screen_geometry"}) {
            const QString name = QString::fromLatin1(channel);
            plugins->setHandler(name, [this, name](const MethodCall &call, std::shared_ptr<MethodResponder> r) {
                // Each call is logged as the channel name after its first slash plus the method,
                // for example "corvane/tray" and "destroy" give "tray.destroy".
                calls.push_back(name.section(QLatin1Char('/'), 1) + QLatin1Char('.') + call.method);
                // Arguments are keyed by method name only, so the latest call of a method wins,
                // whichever channel it came on.
                arguments[call.method] = call.arguments;
                // erase returns nonzero only when the method was queued, so each entry in failing
                // fails exactly one call and is then used up.
                if (failing.erase(call.method))
                    r->error(QStringLiteral("failed"), call.method + QStringLiteral(" failed"));
                else if (call.method == QLatin1String("isMinimized"))
                    r->success(minimised);
                else if (call.method == QLatin1String("show") && name.endsWith(QLatin1String("notifications")))
                    r->success(41);
                else
                    r->success();
            });
        }
    }
    void event(const char *channel, const char *method, QVariant args = {})
    {
        // The message goes from the plug-in side to the app, as if the platform had raised the
        // event.
        plugins->send(QString::fromLatin1(channel), MethodCall{QString::fromLatin1(method), std::move(args)});
    }

    std::unique_ptr<Messenger> app;
    std::unique_ptr<Messenger> plugins;
    std::vector<QString> calls;
    std::map<QString, QVariant> arguments;
    // Methods whose next call fails.
    std::set<QString> failing;
    // The answer given to isMinimized, letting a test choose whether the window looks minimised.
    bool minimised = false;
};

class FakeShortcuts : public GlobalShortcuts {
public:
    bool registerShortcut(const QUuid &id, const ShortcutKeys &keys, std::function<void()> onPressed) override
    {
        log.push_back(QStringLiteral("register"));
        // Registration fails when refuse is set or the usage is 0x70000, and nothing is stored;
        // lastKeys changes only on success.
        if (refuse || keys.hidUsage == 0x70000)
            return false;
        registered[id] = std::move(onPressed);
        lastKeys = keys;
        return true;
    }
    void unregisterShortcut(const QUuid &id) override
    {
        log.push_back(QStringLiteral("unregister"));
        registered.erase(id);
    }
    void unregisterAll() override
    {
        log.push_back(QStringLiteral("unregisterAll"));
        registered.clear();
    }
    void setSuspended(bool) override {}

    // Stored callbacks are keyed by shortcut id; calling one stands in for the user pressing the
    // hotkey.
    std::map<QUuid, std::function<void()>> registered;
    std::vector<QString> log;
    ShortcutKeys lastKeys;
    bool refuse = false;
};

class FakeStartAtLogin : public StartAtLogin {
public:
    bool isEnabled() override { return enabled; }
    void setEnabled(bool on) override
    {
        // Counting writes lets a test check that an unchanged setting is never written.
        ++writes;
        enabled = on;
    }
    bool enabled = false;
    int writes = 0;
};

struct Services {
    Services()
    {
        DesktopPlatformParts parts;
        // Real WindowManager, ScreenGeometry, Tray and Notifications objects talk over the app
        // messenger, so all their channel traffic is recorded by plugins.
        parts.windowManager = std::make_unique<WindowManager>(plugins.app.get());
        parts.screenGeometry = std::make_unique<ScreenGeometry>(plugins.app.get());
        parts.tray = std::make_unique<Tray>(plugins.app.get());
        parts.notifications = std::make_unique<Notifications>(plugins.app.get());
        auto owned = std::make_unique<FakeShortcuts>();
        // The raw pointer is taken before ownership moves into parts; it stays valid while
        // services lives.
        shortcuts = owned.get();
        parts.shortcuts = std::move(owned);
        // The factory records the name and path it was given. startAtLogin stays null until the
        // services call it, which the start-at-login test checks after prepare.
        parts.startAtLogin = [this](QString name, QString path) {
            entry = name + QLatin1Char(' ') + path;
            auto made = std::make_unique<FakeStartAtLogin>();
            startAtLogin = made.get();
            return made;
        };
        // The placement step is logged in the same list as channel calls, so its order among them
        // can be checked.
        parts.restorePlacement = [this](WindowBoundsHost &) -> QCoro::Task<> {
            plugins.calls.push_back(QStringLiteral("placement"));
            co_return;
        };
        // The path contains a space; the expected entry "Corvane /opt/Corvane Time/Corvane" shows
        // it is passed through unquoted.
        parts.executablePath = QStringLiteral("/opt/Corvane Time/Corvane");
        services = std::make_unique<DesktopPlatformServices>(std::move(parts));
    }

    RecordingPlugins plugins;
    FakeShortcuts *shortcuts = nullptr;
    FakeStartAtLogin *startAtLogin = nullptr;
    QString entry;
    // Declared after plugins, so it is destroyed first, while the messengers it talks through
    // still exist.
    std::unique_ptr<DesktopPlatformServices> services;
};

Shortcut ctrlAlt(std::int64_t key)
{
    // Control+Alt plus the given key, with the other modifiers at their defaults.
    Shortcut s;
    s.key = key;
    s.control = true;
    s.alt = true;
    return s;
}

TEST(DesktopPlatformServices, PreparesEveryServiceInOrder)
{
    Services s;
    test::await(s.services->prepare());
    // Expected order: window set-up and minimum size, then placement restore, then notification
    // set-up.
    EXPECT_EQ(s.plugins.calls,
              (std::vector<QString>{QStringLiteral("window_manager.ensureInitialized"),
                                    QStringLiteral("window_manager.setMinimumSize"), QStringLiteral("placement"),
                                    QStringLiteral("notifications.setup")}));
    const QVariantMap minimum = s.plugins.arguments[QStringLiteral("setMinimumSize")].toMap();
    EXPECT_EQ(minimum.value(QStringLiteral("width")).toInt(), 480);
    EXPECT_EQ(minimum.value(QStringLiteral("height")).toInt(), 560);
    const QVariantMap setup = s.plugins.arguments[QStringLiteral("setup")].toMap();
    EXPECT_EQ(setup.value(QStringLiteral("appName")), QStringLiteral("Corvane"));
    EXPECT_EQ(setup.value(QStringLiteral("shortcutPolicy")), QStringLiteral("requireCreate"));
    // prepare clears all shortcuts once and registers none.
    EXPECT_EQ(s.shortcuts->log, std::vector<QString>{QStringLiteral("unregisterAll")});
    EXPECT_EQ(s.entry, QStringLiteral("Corvane /opt/Corvane Time/Corvane"));
}

TEST(DesktopPlatformServices, TrayMenuItemsAndClicks)
{
    Services s;
    std::vector<QString> actions;
    TrayMenuModel model;
    model.tooltip = QStringLiteral("Corvane");
    // The third field ends up inverted in each item's disabled flag, as the rows table below
    // expects. The separator is disabled regardless, and the keyless line sends no key.
    model.lines = {{QStringLiteral("open"), QStringLiteral("Open Corvane"), true},
                   TrayMenuLine::separator(),
                   {std::nullopt, QStringLiteral("No timer running"), true},
                   {QStringLiteral("sync"), QStringLiteral("Sync"), false}};
    // Hiding a tray that was never shown does nothing.
    test::await(s.services->hideTray());
    EXPECT_TRUE(s.plugins.calls.empty());

    test::await(s.services->showTray(model, [&](const QString &key) { actions.push_back(key); }));
    // running is left unset here, so the idle icon is expected.
    EXPECT_EQ(s.plugins.arguments[QStringLiteral("setIcon")].toMap().value(QStringLiteral("path")),
              QStringLiteral("assets/tray/tray_idle.ico"));
    const QVariantList items =
        s.plugins.arguments[QStringLiteral("setContextMenu")].toMap().value(QStringLiteral("items")).toList();
    ASSERT_EQ(items.size(), 4);
    struct Row {
        const char *kind;
        QVariant key;
        bool disabled;
    };
    const Row rows[] = {{"normal", QStringLiteral("open"), false},
                        {"separator", QVariant(), true},
                        {"normal", QVariant(), true},
                        {"normal", QStringLiteral("sync"), true}};
    std::set<int> ids;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QVariantMap item = items[i].toMap();
        EXPECT_EQ(item.value(QStringLiteral("kind")).toString(), QString::fromLatin1(rows[i].kind));
        EXPECT_EQ(item.value(QStringLiteral("key")), rows[i].key);
        EXPECT_EQ(item.value(QStringLiteral("disabled")).toBool(), rows[i].disabled);
        ids.insert(item.value(QStringLiteral("id")).toInt());
    }
    // Four distinct ids are needed so that a click can be mapped back to exactly one line.
    EXPECT_EQ(ids.size(), 4u);

    // Clicks: the icon gives "open", a menu item its key; an item without a
    // key and an unknown id give nothing; a right press pops the menu up.
    const int openId = items[0].toMap().value(QStringLiteral("id")).toInt();
    const int labelId = items[2].toMap().value(QStringLiteral("id")).toInt();
    s.plugins.event("corvane/tray", "onTrayMenuItemClick", QVariantMap{{QStringLiteral("id"), labelId}});
    s.plugins.event("corvane/tray", "onTrayMenuItemClick", QVariantMap{{QStringLiteral("id"), 999}});
    s.plugins.event("corvane/tray", "onTrayMenuItemClick", QVariantMap{{QStringLiteral("id"), openId}});
    s.plugins.event("corvane/tray", "onTrayIconMouseDown");
    s.plugins.event("corvane/tray", "onTrayIconRightMouseDown");
    // Events arrive in order, so once the right press's pop-up call is logged, all the earlier
    // clicks have been handled.
    ASSERT_TRUE(test::waitUntil([&] { return s.plugins.calls.back() == QStringLiteral("tray.popUpContextMenu"); }));
    // One "open" comes from the menu item and one from the left press on the icon. The keyless
    // line and the unknown id 999 add nothing.
    EXPECT_EQ(actions, (std::vector<QString>{QStringLiteral("open"), QStringLiteral("open")}));

    // A refresh keeps the ids of the lines it keeps, also when their labels
    // change, so a host's click on the menu it shows still lands.
    const auto idsOf = [&] {
        std::vector<int> shown;
        const QVariantList now =
            s.plugins.arguments[QStringLiteral("setContextMenu")].toMap().value(QStringLiteral("items")).toList();
        for (const QVariant &item : now)
            shown.push_back(item.toMap().value(QStringLiteral("id")).toInt());
        return shown;
    };
    const std::vector<int> first = idsOf();
    // running switches the icon, and the label change on a kept line must not change its id.
    model.running = true;
    model.lines[2].label = QStringLiteral("Writing · 0:01");
    test::await(s.services->showTray(model, [&](const QString &key) { actions.push_back(key); }));
    EXPECT_EQ(s.plugins.arguments[QStringLiteral("setIcon")].toMap().value(QStringLiteral("path")),
              QStringLiteral("assets/tray/tray_running.ico"));
    EXPECT_EQ(idsOf(), first);
    // A line that goes still answers a click sent for the menu just replaced,
    // not one sent later.
    model.lines.erase(model.lines.begin(), model.lines.begin() + 2);
    test::await(s.services->showTray(model, [&](const QString &key) { actions.push_back(key); }));
    // Removing the first two lines leaves the keyless label and sync, which keep their old ids
    // first[2] and first[3].
    EXPECT_EQ(idsOf(), std::vector<int>(first.begin() + 2, first.end()));
    // openId belonged to a line removed by the refresh just done, so a click for the menu just
    // replaced still gives "open", bringing actions to 3.
    s.plugins.event("corvane/tray", "onTrayMenuItemClick", QVariantMap{{QStringLiteral("id"), openId}});
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() == 3; }));
    model.tooltip = QStringLiteral("Corvane · synced");
    // After one more refresh, openId belongs to neither the current menu nor the one just
    // replaced, so the click below must add nothing.
    test::await(s.services->showTray(model, [&](const QString &key) { actions.push_back(key); }));
    s.plugins.event("corvane/tray", "onTrayMenuItemClick", QVariantMap{{QStringLiteral("id"), openId}});
    // Events arrive in order: once the press's "open" is in, the click was seen.
    s.plugins.event("corvane/tray", "onTrayIconMouseDown");
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() >= 4; }));
    // Exactly four: the fourth is the icon press, so the stale click was dropped.
    EXPECT_EQ(actions.size(), 4u);
    test::await(s.services->hideTray());
    EXPECT_EQ(s.plugins.calls.back(), QStringLiteral("tray.destroy"));
    EXPECT_FALSE(s.services->trayShown());
    // Events after hiding are not listened to.
    s.plugins.event("corvane/tray", "onTrayIconMouseDown");
    // The result is checked only after another call has been awaited, giving the press sent after
    // hiding time to be handled.
    test::await(s.services->hideWindow());
    EXPECT_EQ(actions.size(), 4u);
}

// Every refresh sends the tooltip and the menu; the icon goes only when it
// changes, or again after it failed or the tray was hidden.
TEST(DesktopPlatformServices, TheTrayIconIsSentOnlyWhenItChanges)
{
    Services s;
    struct Step {
        const char *what;
        bool running;
        bool failIcon;
        bool hideFirst;
        std::vector<QString> sent;
    };
    const QString icon = QStringLiteral("tray.setIcon"), tooltip = QStringLiteral("tray.setToolTip"),
                  menu = QStringLiteral("tray.setContextMenu");
    const Step steps[] = {
        {"the first refresh", false, false, false, {icon, tooltip, menu}},
        {"the same icon", false, false, false, {tooltip, menu}},
        {"a timer starts", true, false, false, {icon, tooltip, menu}},
        {"the timer runs on", true, false, false, {tooltip, menu}},
        {"and on", true, false, false, {tooltip, menu}},
        {"the timer stops, the icon fails", false, true, false, {icon}},
        {"the failed icon again", false, false, false, {icon, tooltip, menu}},
        {"after hiding", false, false, true, {icon, tooltip, menu}},
    };
    // Incrementing the seconds makes every tooltip differ, for example "0:01" then "0:02", so
    // tooltip and menu are sent at every step whatever the icon does.
    int second = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.hideFirst)
            test::await(s.services->hideTray());
        TrayMenuModel model;
        model.running = step.running;
        model.tooltip = QStringLiteral("Corvane\nWriting · 0:%1").arg(++second, 2, 10, QLatin1Char('0'));
        model.lines = {{std::nullopt, model.tooltip, false}, {QStringLiteral("quit"), QStringLiteral("Quit"), true}};
        // The queued failure makes the next setIcon fail. That step expects only the icon call, so
        // the failure ends the refresh before the tooltip and menu, and it surfaces as
        // MethodCallError.
        if (step.failIcon)
            s.plugins.failing.insert(QStringLiteral("setIcon"));
        // The log is cleared so that only this step's calls are compared.
        s.plugins.calls.clear();
        if (step.failIcon) {
            EXPECT_THROW(test::await(s.services->showTray(model, [](const QString &) {})), MethodCallError);
        } else {
            test::await(s.services->showTray(model, [](const QString &) {}));
        }
        EXPECT_EQ(s.plugins.calls, step.sent);
        if (!step.sent.empty() && step.sent.front() == icon) {
            // Whenever the icon was sent, its path must match the running state of this step.
            EXPECT_EQ(s.plugins.arguments[QStringLiteral("setIcon")].toMap().value(QStringLiteral("path")),
                      step.running ? trayRunningIcon : trayIdleIcon);
        }
    }
}

TEST(DesktopPlatformServices, AFailedHotkeyRegistrationLeavesNoneRegistered)
{
    Services s;
    int presses = 0;
    // The first registration succeeds and passes the key through with only Control and Alt set;
    // calling the stored callback counts one press.
    EXPECT_TRUE(test::await(s.services->registerHotkey(ctrlAlt(0x70017), [&] { ++presses; })));
    EXPECT_EQ(s.shortcuts->lastKeys.hidUsage, 0x70017u);
    EXPECT_TRUE(s.shortcuts->lastKeys.control && s.shortcuts->lastKeys.alt);
    EXPECT_FALSE(s.shortcuts->lastKeys.shift || s.shortcuts->lastKeys.meta);
    ASSERT_EQ(s.shortcuts->registered.size(), 1u);
    s.shortcuts->registered.begin()->second();
    EXPECT_EQ(presses, 1);

    struct Case {
        const char *name;
        std::int64_t key;
        bool refuse;
    };
    const Case cases[] = {
        {"a key the platform does not know", 0x70000, false},
        {"a key code beyond any usage", std::int64_t(1) << 40, false},
        {"no key", 0, false},
        {"a refused grab", 0x70017, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first registers a valid hotkey and then tries a bad one. The failure must
        // remove the earlier one too, leaving none registered.
        EXPECT_TRUE(test::await(s.services->registerHotkey(ctrlAlt(0x70017), [] {})));
        s.shortcuts->refuse = c.refuse;
        EXPECT_FALSE(test::await(s.services->registerHotkey(ctrlAlt(c.key), [] {})));
        // refuse is reset so that the next case's valid registration is accepted.
        s.shortcuts->refuse = false;
        EXPECT_TRUE(s.shortcuts->registered.empty());
        EXPECT_FALSE(s.services->registeredHotKey());
    }
}

TEST(DesktopPlatformServices, StartAtLoginWritesOnlyAChange)
{
    Services s;
    test::await(s.services->prepare());
    ASSERT_NE(s.startAtLogin, nullptr);
    // Disabled is already the fake's state, so no write happens. Enabling twice writes only once.
    test::await(s.services->setStartAtLogin(false));
    EXPECT_EQ(s.startAtLogin->writes, 0);
    test::await(s.services->setStartAtLogin(true));
    test::await(s.services->setStartAtLogin(true));
    EXPECT_EQ(s.startAtLogin->writes, 1);
    EXPECT_TRUE(s.startAtLogin->enabled);
}

TEST(DesktopPlatformServices, WindowCloseQuitAndRestore)
{
    Services s;
    int closes = 0;
    test::await(s.services->interceptWindowClose(true, [&] { ++closes; }));
    EXPECT_EQ(s.plugins.arguments[QStringLiteral("setPreventClose")].toMap().value(QStringLiteral("prevent")), true);
    // With close intercepted, the window-close event reaches the callback.
    s.plugins.event("corvane/window_manager", "onWindowClose");
    ASSERT_TRUE(test::waitUntil([&] { return closes == 1; }));
    test::await(s.services->interceptWindowClose(false, [&] { ++closes; }));
    // This second close comes after interception was turned off; closes is still 1 when checked
    // below, after the showWindow round trip.
    s.plugins.event("corvane/window_manager", "onWindowClose");

    // A minimised window is restored before it is shown and focused.
    s.plugins.calls.clear();
    s.plugins.minimised = true;
    test::await(s.services->showWindow());
    // A minimised window is restored before it is shown and focused.
    EXPECT_EQ(s.plugins.calls,
              (std::vector<QString>{QStringLiteral("window_manager.isMinimized"),
                                    QStringLiteral("window_manager.restore"), QStringLiteral("window_manager.show"),
                                    QStringLiteral("window_manager.focus")}));
    EXPECT_EQ(closes, 1);

    TrayMenuModel model;
    test::await(s.services->showTray(model, {}));
    EXPECT_TRUE(test::await(s.services->registerHotkey(ctrlAlt(0x70017), [] {})));
    s.plugins.calls.clear();
    test::await(s.services->quit());
    // quit destroys the tray, lifts close prevention and then destroys the window. Shortcuts go
    // through the fake only, so they add no channel calls here.
    EXPECT_EQ(s.plugins.calls,
              (std::vector<QString>{QStringLiteral("tray.destroy"), QStringLiteral("window_manager.setPreventClose"),
                                    QStringLiteral("window_manager.destroy")}));
    EXPECT_EQ(s.plugins.arguments[QStringLiteral("setPreventClose")].toMap().value(QStringLiteral("prevent")), false);
    EXPECT_TRUE(s.shortcuts->registered.empty());
    EXPECT_FALSE(s.services->trayShown());
}

TEST(DesktopPlatformServices, NotificationButtonsReachTheirCallbacks)
{
    Services s;
    std::vector<int> indices;
    NotifyOptions options;
    options.actions = {QStringLiteral("A"), QStringLiteral("B")};
    options.onAction = [&](int i) { indices.push_back(i); };
    test::await(s.services->notify(QStringLiteral("T"), QStringLiteral("B"), options));
    EXPECT_EQ(s.plugins.arguments[QStringLiteral("show")].toMap().value(QStringLiteral("actions")).toStringList(),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Id 40 is not the 41 that show answered with, so its action is ignored; only index 1 from
    // notification 41 is recorded.
    s.plugins.event("corvane/notifications", "onAction",
                    QVariantMap{{QStringLiteral("id"), 40}, {QStringLiteral("index"), 0}});
    s.plugins.event("corvane/notifications", "onAction",
                    QVariantMap{{QStringLiteral("id"), 41}, {QStringLiteral("index"), 1}});
    // The event for id 40 was sent first, so if it had been accepted it would appear before index
    // 1.
    ASSERT_TRUE(test::waitUntil([&] { return !indices.empty(); }));
    EXPECT_EQ(indices, std::vector<int>{1});
}

TEST(DesktopPlatformServices, FeaturesAreOffWhenTheTestMarkerIsPresent)
{
    const QByteArray old = qgetenv("CORVANE_TEST_RUN");
    // Whether the variable was set, even if empty, is saved so it can be restored exactly.
    const bool had = qEnvironmentVariableIsSet("CORVANE_TEST_RUN");
    // The marker only has to be present; an empty value already turns the features off.
    qputenv("CORVANE_TEST_RUN", "");
    EXPECT_FALSE(desktopFeaturesAvailable());
    qunsetenv("CORVANE_TEST_RUN");
    EXPECT_TRUE(desktopFeaturesAvailable());
    // The variable is restored only if it was set before; otherwise it is left unset.
    if (had)
        qputenv("CORVANE_TEST_RUN", old);
}

} // namespace
