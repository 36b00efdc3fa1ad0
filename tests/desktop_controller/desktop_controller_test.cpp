// The desktop controller over the dev service and the real plug-ins: the
// tests' desktop shell reads the tray and records the notifications on the
// private session bus; xdotool presses the shortcut and makes input on Xvfb.
#include "desktop/desktop_controller.h"
#include "desktop/desktop_platform_services.h"
#include "desktop/desktop_settings_store.h"
#include "desktop/timer_actions.h"

#include "api/api_client.h"
#include "desktop_session.h"
#include "devservice/dev_service.h"
#include "devservice/service_model.h"
#include "screens/shell/idle_prompt.h"
#include "state/workspace_scope.h"
#include "support/coro.h"
#include "utils/qstring_print.h"
#include "utils/user_time.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Wall-clock milliseconds, used to place model entries relative to the moment the test runs.
std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Runs xdotool and waits for it; true only when it exits with code 0.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Another X client that holds a key combination.
class OtherClient {
public:
    // Connects to the default display named by DISPLAY; a failed connection shows up later in
    // grab().
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Grabs every keycode mapped to keysym with the given modifiers on the root window. It returns
    // false if the connection is broken, if the keysym has no keycode, or if any grab reports an
    // error, and it stops at the first failure. Grabs last until the destructor disconnects.
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers)
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // The keycode list is ended by XCB_NO_SYMBOL and may be null.
        bool ok = codes && codes[0] != XCB_NO_SYMBOL;
        for (xcb_keycode_t *code = codes; ok && *code != XCB_NO_SYMBOL; ++code) {
            xcb_generic_error_t *error =
                xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, root, modifiers, *code,
                                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            ok = !error;
            free(error);
        }
        free(codes);
        xcb_key_symbols_free(symbols);
        return ok;
    }

private:
    xcb_connection_t *m_connection;
};

// Each test gets a shell fake, a dev service serving a model with one user, workspace and project,
// an API client holding that user's token, a plug-in desktop with its window shown, and a settings
// store over in-memory preferences.
class DesktopControllerTest : public test::DesktopSessionTest {
protected:
    void SetUp() override
    {
        test::DesktopSessionTest::SetUp();
        // The base fixture may skip the test, for example when no desktop session can be set up,
        // and then nothing here runs.
        if (IsSkipped() || HasFatalFailure())
            return;
        shell = std::make_unique<test::DesktopFakes>(QStringList{QStringLiteral("shell")});
        ASSERT_TRUE(shell->started());

        user = model.addUser("Ann Smith", "ann@example.com", "pass-ann");
        ws = model.addWorkspace("Studio", user);
        website = model.addProject(ws, "Website", 45);
        dev::serveModel(service, model);
        ASSERT_TRUE(service.start());
        api = std::make_unique<ApiClient>(QString::fromStdString(service.baseUrl()), 5s, 5s);
        api->setToken(QString::fromStdString(model.issueToken(user)));

        desktop = std::make_unique<test::PluginDesktop>(systemGlobalShortcuts());
        desktop->window.resize(600, 700);
        desktop->view->resize(600, 700);
        // The ModalHost is parented to the view, so Qt owns it; dialogs such as the idle prompt
        // are then found as children of the view.
        new ModalHost(desktop->view);
        view = desktop->view;
        services = desktop->services.get();
        // Services are prepared before the window is shown and before any controller starts.
        test::await(services->prepare());
        desktop->window.show();
        store = std::make_unique<DesktopSettingsStore>(prefs);
    }

    // Controllers are disposed and awaited first, while services, scopes and the API still exist.
    // Then scopes, the desktop and the API go, deferred deletions are flushed, and the service
    // stops last, after everything that used it is gone.
    void TearDown() override
    {
        for (auto &controller : controllers) {
            if (controller)
                test::await(controller->dispose());
        }
        controllers.clear();
        for (auto &scope : scopes)
            scope->dispose();
        scopes.clear();
        desktop.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        service.stop();
    }

