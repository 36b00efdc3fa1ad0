/*
 * Drives the desktop side of one workspace scope through the process's shared platform services.
 * start claims the services with a token, loads the remembered long-timer alert, connects to store
 * and scope changes, applies the settings and only then starts the periodic tick. Each tick feeds
 * idle detection and the reminder scheduler and ends in a tray refresh, which is also where a
 * benchmark burst gets armed. Tray, hotkey, close and notification callbacks capture a QPointer,
 * and every coroutine checks self and alive() again after each wait, because the controller or its
 * scope may be gone by then. dispose stops the timers, disconnects and releases the token.
 */
#include "desktop/desktop_controller.h"

#include "api/api_exception.h"
#include "desktop/desktop_platform_services.h"
#include "desktop/desktop_settings_store.h"
#include "desktop/timer_actions.h"
#include "state/workspace_scope.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"

#include <QDebug>
#include <QStringList>

namespace corvane {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The same entry, also after it got its server id: same start and project.
bool sameEntry(const TimeEntry &a, const TimeEntry &b)
{
    // Ids alone are not enough: an entry started offline gets a new id once synced, so equal start
    // time and project also count as the same entry.
    return a.id == b.id || (a.startedAt == b.startedAt && a.projectId == b.projectId);
}

// The scope is guarded, so a stop queued through run does nothing once the scope is deleted.
QCoro::Task<> stopTimerOf(QPointer<WorkspaceScope> scope)
{
    if (scope)
        co_await scope->stopTimer();
}

// Takes the entry by value, so the coroutine keeps its own copy across the wait.
QCoro::Task<> continueEntryOf(QPointer<WorkspaceScope> scope, TimeEntry entry)
{
    if (scope)
        co_await scope->continueEntry(std::move(entry));
}

// Every notice built from these options brings the main window forward on click; the raw services
// pointer is captured because the services outlive every controller.
NotifyOptions clickShowsWindow(DesktopPlatformServices *services)
{
    NotifyOptions options;
    options.onClick = [services] { spawn(services->showWindow()); };
    return options;
}

} // namespace

// Delegates with the options read from the environment, so the program's controllers get the
// benchmark burst whenever it is set.
DesktopController::DesktopController(WorkspaceScope *scope, DesktopSettingsStore *store,
                                     DesktopPlatformServices *services, std::unique_ptr<IdleSource> idleSource,
                                     IdlePrompt onIdle, QObject *parent)
    : DesktopController(scope, store, services, std::move(idleSource), std::move(onIdle), programOptions(), parent)
{
}

DesktopController::Options DesktopController::programOptions()
{
    Options options;
    // Expects exactly "COUNT,AFTER_SECONDS": "1800,5" gives 1800 ticks 10 ms apart, starting 5 s
    // after the first refresh with a running timer; a missing or non-numeric part, a count of zero
    // or less, or a negative delay leaves no burst.
    const QStringList burst = qEnvironmentVariable("CORVANE_BENCH_TRAY_REFRESHES").split(QLatin1Char(','));
    bool countOk = false, afterOk = false;
    const int count = burst.value(0).toInt(&countOk);
    const int after = burst.value(1).toInt(&afterOk);
    if (burst.size() == 2 && countOk && afterOk && count > 0 && after >= 0)
        options.refreshBurst = Options::RefreshBurst{count, seconds(after), milliseconds(10)};
    return options;
}

// Falls back to the system clock when Options carries none; the idle detector and reminders start
// from the store's current settings before start applies them again.
DesktopController::DesktopController(WorkspaceScope *scope, DesktopSettingsStore *store,
                                     DesktopPlatformServices *services, std::unique_ptr<IdleSource> idleSource,
                                     IdlePrompt onIdle, Options options, QObject *parent)
    : QObject(parent), m_scope(scope), m_store(store), m_services(services), m_idleSource(std::move(idleSource)),
      m_onIdle(std::move(onIdle)), m_clock(options.clock ? options.clock : systemClock()),
      m_idleThreshold(options.idleThreshold), m_idle(idleThresholdOf(store->settings())),
      m_reminders(store->settings()), m_alertMemory(store->preferences()), m_burst(options.refreshBurst)
{
    m_tickTimer.setInterval(options.tickInterval);
    // Ticks begin only once start starts this timer; the default interval is 15 s.
    connect(&m_tickTimer, &QTimer::timeout, this, [this] { spawn(tick()); });
    if (m_burst) {
        m_burstTimer.setInterval(m_burst->every);
        // Wired only when a burst was asked for, so without one this timer never fires.
        connect(&m_burstTimer, &QTimer::timeout, this, &DesktopController::burstTick);
    }
}

