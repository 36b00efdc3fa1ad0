#pragma once

// The application's start: the guarded registration of its platform-side
// services and the start-up routine that installs the uncaught-error hook, loads
// the desktop settings, starts the desktop services, builds the updater and
// shows the root view.

#include "screens/shell/corvane_app.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class QWidget;

namespace corvane {

class DesktopSettingsStore;
class Preferences;

// One platform-side service of the app and the call that registers it.
struct PluginRegistration {
    // The package name printed when the registration throws.
    QString package;
    std::function<void()> registerService;
};

// The file that lists the app's platform-side services, which the failure line
// tells the reader to take a failing one out of. Here that is the app's
// CMakeLists.txt: the registrations are built in from there, not read from a
// manifest at run time.
inline constexpr const char *appManifestName = "CMakeLists.txt";

// Runs each registration in order in its own guard. One that throws prints
// one line and the next is attempted; nothing is retried.
void registerPlatformServices(const std::vector<PluginRegistration> &registrations, std::ostream &out);

// The line printed for a registration that threw.
QString registrationFailureLine(const QString &package, const QString &error);

// What the start-up routine reaches through the host and the updater.
struct StartupHooks {
    // The preferences store of the desktop settings; default: the user's settings file.
    std::shared_ptr<Preferences> preferences;
    // Whether desktop features can run here; default: not under the test-run
    // marker and only when `initialiseDesktopServices` is set.
    std::function<bool()> desktopFeaturesAvailable;
    // Starts the desktop services (restoring the window placement); throws on failure.
    std::function<QCoro::Task<>()> initialiseDesktopServices;
    // Ends the desktop services before the process ends.
    std::function<QCoro::Task<>()> quitDesktopServices;
    // The program's version; default: the build's version before "+".
    std::function<QString()> readVersion;
    // The update feed address for the service address.
    std::function<QString(const QString &baseUrl)> feedUrlFor;
    // Builds the updater with the version, the feed address and the
    // installer-launched callback. None: no updater.
    std::function<std::unique_ptr<AppUpdater>(QString version, QString feedUrl,
                                              std::function<QCoro::Task<>()> installerLaunched)>
        makeUpdater;
    // Puts the theme on the application; default: buildAppTheme from the
    // assets folder (a theme that cannot be built stops the start).
    std::function<void()> applyTheme;
    // Ends the process; default: std::exit.
    std::function<void(int code)> exitProcess;
    // Passed on to the root view.
    CorvaneApp::Options app;
};

// What the start-up routine made; all of it lives as long as the process.
struct StartupResult {
    DesktopSettingsStore *settingsStore = nullptr;
    AppUpdater *updater = nullptr;
    CorvaneApp *app = nullptr;
    bool desktopServices = false;
    QString version;
    QString feedUrl;
    // The installer-launched callback handed to the updater.
    std::function<QCoro::Task<>()> installerLaunched;
};

// Names the application after its maker and product, the names the
// preferences file and the application-support folder are kept under. What
// an earlier version kept under no maker's name (the preferences file under
// "Unknown Organization", the support folder under the product alone) is
// moved to the new place once, while nothing is there yet. When either
// cannot be moved, the old names stay for this run and nothing is moved.
void nameApplication(const QString &company, const QString &product);

// The version part before "+".
QString versionOf(const QString &buildVersion);

// The nine start-up steps; puts the CorvaneApp into `rootView`. The
// command-line words are not read. The host may delete `rootView` while the
// steps wait; the routine then ends without an app.
QCoro::Task<StartupResult> runStartupRoutine(QWidget *rootView, QStringList arguments, StartupHooks hooks = {});

} // namespace corvane