    // Builds and loads a scope for the workspace, failing the test if loading reports an error.
    // The scope is held in scopes by unique_ptr, so the returned reference stays valid as more
    // scopes are added.
    WorkspaceScope &loadedScope(std::int64_t workspaceId)
    {
        Workspace workspace{workspaceId, QStringLiteral("Studio"), QStringLiteral("GBP"), QStringLiteral("owner"), 1};
        scopes.push_back(std::make_unique<WorkspaceScope>(api.get(), nullptr, workspace, prefs));
        test::await(scopes.back()->loadAll());
        EXPECT_FALSE(scopes.back()->error());
        return *scopes.back();
    }

    DesktopController &startController(WorkspaceScope &scope, DesktopController::Options options = {},
                                       std::unique_ptr<IdleSource> source = nullptr,
                                       DesktopController::IdlePrompt prompt = {})
    {
        // With an hour between ticks, the controller only ticks when a test calls tick().
        options.tickInterval = 1h; // the tests tick themselves
        if (!source)
            source = IdleSource::forPlatform();
        QPointer<QWidget> context = view;
        if (!prompt) {
            // The QPointer gives null instead of a dangling pointer if the view is gone by the
            // time the prompt shows. Each event is recorded before the dialog opens.
            prompt = [this, context](IdleEvent event) {
                idleEvents.push_back(event);
                return showIdleDialog(context.data(), event);
            };
        }
        controllers.push_back(std::make_unique<DesktopController>(&scope, store.get(), services, std::move(source),
                                                                  std::move(prompt), options));
        test::await(controllers.back()->start());
        return *controllers.back();
    }

    // Applies the changes through the store and waits until the update completes.
    void settle(DesktopSettings::Changes changes) { test::await(store->update(store->settings().copyWith(changes))); }

    std::pair<QString, QString> readTray() { return shell->readTray(); }

    bool offerClose() { return desktop->offerClose(); }
    bool windowVisible() const { return desktop->window.isVisible(); }

    // A running entry of the model that started `ago` before now.
    std::string runningEntry(std::chrono::milliseconds ago, const std::string &description = "Writing")
    {
        return model.addEntry(ws, user, website, nowMs() - ago.count(), std::nullopt, description);
    }

    std::unique_ptr<test::DesktopFakes> shell;
    dev::ServiceModel model;
    dev::DevService service;
    std::int64_t user = 0;
    std::int64_t ws = 0;
    std::string website;
    std::unique_ptr<ApiClient> api;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<test::PluginDesktop> desktop;
    QWidget *view = nullptr;
    DesktopPlatformServices *services = nullptr;
    std::unique_ptr<DesktopSettingsStore> store;
    std::vector<std::unique_ptr<WorkspaceScope>> scopes;
    std::vector<std::unique_ptr<DesktopController>> controllers;
    std::vector<IdleEvent> idleEvents;
};