// Each step moves the controller's clock on a second and ticks, so 1800 steps 10 ms apart show
// half an hour of a running timer in about 18 s.
void DesktopController::burstTick()
{
    // Stops for good once disposed, once the scope is gone, or when no steps are left.
    if (!alive() || m_burstLeft <= 0) {
        m_burstTimer.stop();
        return;
    }
    m_clockAhead += seconds(1);
    spawn(tick());
    // After the last step the timer stops and one log line reports the configured count.
    if (--m_burstLeft == 0) {
        m_burstTimer.stop();
        qInfo().noquote() << QStringLiteral("Tray refresh burst done: %1 ticks").arg(m_burst->count);
    }
}

DesktopController::~DesktopController() = default;

milliseconds DesktopController::idleThresholdOf(const DesktopSettings &s) const
{
    // A threshold from Options overrides the setting; otherwise idleMinutes is used, e.g. 5 gives
    // 300000 ms.
    return m_idleThreshold ? *m_idleThreshold : milliseconds(minutes(s.idleMinutes));
}

QCoro::Task<> DesktopController::start()
{
    // Runs once: a second call, or a call after dispose, returns at once.
    if (m_started || m_disposed)
        co_return;
    m_started = true;
    // From here on the services answer to this controller alone.
    m_token = m_services->claim();
    QPointer<DesktopController> self(this);
    // The last alerted entry is loaded before any tick, so the scheduler knows it from the first
    // reminder check on.
    const std::optional<std::int64_t> alerted = co_await m_alertMemory.load();
    // Disposed or deleted during the load: nothing gets connected and the tick never starts.
    if (!self || !alive())
        co_return;
    m_reminders.setLastLongTimerAlertEntryId(alerted);
    // Connected only after the load, so a settings or scope change cannot run applySettings or a
    // refresh earlier.
    connect(m_store, &DesktopSettingsStore::changed, this, &DesktopController::onSettingsChanged);
    connect(m_scope.data(), &WorkspaceScope::changed, this, &DesktopController::onScopeChanged);
    // The first apply has no previous settings, so window close and start at login are both sent.
    co_await applySettings();
    if (!self || !alive())
        co_return;
    m_tickTimer.start();
}

QCoro::Task<> DesktopController::dispose()
{
    // Repeated calls return at once; the timers and connections are dropped synchronously, so no
    // new tick or refresh begins after this point.
    if (m_disposed)
        co_return;
    m_disposed = true;
    m_tickTimer.stop();
    m_burstTimer.stop();
    disconnect(m_store, nullptr, this, nullptr);
    if (m_scope)
        disconnect(m_scope.data(), nullptr, this, nullptr);
    // A controller that never started holds no token, so there is nothing to release.
    if (!m_started)
        co_return;
    // Only locals from here: the controller may be gone after the first wait,
    // while the services live as long as the process. Released first, so a
    // tray refresh still under way stops; each step then runs only while no
    // newer controller has taken over.
    DesktopPlatformServices *services = m_services;
    // Asked before release, because afterwards this token no longer holds.
    const bool held = services->holds(m_token);
    // The returned vacant token keeps holding only until another controller claims the services; a
    // controller started during unregisterHotkey thus makes the tray and close steps below skip.
    const std::uint64_t vacant = services->release(m_token);
    // Another controller had already taken over, so its hotkey, tray and close handling are left
    // alone.
    if (!held)
        co_return;
    co_await services->unregisterHotkey();
    if (services->holds(vacant))
        co_await services->hideTray();
    if (services->holds(vacant)) {
        // A no-op handler with interception off lets the next window close go through.
        auto releasing = services->interceptWindowClose(false, [] {});
        co_await releasing;
    }
}

void DesktopController::onSettingsChanged()
{
    // A slot cannot wait, so the apply runs as its own task.
    spawn(applySettings());
}

void DesktopController::onScopeChanged()
{
    spawn(refreshTray());
}

