// The entry symbol of data/app.so, which the engine calls with the words
// after the program's name, the root view to fill and the messenger.
#include "engine.h"

#include "corvane/build_config.h"
#include "desktop/desktop_platform_services.h"
#include "desktop/window_bounds.h"
#include "platform/app_channels.h"
#include "platform/preferences.h"
#include "screens/shell/startup_routine.h"
#include "screens/shell/update_banner.h"
#include "utils/async.h"
#include "utils/freed_memory.h"

#include <iostream>

namespace corvane {
namespace {

// Restores the saved window placement and keeps saving it until the process
// ends. The window is the desktop services' placement host, kept as long.
QCoro::Task<> rememberWindowPlacement(WindowBoundsHost *window, std::shared_ptr<Preferences> preferences)
{
    static std::shared_ptr<Preferences> keptPreferences;
    static std::unique_ptr<WindowBoundsMemory> memory;
    keptPreferences = preferences;
    memory = co_await WindowBoundsMemory::start(*window, *keptPreferences);
}

QCoro::Task<> initialiseDesktopServices(std::shared_ptr<Preferences> preferences)
{
    auto placement = [preferences](WindowBoundsHost &window) { return rememberWindowPlacement(&window, preferences); };
    DesktopPlatformServices *services =
        co_await DesktopPlatformServices::initialise(systemDesktopPlatformParts(placement));
    setDesktopServices(services);
}

QCoro::Task<> quitDesktopServices()
{
    if (DesktopPlatformServices *services = desktopServices())
        co_await services->quit();
}

QCoro::Task<> start(QWidget *rootView, QStringList arguments, StartupHooks hooks)
{
    co_await runStartupRoutine(rootView, std::move(arguments), std::move(hooks));
}

} // namespace
} // namespace corvane

extern "C" Q_DECL_EXPORT bool corvane_app_main(const QStringList &arguments, QWidget *rootView,
                                               corvane::Messenger *messenger)
{
    using namespace corvane;
    returnFreedMemoryPromptly();
    // Before anything reads the preferences or the working copy.
    nameApplication(QString::fromUtf8(build::companyName), QString::fromUtf8(build::productName));
    registerPlatformServices({{QStringLiteral("secure_storage"), [messenger] { setAppMessenger(messenger); }}},
                             std::cout);

    auto preferences = std::make_shared<SettingsPreferences>();
    StartupHooks hooks;
    hooks.preferences = preferences;
    hooks.desktopFeaturesAvailable = [] { return desktopFeaturesAvailable(); };
    hooks.initialiseDesktopServices = [preferences] { return initialiseDesktopServices(preferences); };
    hooks.quitDesktopServices = [] { return quitDesktopServices(); };
    hooks.feedUrlFor = [](const QString &baseUrl) { return appUpdateFeedUrl(baseUrl); };
    hooks.makeUpdater = [](QString version, QString feedUrl, std::function<QCoro::Task<>()> installerLaunched) {
        return makeAppUpdater(std::move(version), std::move(feedUrl), std::move(installerLaunched));
    };
    spawn(start(rootView, arguments, std::move(hooks)));
    return true;
}