// The shell reports the tooltip with "\n" escaped, and the menu items joined by "|" with " (off)"
// after disabled ones. The entry of the completed Archive project never appears in the resume
// list.
TEST_F(DesktopControllerTest, TrayFollowsTheTimerAndItsActions)
{
    const std::string completed = model.addProject(ws, "Archive");
    model.addEntry(ws, user, completed, nowMs() - 7'200'000, nowMs() - 7'000'000, "Old");
    model.editRecord(completed, {{"status", "completed"}});
    model.addEntry(ws, user, website, nowMs() - 3'600'000, nowMs() - 3'000'000, "Copy");
    WorkspaceScope &scope = loadedScope(ws);
    startController(scope);
    ASSERT_FALSE(shell->waitForLine(QStringLiteral("item ")).isEmpty());
    // The shell holds the layout it read after the item's change signals.
    std::pair<QString, QString> tray;
    const std::pair<QString, QString> idle{QStringLiteral("Corvane\\nNo timer running"),
                                           QStringLiteral("No timer running (off)|-|Resume (off)|    Copy · Website|-|"
                                                          "Open Corvane|Quit")};
    EXPECT_TRUE(test::waitUntil([&] { return (tray = readTray()) == idle; })) << tray.second.toStdString();

    // A timer with a long description: the running line, "Stop timer", and
    // a tooltip cut to 127 units.
    const QString longText(200, QLatin1Char('w'));
    const std::int64_t websiteId = scope.activeProjects().front().id;
    test::await(scope.startTimer(longText, websiteId, {}, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return readTray().second.startsWith(QStringLiteral("● ")); }));
    const auto [tooltip, menu] = readTray();
    // Turning the escaped newlines back into real ones gives the tooltip's true length, which is
    // 127 units.
    EXPECT_EQ(QString(tooltip).replace(QStringLiteral("\\n"), QStringLiteral("\n")).size(), 127);
    EXPECT_TRUE(tooltip.endsWith(QStringLiteral("…"))) << tooltip.toStdString();
    // The seconds digit depends on timing, so only "0:00:0" is matched.
    EXPECT_TRUE(menu.contains(QStringLiteral(" · Website — 0:00:0"))) << menu.toStdString();
    EXPECT_TRUE(menu.endsWith(QStringLiteral("(off)|Stop timer|-|Resume (off)|    Copy · Website|-|Open Corvane|Quit")))
        << menu.toStdString();

    // "Stop timer" clicked in the menu the shell holds (while the running
    // line changes each second), then "resume:<id>" of the stopped entry.
    shell->command(QStringLiteral("click Stop timer"));
    EXPECT_FALSE(shell->waitForLine(QStringLiteral("click sent Stop timer")).isEmpty());
    // Waits until the stop reaches the scope: no timer running, and the newest entry is the long
    // one, ended, with a positive id.
    ASSERT_TRUE(test::waitUntil([&] {
        return !scope.runningTimer() && scope.timeEntries() && !scope.timeEntries()->empty() &&
               scope.timeEntries()->front().description == longText && scope.timeEntries()->front().endedAt &&
               scope.timeEntries()->front().id > 0;
    }));
    const std::int64_t stoppedId = scope.timeEntries()->front().id;
    // A malformed id and an id that does not exist both start nothing.
    test::await(controllers.back()->onTrayAction(QStringLiteral("resume:x")));
    test::await(controllers.back()->onTrayAction(QStringLiteral("resume:999999")));
    EXPECT_FALSE(scope.runningTimer());
    // Resuming the stopped entry starts a new timer with the same description.
    test::await(controllers.back()->onTrayAction(QStringLiteral("resume:") + QString::number(stoppedId)));
    ASSERT_TRUE(scope.runningTimer());
    EXPECT_EQ(scope.runningTimer()->description, longText);
}

TEST_F(DesktopControllerTest, ShortcutStopsResumesAndSaysWhenNothingIsLeft)
{
    // The entry has run for 90 s, which the stop notice shows as "2m".
    runningEntry(90s);
    WorkspaceScope &scope = loadedScope(ws);
    DesktopController &first = startController(scope);
    ASSERT_TRUE(first.registeredShortcut());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
    // section(' ', 2) drops the first two space-separated fields of the shell's line and keeps the
    // notice itself.
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2),
              QStringLiteral("app=Corvane title=Timer stopped body=Writing · Website · 2m actions=default|"));
    EXPECT_FALSE(scope.runningTimer());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2),
              QStringLiteral("app=Corvane title=Timer started body=Writing · Website actions=default|"));
    EXPECT_TRUE(test::waitUntil([&] { return scope.runningTimer().has_value(); }));

    // A workspace switch: the old controller's release, landing after the
    // new one took over, leaves the tray, the shortcut and close
    // interception to the new one.
    const std::int64_t empty = model.addWorkspace("Empty", user);
    WorkspaceScope &emptyScope = loadedScope(empty);
    // The first controller's dispose is begun but not awaited until the second has started, so its
    // release lands after the takeover.
    auto disposing = first.dispose();
    DesktopController &second = startController(emptyScope);
    test::await(std::move(disposing));
    EXPECT_TRUE(services->trayShown());
    EXPECT_TRUE(services->registeredHotKey());
    // The new controller shows its own close-to-tray notice.
    EXPECT_FALSE(offerClose());
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2, 6),
              QStringLiteral("app=Corvane title=Corvane is still running"));
    // Reshows the window after the close was intercepted, before the next shortcut press.
    test::await(services->showWindow());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
    // The new workspace has no entries, so the shortcut finds nothing to resume.
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2),
              QStringLiteral(
                  "app=Corvane title=Nothing to resume body=Start a timer in Corvane first. actions=default|"));

    // A combination another program holds does not register, and says so.
    OtherClient other;
    // 0x79 is the keysym for y (per the comment), and Mod1 combined with Control is Ctrl+Alt here.
    ASSERT_TRUE(other.grab(0x79 /* y */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    Shortcut ctrlAltY{0x7001c, QStringLiteral("Y"), true, true, false, false};
    // Switching the shortcut to the combination grabbed above fails to register; a notice says so,
    // and registeredShortcut() turns false.
    settle({.hotkey = ctrlAltY});
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2),
              QStringLiteral("app=Corvane title=Shortcut didn't register body=Ctrl+Alt+Y may be in use by another "
                             "app. Choose another in Settings. actions=default|"));
    EXPECT_FALSE(second.registeredShortcut());
}