QCoro::Task<> DesktopController::applySettings()
{
    if (!alive())
        co_return;
    QPointer<DesktopController> self(this);
    // Stored as applied before any wait, so an apply started meanwhile compares against these
    // settings rather than older ones.
    const DesktopSettings s = m_store->settings();
    m_idle.setThreshold(idleThresholdOf(s));
    m_reminders.setSettings(s);
    const std::optional<DesktopSettings> previous = std::exchange(m_appliedSettings, s);

    // Sent only when keepRunningInTray changed or on the first apply; the handler ignores closes
    // once the controller is gone.
    if (!previous || previous->keepRunningInTray != s.keepRunningInTray) {
        auto pending = m_services->interceptWindowClose(s.keepRunningInTray, [self] {
            if (self && self->alive())
                spawn(self->onWindowClose());
        });
        co_await pending;
        if (!self || !alive())
            co_return;
    }

    // A failure to set start at login is only logged, so the hotkey and tray steps still run.
    if (!previous || previous->startAtLogin != s.startAtLogin) {
        std::optional<QString> failure;
        try {
            co_await m_services->setStartAtLogin(s.startAtLogin);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure)
            qDebug().noquote() << QStringLiteral("Start at login: ") + *failure;
        if (!self || !alive())
            co_return;
    }

    // Compared with the shortcut actually registered, not the previous settings, so a shortcut
    // cleared after failing is tried again on the next apply.
    const std::optional<Shortcut> wanted = s.hotkeyEnabled ? std::optional(s.hotkeyFor()) : std::nullopt;
    if (wanted != m_registeredShortcut) {
        // Recorded before waiting, so an apply overlapping this one with the same shortcut does
        // not register it twice.
        m_registeredShortcut = wanted;
        if (!wanted) {
            co_await m_services->unregisterHotkey();
        } else {
            auto registering = m_services->registerHotkey(*wanted, [self] {
                if (self && self->alive())
                    spawn(self->onHotkey());
            });
            const bool registered = co_await registering;
            if (!self || !alive())
                co_return;
            if (!registered) {
                // Cleared, so the next settings change tries again.
                m_registeredShortcut.reset();
                auto pending =
                    m_services->notify(QStringLiteral("Shortcut didn't register"),
                                       wanted->label() + QStringLiteral(" may be in use by another app. Choose "
                                                                        "another in Settings."));
                co_await pending;
            }
        }
        if (!self || !alive())
            co_return;
    }
    // Every apply ends in a tray refresh, which also reflects the new settings.
    co_await refreshTray();
}

QCoro::Task<> DesktopController::refreshTray()
{
    if (!alive())
        co_return;
    QPointer<DesktopController> self(this);
    const auto entries = m_scope->timeEntries();
    const std::optional<SyncStatus> status = m_scope->syncStatus();
    // Stands in while the scope has no entries loaded yet.
    static const std::vector<TimeEntry> none;
    // Bound by reference: the loaded list is not copied on every tick.
    TrayMenuModel model = buildTrayMenu(entries ? *entries : none, now(), m_scope->runningTimer(),
                                        status ? std::optional(status->label()) : std::nullopt);
    // Armed once per controller, at the first refresh showing a running timer; the single shot has
    // this as context, so it is dropped if the controller is deleted first.
    if (m_burst && !m_burstArmed && model.running) {
        m_burstArmed = true;
        QTimer::singleShot(m_burst->after, this, [this] {
            m_burstLeft = m_burst->count;
            m_burstTimer.start();
        });
    }
    // An unchanged tray is not sent again: no repaint, no bus traffic.
    if (m_shownTray && *m_shownTray == model && m_services->trayShown())
        co_return;
    // Recorded before sending; the token lets the services stop between steps once another
    // controller holds them.
    m_shownTray = model;
    auto pending = m_services->showTray(
        std::move(model),
        [self](const QString &key) {
            if (self && self->alive())
                spawn(self->onTrayAction(key));
        },
        m_token);
    co_await pending;
}

