#include "screens/entry_routine.h"

#include "api/api_client.h"
#include "corvane/build_config.h"
#include "desktop/desktop_settings_store.h"
#include "platform/preferences.h"
#include "state/app_messages.h"
#include "theme/theme.h"
#include "utils/async.h"

#include <QApplication>
#include <QDebug>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <exception>
#include <vector>

namespace corvane {

namespace {

// The objects that live as long as the process: kept reachable, never released.
std::vector<QObject *> &processObjects()
{
    static auto *objects = new std::vector<QObject *>;
    return *objects;
}

std::vector<AppUpdater *> &processUpdaters()
{
    static auto *updaters = new std::vector<AppUpdater *>;
    return *updaters;
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString registrationFailureLine(const QString &package, const QString &error)
{
    return QStringLiteral("`") + package + QStringLiteral("` threw an error: ") + error +
           QStringLiteral(". The app may not function as expected until you remove this plugin from ") +
           QString::fromLatin1(appManifestName);
}

void registerPlatformServices(const std::vector<PluginRegistration> &registrations, std::ostream &out)
{
    for (const PluginRegistration &registration : registrations) {
        try {
            if (registration.registerService)
                registration.registerService();
        } catch (...) {
            out << registrationFailureLine(registration.package, describe(std::current_exception())).toStdString()
                << std::endl;
        }
    }
}

QString versionOf(const QString &buildVersion)
{
    return buildVersion.section(QLatin1Char('+'), 0, 0);
}

QCoro::Task<EntryResult> runEntryRoutine(QWidget *rootView, QStringList arguments, EntryHooks hooks)
{
    (void)arguments;
    EntryResult result;
    // The host owns the root view and deletes it when its window closes, which
    // can happen while the routine waits: then the routine ends, quietly.
    const QPointer<QWidget> root(rootView);
    const auto viewGone = [&root, hasView = rootView != nullptr] { return hasView && !root; };
    // 1. The toolkit is up: the host made the application object before calling.
    // 2. The uncaught-error hook, ahead of the one installed before.
    installUncaughtErrorReporter();

    // 3. The desktop settings.
    auto preferences = hooks.preferences ? hooks.preferences : std::make_shared<SettingsPreferences>();
    // Kept for the process: it outlives the waits below.
    auto *settings = new DesktopSettingsStore(preferences);
    processObjects().push_back(settings);
    result.settingsStore = settings;
    auto loading = settings->load();
    co_await loading;
    if (viewGone())
        co_return result;

    // 4. The desktop services.
    const bool available = hooks.desktopFeaturesAvailable
                               ? hooks.desktopFeaturesAvailable()
                               : (!qEnvironmentVariableIsSet("CORVANE_TEST_RUN") && hooks.initialiseDesktopServices);
    if (available && hooks.initialiseDesktopServices) {
        try {
            auto starting = hooks.initialiseDesktopServices();
            co_await starting;
            result.desktopServices = true;
        } catch (...) {
            // With the view gone, the platform calls were cancelled, not refused.
            if (!viewGone())
                qDebug().noquote() << QStringLiteral("Desktop features unavailable: ") +
                                          describe(std::current_exception());
        }
        if (viewGone())
            co_return result;
    }

    // 5. The version; 6. the feed address.
    result.version = hooks.readVersion ? hooks.readVersion() : versionOf(QString::fromLatin1(build::version));
    result.feedUrl = hooks.feedUrlFor ? hooks.feedUrlFor(ApiClient::defaultBaseUrl()) : QString();

    // 7. The updater, with the callback that ends the process once the installer runs.
    const bool desktop = result.desktopServices;
    auto quit = hooks.quitDesktopServices;
    auto exitProcess = hooks.exitProcess ? hooks.exitProcess : [](int code) { std::exit(code); };
    result.installerLaunched = [desktop, quit, exitProcess]() -> QCoro::Task<> {
        return [](bool desktop, std::function<QCoro::Task<>()> quit,
                  std::function<void(int)> exitProcess) -> QCoro::Task<> {
            if (desktop && quit) {
                try {
                    auto quitting = quit();
                    co_await quitting;
                } catch (...) {
                    // The process ends all the same.
                }
            }
            exitProcess(0);
        }(desktop, quit, exitProcess);
    };
    AppUpdater *updater = nullptr;
    if (hooks.makeUpdater) {
        updater = hooks.makeUpdater(result.version, result.feedUrl, result.installerLaunched).release();
        if (updater)
            processUpdaters().push_back(updater);
    }
    result.updater = updater;

    // 8. The updater's timers, not waited for.
    if (updater)
        updater->start();

    // 9. The root view, under the one light theme.
    if (hooks.applyTheme)
        hooks.applyTheme();
    else
        applyAppTheme(*qApp, buildAppTheme());
    auto *app = new CorvaneApp(settings, updater, std::move(hooks.app), root.data());
    if (root) {
        if (!root->layout()) {
            auto *layout = new QVBoxLayout(root.data());
            layout->setContentsMargins(0, 0, 0, 0);
        }
        root->layout()->addWidget(app);
        root->setWindowTitle(QStringLiteral("Corvane"));
    }
    result.app = app;
    co_return result;
}

} // namespace corvane