TEST_F(DesktopControllerTest, CloseGoesToTheTrayWithOneNoticeUnlessTheSettingIsOff)
{
    WorkspaceScope &scope = loadedScope(ws);
    startController(scope);
    // The first close goes to the tray, hides the window and shows the one notice.
    EXPECT_FALSE(offerClose());
    ASSERT_TRUE(test::waitUntil([&] { return !windowVisible(); }));
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2),
              QStringLiteral("app=Corvane title=Corvane is still running body=It keeps tracking in the tray. Quit "
                             "from the tray menu, or change this in Settings. actions=default|"));
    test::await(services->showWindow());
    EXPECT_FALSE(offerClose());
    ASSERT_TRUE(test::waitUntil([&] { return !windowVisible(); }));
    test::await(services->showWindow());

    // Off: the close goes through and the window goes.
    settle({.keepRunningInTray = false});
    // Calls are answered in order: once this one is, the plug-in has heard.
    test::await(services->showWindow());
    // With the setting off, offerClose() allows the close and the window is no longer visible.
    EXPECT_TRUE(offerClose());
    EXPECT_FALSE(windowVisible());
    // The first notice was the only one: the next line is a later notice.
    test::await(controllers.back()->onHotkey());
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2, 3),
              QStringLiteral("app=Corvane title=Nothing"));
}

TEST_F(DesktopControllerTest, IdleUnderXvfbAsksAndDiscardsTheTimeAway)
{
    struct Case {
        std::chrono::milliseconds startedAgo;
        bool deleted;
    };
    // Under a minute tracked before the time away deletes the entry.
    for (const Case c : {Case{5min, false}, Case{2s, true}}) {
        const std::string uuid = runningEntry(c.startedAgo);
        WorkspaceScope &scope = loadedScope(ws);
        DesktopController::Options options;
        // One second without input counts as idle.
        options.idleThreshold = 1s;
        DesktopController &controller = startController(scope, options);
        // A separate idle source reads the same X idle time, so the test knows when to tick.
        std::unique_ptr<IdleSource> probe = IdleSource::forPlatform();

        // Input resets the X server's idle time.
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("40")}));
        // The first tick sees activity. The tick after more than 1.2 s idle records idleSince, and
        // the tick after fresh input sees the return, which opens the prompt.
        ASSERT_TRUE(test::waitUntil([&] { return probe->idleTime() < 500ms; }));
        test::await(controller.tick());
        ASSERT_TRUE(test::waitUntil([&] { return probe->idleTime() > 1200ms; }));
        test::await(controller.tick());
        ASSERT_TRUE(controller.idleDetector().idleSince());
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("80"), QStringLiteral("80")}));
        ASSERT_TRUE(test::waitUntil([&] { return probe->idleTime() < 1s; }));
        test::await(controller.tick());

        ModalDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] { return (dialog = view->findChild<ModalDialog *>(QStringLiteral("idlePromptDialog"))) != nullptr; }));
        ASSERT_EQ(idleEvents.size(), 1u);
        const IdleEvent event = idleEvents.back();
        idleEvents.clear();
        // The time away is at least the one-second threshold.
        EXPECT_GE(event.duration(), 1s);
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("idlePromptTitle"))->text(), idlePromptTitle(event));
        EXPECT_TRUE(idlePromptTitle(event).startsWith(QStringLiteral("You've been idle since ")));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("idlePromptText"))->text(),
                  QStringLiteral("What should happen to the time you were away?"));
        std::vector<QString> labels;
        for (const char *name : {"idleKeepButton", "idleDiscardStopButton", "idleDiscardContinueButton"})
            labels.push_back(dialog->findChild<QAbstractButton *>(QString::fromLatin1(name))->text());
        EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Keep the idle time"),
                                                QStringLiteral("Discard idle time and stop the timer"),
                                                QStringLiteral("Discard idle time and keep the timer running")}));
        // While it is open a second period opens no second prompt.
        EXPECT_TRUE(controller.idlePromptOpen());

        // Choosing to discard and stop removes the timer. The 2 s entry is deleted, and the
        // five-minute one ends where the time away began.
        dialog->findChild<QAbstractButton *>(QStringLiteral("idleDiscardStopButton"))->click();
        ASSERT_TRUE(test::waitUntil([&] { return !controller.idlePromptOpen(); }));
        EXPECT_FALSE(scope.runningTimer());
        if (c.deleted) {
            EXPECT_TRUE(model.isDeleted(uuid));
        } else {
            // The entry ends where the time away began: the last input.
            EXPECT_EQ(model.record(uuid).value("ended_at", std::string()), dev::isoMs(event.start.ms));
        }
        // Once answered, the detector no longer holds an idle start.
        EXPECT_FALSE(controller.idleDetector().idleSince());
    }
}