QCoro::Task<> DesktopController::tick()
{
    if (!alive())
        co_return;
    QPointer<DesktopController> self(this);
    const Instant at = now();
    const WallClock local = toUserTime(at);
    const std::optional<TimeEntry> running = m_scope->runningTimer();
    // Without an idle source the user counts as never idle and never locked.
    const milliseconds idle = m_idleSource ? m_idleSource->idleTime() : milliseconds(0);
    const bool locked = m_idleSource && m_idleSource->isLocked();
    const DesktopSettings s = m_store->settings();

    // Idle detection runs only when enabled; the prompt runs as its own task so the tick carries
    // on.
    if (s.idleEnabled) {
        if (const std::optional<IdleEvent> event = m_idle.tick(locked, at, idle, running.has_value()))
            spawn(handleIdle(*event));
    }
    // Unlocked and idle below the threshold: with 300000 ms and 120000 ms idle the user counts as
    // active.
    const bool active = !locked && idle < idleThresholdOf(s);

    const std::optional<QDate> targetDay = m_reminders.dailyTargetDay(local);
    // When the scheduler names a target day, time logged on that day is summed; otherwise today's.
    const seconds logged = targetDay ? loggedOn(*m_scope, *targetDay, at) : loggedToday(*m_scope, at);
    const std::vector<Reminder> due = m_reminders.tick(logged, local,
                                                       running ? elapsedFor(*running, at) : milliseconds(0),
                                                       running ? std::optional(running->id) : std::nullopt, active);
    for (const Reminder &reminder : due) {
        // A long-timer alert's entry id is saved before its notice, and start loads it again after
        // a restart.
        if (const auto *longTimer = std::get_if<LongTimerReminder>(&reminder)) {
            co_await m_alertMemory.save(longTimer->entryId);
            if (!self || !alive())
                co_return;
        }
        co_await notifyReminder(reminder);
        if (!self || !alive())
            co_return;
    }
    // Each tick ends by refreshing the tray, which keeps the running time shown current.
    co_await refreshTray();
}

QCoro::Task<> DesktopController::onTrayAction(QString key)
{
    if (!alive())
        co_return;
    if (key == QLatin1String("open")) {
        co_await m_services->showWindow();
    } else if (key == QLatin1String("quit")) {
        co_await m_services->quit();
    } else if (key == QLatin1String("stop")) {
        QPointer<WorkspaceScope> scope = m_scope;
        // Through run, so an API failure shows as a notice instead of being lost.
        auto pending = run([scope] { return stopTimerOf(scope); });
        co_await pending;
    } else if (key.startsWith(QLatin1String("resume:"))) {
        bool ok = false;
        // "resume:" has seven characters, so "resume:42" continues the loaded entry with id 42; a
        // non-numeric id, or one not in the loaded list, does nothing.
        const std::int64_t id = key.mid(7).toLongLong(&ok);
        if (!ok)
            co_return;
        const auto entries = m_scope->timeEntries();
        if (!entries)
            co_return;
        const auto found =
            std::find_if(entries->begin(), entries->end(), [id](const TimeEntry &entry) { return entry.id == id; });
        if (found == entries->end())
            co_return;
        // Copied out before the wait, since the loaded list may change meanwhile.
        const TimeEntry entry = *found;
        QPointer<WorkspaceScope> scope = m_scope;
        auto pending = run([scope, entry] { return continueEntryOf(scope, entry); });
        co_await pending;
    }
}

// Only ApiException becomes a notice; any other exception reaches whoever awaits this task.
QCoro::Task<> DesktopController::run(std::function<QCoro::Task<>()> action)
{
    QPointer<DesktopController> self(this);
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const ApiException &error) {
        failure = error.message();
    }
    // No notice on success, or once the controller is gone or disposed.
    if (!failure || !self || !alive())
        co_return;
    auto pending =
        m_services->notify(QStringLiteral("Couldn't change the timer"), *failure, clickShowsWindow(m_services));
    co_await pending;
}

QCoro::Task<> DesktopController::onHotkey()
{
    if (!alive())
        co_return;
    QPointer<DesktopController> self(this);
    std::optional<HotkeyResult> result;
    std::optional<QString> failure;
    try {
        // Always ends in a notice: the toggle's own title and body, or the failure message under a
        // fixed title.
        result = co_await toggleTimerFromHotkey(m_scope.data(), now());
    } catch (const ApiException &error) {
        failure = error.message();
    }
    if (!self || !alive())
        co_return;
    if (failure)
        result = HotkeyResult{QStringLiteral("Couldn't change the timer"), *failure};
    auto pending = m_services->notify(result->title, result->body, clickShowsWindow(m_services));
    co_await pending;
}

QCoro::Task<> DesktopController::onWindowClose()
{
    if (!alive())
        co_return;
    // Without keepRunningInTray a window close quits the program.
    if (!m_store->settings().keepRunningInTray) {
        co_await m_services->quit();
        co_return;
    }
    // The notice shows at the first close per controller; decided before
    // waiting, so two quick closes give one notice.
    const bool notice = !m_trayHintShown;
    m_trayHintShown = true;
    QPointer<DesktopController> self(this);
    co_await m_services->hideWindow();
    if (!notice || !self || !alive())
        co_return;
    auto pending =
        m_services->notify(QStringLiteral("Corvane is still running"),
                           QStringLiteral("It keeps tracking in the tray. Quit from the tray menu, or change "
                                          "this in Settings."),
                           clickShowsWindow(m_services));
    co_await pending;
}

