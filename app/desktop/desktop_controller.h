#pragma once

// Drives the desktop for the shown workspace: the tray icon and its menu, the
// system-wide shortcut, close to tray, start at login, and a periodic tick
// that feeds idle detection and the reminders and keeps the tray current.

#include "desktop/desktop_settings.h"
#include "desktop/idle_detector.h"
#include "desktop/reminder_scheduler.h"
#include "desktop/tray_menu_model.h"
#include "models/time_entry.h"
#include "platform/idle_source.h"
#include "state/idle_plan.h"
#include "state/workspace_scope.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DesktopPlatformServices;
class DesktopSettingsStore;

class DesktopController : public QObject {
    Q_OBJECT
public:
    // Shows the idle prompt; none when it closed without an answer.
    using IdlePrompt = std::function<QCoro::Task<std::optional<IdleChoice>>(IdleEvent)>;

    struct Options {
        Clock clock = systemClock();
        std::chrono::milliseconds tickInterval{15'000};
        // Replaces the idleMinutes threshold (a short one for tests).
        std::optional<std::chrono::milliseconds> idleThreshold;
        // For benchmarks: `count` extra ticks `every` apart, each with the
        // clock a second further on, starting `after` the first refresh that
        // shows a running timer. Half an hour of a running timer's tray
        // refreshes then takes seconds.
        struct RefreshBurst {
            int count = 0;
            std::chrono::milliseconds after{0};
            std::chrono::milliseconds every{10};
        };
        std::optional<RefreshBurst> refreshBurst;
    };

    // The program's options: the defaults, and a refresh burst when
    // CORVANE_BENCH_TRAY_REFRESHES is "COUNT,AFTER_SECONDS" (see README).
    static Options programOptions();

    // Neither the scope, the store nor the services are owned.
    DesktopController(WorkspaceScope *scope, DesktopSettingsStore *store, DesktopPlatformServices *services,
                      std::unique_ptr<IdleSource> idleSource, IdlePrompt onIdle, Options options,
                      QObject *parent = nullptr);
    DesktopController(WorkspaceScope *scope, DesktopSettingsStore *store, DesktopPlatformServices *services,
                      std::unique_ptr<IdleSource> idleSource, IdlePrompt onIdle, QObject *parent = nullptr);
    ~DesktopController() override;

    // Takes over the desktop services, applies the settings and starts the tick.
    QCoro::Task<> start();
    // Stops the tick and releases what this controller still holds of the
    // services. Safe to leave running after the controller is deleted.
    QCoro::Task<> dispose();
    bool disposed() const { return m_disposed; }

    QCoro::Task<> tick();
    QCoro::Task<> onTrayAction(QString key);
    QCoro::Task<> onHotkey();

    const IdleDetector &idleDetector() const { return m_idle; }
    bool idlePromptOpen() const { return m_idlePromptOpen; }
    const std::optional<Shortcut> &registeredShortcut() const { return m_registeredShortcut; }

private:
    QCoro::Task<> applySettings();
    QCoro::Task<> refreshTray();
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    QCoro::Task<> onWindowClose();
    void onScopeChanged();
    void onSettingsChanged();
    QCoro::Task<> handleIdle(IdleEvent event);
    QCoro::Task<> notifyReminder(Reminder reminder);
    // The running entry, when it is `entry` (its id may have changed since).
    QCoro::Task<bool> stillRunning(TimeEntry entry);
    QCoro::Task<> stopIfRunning(TimeEntry entry);
    Instant now() const { return Instant::fromMs(m_clock() + m_clockAhead.count()); }
    void burstTick();
    std::chrono::milliseconds idleThresholdOf(const DesktopSettings &s) const;
    bool alive() const { return !m_disposed && m_scope; }

    QPointer<WorkspaceScope> m_scope;
    // Both kept for the process (the start-up routine's store, the desktop
    // services): they outlive every controller and its waits.
    DesktopSettingsStore *m_store;
    DesktopPlatformServices *m_services;
    std::unique_ptr<IdleSource> m_idleSource;
    IdlePrompt m_onIdle;
    Clock m_clock;
    std::optional<std::chrono::milliseconds> m_idleThreshold;
    IdleDetector m_idle;
    ReminderScheduler m_reminders;
    LongTimerAlertMemory m_alertMemory;
    QTimer m_tickTimer;
    std::optional<Options::RefreshBurst> m_burst;
    bool m_burstArmed = false;
    int m_burstLeft = 0;
    // How far the burst has moved the clock on.
    std::chrono::milliseconds m_clockAhead{0};
    QTimer m_burstTimer;
    bool m_idlePromptOpen = false;
    bool m_trayHintShown = false;
    std::optional<Shortcut> m_registeredShortcut;
    std::optional<DesktopSettings> m_appliedSettings;
    std::optional<TrayMenuModel> m_shownTray;
    std::uint64_t m_token = 0;
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace corvane