// Idle samples set by the test.
struct ScriptedIdle : IdleSource {
    // Shared so the test keeps a handle to the value after the source moves into the controller.
    std::shared_ptr<std::chrono::milliseconds> idle = std::make_shared<std::chrono::milliseconds>(0);
    std::chrono::milliseconds idleTime() override { return *idle; }
    bool isLocked() override { return false; }
};

// The prompt swaps the service's current-timer reply for the same entry under serverId and
// refreshes the scope before answering, so the controller's discard-and-stop must follow the new
// id.
TEST_F(DesktopControllerTest, IdleAnswerAppliesAfterTheEntryGotItsServerIdDuringThePrompt)
{
    const std::string uuid = runningEntry(30min);
    WorkspaceScope &scope = loadedScope(ws);
    const std::int64_t shownId = scope.runningTimer()->id;
    const std::int64_t serverId = shownId + 1000;
    auto source = std::make_unique<ScriptedIdle>();
    const auto idle = source->idle;
    auto clock = std::make_shared<std::int64_t>(nowMs());
    DesktopController::Options options;
    // The controller's clock moves only when the test adds to it.
    options.clock = [clock] { return *clock; };
    // While the prompt is open the entry shows a new id (same start and project).
    DesktopController::IdlePrompt prompt = [this, &scope, uuid,
                                            serverId](IdleEvent) -> QCoro::Task<std::optional<IdleChoice>> {
        auto renamed = model.record(uuid);
        renamed["id"] = serverId;
        service.respond("GET /workspaces/{w}/timer/current", dev::Reply::json(200, renamed.dump()));
        co_await scope.refreshTimer();
        co_return IdleChoice::discardAndStop;
    };
    DesktopController &controller = startController(scope, options, std::move(source), std::move(prompt));
    // A baseline tick, then 15 s later 20 minutes idle starts an idle period, and 15 s after that
    // 1 s idle marks the return and opens the prompt.
    test::await(controller.tick());
    *clock += 15'000;
    *idle = 20min;
    test::await(controller.tick());
    *clock += 15'000;
    *idle = 1s;
    test::await(controller.tick());
    ASSERT_TRUE(test::waitUntil([&] { return !controller.idlePromptOpen(); }));
    // The new id is unknown to the service: its refusal is reported.
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2, 6),
              QStringLiteral("app=Corvane title=Couldn't update the timer"));
    // The plan went to the entry under its new id, not the old one.
    bool stoppedNew = false, touchedOld = false;
    // A POST whose path holds /timer/<serverId> counts as stopping the new id. Any path holding
    // /timer/<old>/, or ending in /time-entries/<old>, counts as touching the old one.
    for (const auto &request : service.requests()) {
        stoppedNew |= request.method == "POST" &&
                      request.path.find("/timer/" + std::to_string(serverId)) != std::string::npos;
        const std::string old = std::to_string(shownId);
        touchedOld |= request.path.find("/timer/" + old + "/") != std::string::npos ||
                      request.path.ends_with("/time-entries/" + old);
    }
    EXPECT_TRUE(stoppedNew);
    EXPECT_FALSE(touchedOld);
}

