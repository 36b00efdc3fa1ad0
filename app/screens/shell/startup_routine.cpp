#include "screens/shell/startup_routine.h"

#include "api/api_client.h"
#include "corvane/build_config.h"
#include "desktop/desktop_settings_store.h"
#include "platform/preferences.h"
#include "state/app_messages.h"
#include "theme/theme.h"
#include "utils/async.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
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

// Where the preferences file and the application-support folder are under
// the given names.
struct AppPlaces {
    QString settingsFile;
    QString supportFolder;
};

AppPlaces placesNamed(const QString &organisation, const QString &application)
{
    // The support folder follows the application's names only.
    const QString keptOrganisation = QCoreApplication::organizationName();
    const QString keptApplication = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    AppPlaces places{QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, application).fileName(),
                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
    QCoreApplication::setOrganizationName(keptOrganisation);
    QCoreApplication::setApplicationName(keptApplication);
    return places;
}

enum class Moved { nothingDue, moved, failed };

// Moves a file or folder to `to` when it exists at `from` and nothing is at `to`.
Moved moveOnce(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to || !QFileInfo::exists(from) || QFileInfo::exists(to))
        return Moved::nothingDue;
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QDir().rename(from, to)) {
        qWarning().noquote() << QStringLiteral("Could not move %1 to %2").arg(from, to);
        return Moved::failed;
    }
    return Moved::moved;
}

} // namespace

void nameApplication(const QString &company, const QString &product)
{
    const AppPlaces before = placesNamed(QString(), product);
    const AppPlaces now = placesNamed(company, product);
    const Moved folder = moveOnce(before.supportFolder, now.supportFolder);
    const Moved settings = folder == Moved::failed ? Moved::nothingDue
                                                   : moveOnce(before.settingsFile, now.settingsFile);
    if (folder == Moved::failed || settings == Moved::failed) {
        // Half moved would part the sign-in from the working copy: the old
        // names serve this run, and the next start tries again.
        if (folder == Moved::moved && !QDir().rename(now.supportFolder, before.supportFolder))
            qWarning().noquote() << QStringLiteral("Could not move %1 back").arg(now.supportFolder);
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(product);
        return;
    }
    if (settings == Moved::moved)
        QDir().rmdir(QFileInfo(before.settingsFile).absolutePath()); // only when nothing else is left there
    QCoreApplication::setOrganizationName(company);
    QCoreApplication::setApplicationName(product);
}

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

QCoro::Task<StartupResult> runStartupRoutine(QWidget *rootView, QStringList arguments, StartupHooks hooks)
{
    (void)arguments;
    StartupResult result;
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