QCoro::Task<bool> DesktopController::stillRunning(TimeEntry entry)
{
    QPointer<DesktopController> self(this);
    // False when nothing runs; a direct match settles it without asking the sync feed.
    if (!alive() || !m_scope->runningTimer())
        co_return false;
    const TimeEntry running = *m_scope->runningTimer();
    if (sameEntry(entry, running))
        co_return true;
    // An entry made offline shows its server id once it has synced.
    SyncFeed *feed = m_scope->syncFeed();
    if (!feed)
        co_return false;
    // Asks the feed which id the given entry now has and compares it with the running entry's id.
    const std::optional<std::int64_t> current = co_await feed->currentEntryId(m_scope->workspace().id, entry.id);
    // Checked again after the wait: the timer may have stopped meanwhile.
    if (!self || !alive() || !m_scope->runningTimer())
        co_return false;
    co_return current &&*current == m_scope->runningTimer()->id;
}

QCoro::Task<> DesktopController::handleIdle(IdleEvent event)
{
    // One prompt at a time; further idle events while it is open are dropped.
    if (m_idlePromptOpen || !alive() || !m_scope->runningTimer())
        co_return;
    // Remembered before the window opens, so the answer applies to the entry that was running when
    // idleness began.
    const TimeEntry remembered = *m_scope->runningTimer();
    m_idlePromptOpen = true;
    QPointer<DesktopController> self(this);
    std::optional<QString> failure;
    std::exception_ptr other;
    try {
        co_await m_services->showWindow();
        std::optional<IdleChoice> choice;
        if (self && alive())
            choice = co_await m_onIdle(event);
        bool apply = false;
        // Applied only if that entry still runs after the answer; a timer stopped or replaced
        // while the prompt was open is left alone.
        if (self && alive())
            apply = co_await stillRunning(remembered);
        if (apply && self && alive()) {
            const IdlePlan plan =
                planIdleResolution(choice.value_or(IdleChoice::keep), remembered.startedAt, event.start);
            co_await m_scope->applyIdlePlan(plan);
        }
    } catch (const ApiException &error) {
        failure = error.message();
    } catch (...) {
        // Any other exception is held, so the prompt flag is reset before it is rethrown.
        other = std::current_exception();
    }
    // The controller is gone, so none of its members may be touched.
    if (!self)
        co_return;
    // Whatever the answer, the time collected meanwhile is forgotten.
    m_idle.clearIdleSince();
    m_idlePromptOpen = false;
    if (other)
        std::rethrow_exception(other);
    if (failure && alive()) {
        auto notifying = m_services->notify(QStringLiteral("Couldn't update the timer"), *failure);
        co_await notifying;
    }
}

// Run by a long-timer notice's stop action, and only while that entry still runs.
QCoro::Task<> DesktopController::stopIfRunning(TimeEntry entry)
{
    QPointer<DesktopController> self(this);
    const bool running = co_await stillRunning(entry);
    if (!running || !self || !alive())
        co_return;
    QPointer<WorkspaceScope> scope = m_scope;
    auto pending = run([scope] { return stopTimerOf(scope); });
    co_await pending;
}

QCoro::Task<> DesktopController::notifyReminder(Reminder reminder)
{
    if (!alive())
        co_return;
    const std::optional<TimeEntry> running = m_scope->runningTimer();
    // Title, body and action labels come from the reminder and the current running entry.
    const ReminderNotice notice = reminderNotice(reminder, running);
    NotifyOptions options = clickShowsWindow(m_services);
    options.actions = notice.actions;
    if (const auto *longTimer = std::get_if<LongTimerReminder>(&reminder)) {
        // "Stop timer" stops the entry the alert was raised for, and nothing
        // once the controller is gone or another entry runs.
        std::optional<TimeEntry> raisedFor;
        // Only set when the running entry is the one alerted for; otherwise the action does
        // nothing.
        if (running && running->id == longTimer->entryId)
            raisedFor = running;
        QPointer<DesktopController> self(this);
        options.onAction = [self, raisedFor](int index) {
            // Only the first action stops the timer; any other index is ignored.
            if (index == 0 && raisedFor && self && self->alive())
                spawn(self->stopIfRunning(*raisedFor));
        };
    }
    auto pending = m_services->notify(notice.title, notice.body, std::move(options));
    co_await pending;
}

} // namespace corvane