TEST_F(DesktopControllerTest, LongTimerAlertsOnceAcrossRunsAndItsButtonStopsOnlyItsOwnRun)
{
    runningEntry(90s);
    // With a one-minute limit the 90 s entry is already long; the no-timer reminder is switched
    // off so its notices stay out of the way.
    settle({.noTimerReminderEnabled = false, .longTimerMinutes = 1});
    WorkspaceScope &scope = loadedScope(ws);
    const std::int64_t id = scope.runningTimer()->id;
    DesktopController &first = startController(scope);
    test::await(first.tick());
    const QString alert = shell->waitForLine(QStringLiteral("notify "));
    EXPECT_EQ(alert.section(QLatin1Char(' '), 2),
              QStringLiteral("app=Corvane title=Timer still running body=Writing · Website has been running for 2m. "
                             "Stop it? actions=default||0|Stop timer|1|Keep running"));
    // The alerted entry's id is kept in the preferences, which is why the next tick, and a
    // controller started later, do not alert again.
    EXPECT_EQ(prefs->values().at(QStringLiteral("longTimerAlertedFor")), MemoryPreferences::Value(id));
    test::await(first.tick());

    // A new run remembers the alert.
    test::await(first.dispose());
    DesktopController &second = startController(scope);
    test::await(second.tick());
    // The alert's "Stop timer" of the earlier run does nothing now.
    shell->command(QStringLiteral("action ") + alert.section(QLatin1Char(' '), 1, 1) + QStringLiteral(" 0"));
    ASSERT_FALSE(shell->waitForLine(QStringLiteral("sent ActionInvoked")).isEmpty());
    // The hotkey's "Timer stopped" notice shows that the timer was still running.
    test::await(second.onHotkey());
    EXPECT_EQ(shell->waitForLine(QStringLiteral("notify ")).section(QLatin1Char(' '), 2, 4),
              QStringLiteral("app=Corvane title=Timer stopped"));
    EXPECT_FALSE(scope.runningTimer());

    // Another long entry alerts, and its "Stop timer" stops it.
    runningEntry(3min, "Editing");
    test::await(scope.refreshTimer());
    test::await(second.tick());
    const QString next = shell->waitForLine(QStringLiteral("notify "));
    EXPECT_TRUE(next.contains(QStringLiteral("body=Editing · Website has been running for 3m."))) << next.toStdString();
    shell->command(QStringLiteral("action ") + next.section(QLatin1Char(' '), 1, 1) + QStringLiteral(" 0"));
    EXPECT_TRUE(test::waitUntil([&] { return !scope.runningTimer(); }));
}

// A benchmark's burst: once the tray shows a running timer, the extra ticks
// move the controller's clock on a second each, and the tray follows.
TEST_F(DesktopControllerTest, ARefreshBurstMovesTheTrayOnASecondATick)
{
    runningEntry(90s);
    WorkspaceScope &scope = loadedScope(ws);
    DesktopController::Options options;
    // 120 extra ticks move the controller's clock 120 s, so the clock goes from 1:30 to 3:30.
    options.refreshBurst = DesktopController::Options::RefreshBurst{120, 0ms, 1ms};
    startController(scope, options);
    // 1:30 before the burst, 3:30 after it (and the real time it took).
    const QRegularExpression after(QStringLiteral("^● Writing · Website — 0:03:[3-5]\\d \\(off\\)\\|"));
    std::pair<QString, QString> tray;
    EXPECT_TRUE(test::waitUntil([&] { return after.match((tray = readTray()).second).hasMatch(); }))
        << tray.second.toStdString();
}

// The program's options hold a burst only for a well-formed
// CORVANE_BENCH_TRAY_REFRESHES: without it the controller ticks as always.
TEST(DesktopControllerOptions, ABurstOnlyForAWellFormedBenchVariable)
{
    // Among these cases a burst comes only from "count,seconds" with a positive count and
    // non-negative seconds; "1800,25" gives 1800 ticks after 25 s.
    struct Case {
        const char *value;
        std::optional<std::pair<int, std::chrono::milliseconds>> burst;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"1800", std::nullopt},
        {"x,5", std::nullopt},
        {"0,5", std::nullopt},
        {"1800,-1", std::nullopt},
        {"1800,25", std::pair(1800, std::chrono::milliseconds(25s))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("CORVANE_BENCH_TRAY_REFRESHES", c.value);
        else
            qunsetenv("CORVANE_BENCH_TRAY_REFRESHES");
        const DesktopController::Options options = DesktopController::programOptions();
        ASSERT_EQ(options.refreshBurst.has_value(), c.burst.has_value());
        if (c.burst) {
            EXPECT_EQ(options.refreshBurst->count, c.burst->first);
            EXPECT_EQ(options.refreshBurst->after, c.burst->second);
        }
    }
    // Unset afterwards so the variable cannot reach other tests.
    qunsetenv("CORVANE_BENCH_TRAY_REFRESHES");
}

TEST_F(DesktopControllerTest, LoggedTodayCountsTheUserDayOfEachEntry)
{
    // The user's day in London, while the computer runs in Adelaide.
    setUserTimeZone(QStringLiteral("Europe/London"));
    // London is on UTC in early March, so the user's day is 2024-03-04T00:00Z to
    // 2024-03-05T00:00Z.
    const Instant now = *parseIsoInstant(std::string_view("2024-03-04T12:00:00Z"));
    model.setNow(now.ms);
    const auto at = [](const char *text) { return parseIsoInstant(std::string_view(text))->ms; };
    model.addEntry(ws, user, website, at("2024-03-04T00:30:00Z"), at("2024-03-04T01:00:00Z"), "Early");   // today
    model.addEntry(ws, user, website, at("2024-03-03T23:30:00Z"), at("2024-03-04T00:30:00Z"), "Late");    // yesterday
    model.addEntry(ws, user, website, at("2024-03-04T09:00:00Z"), at("2024-03-04T10:00:00Z"), "Morning"); // today
    model.addEntry(ws, user, website, at("2024-03-04T11:00:00Z"), std::nullopt, "Now");
    WorkspaceScope &scope = loadedScope(ws);
    // "Early" gives 30 min and "Morning" 1 h. The running "Now" has run from 11:00 to the model's
    // noon, another 1 h. "Late" started the day before and adds nothing, though half of it falls
    // on this day.
    EXPECT_EQ(loggedToday(scope, now), 30min + 1h + 1h);
}

} // namespace

namespace {

// Uses the desktop session fixture without a controller or service.
class X11IdleSourceTest : public test::DesktopSessionTest {};

TEST_F(X11IdleSourceTest, LockStateComesFromTheSessionsScreenSaver)
{
    const std::unique_ptr<IdleSource> source = IdleSource::forPlatform();
    // No screen saver on the bus: not locked.
    EXPECT_FALSE(source->isLocked());
    // While a fake owns either screen-saver name the source reports locked, and once the fake goes
    // out of scope it goes back to unlocked.
    for (const QString &name :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
        {
            test::DesktopFakes saver({QStringLiteral("screensaver"), name});
            ASSERT_TRUE(saver.started());
            EXPECT_TRUE(source->isLocked()) << name.toStdString();
        }
        EXPECT_TRUE(test::waitUntil([&] { return !source->isLocked(); })) << name.toStdString();
    }
    // Input resets the idle time the X server reports.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    EXPECT_TRUE(test::waitUntil([&] { return source->idleTime() < 1s; }));
}

} // namespace
