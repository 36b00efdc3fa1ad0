#include "engine.h"

#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>

#include <vector>

namespace corvane {

EngineProject::EngineProject(const QString &folder)
    : m_assetsPath(folder + QStringLiteral("/assets")), m_icuDataPath(folder + QStringLiteral("/icudtl.dat")),
      m_appLibraryPath(folder + QStringLiteral("/app.so"))
{
}

QString resolveAgainstExecutable(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    // applicationDirPath reads /proc/self/exe, so the working directory plays no part.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + path);
}

int PluginRegistrar::addWindowEventDelegate(WindowEventDelegate delegate)
{
    const int id = m_nextDelegateId++;
    m_delegates[id] = std::move(delegate);
    return id;
}

void PluginRegistrar::removeWindowEventDelegate(int id)
{
    m_delegates.erase(id);
}

bool PluginRegistrar::offerWindowEvent(QWidget *window, QEvent *event)
{
    // A copy: a delegate may remove itself or another.
    const auto delegates = m_delegates;
    for (const auto &[id, delegate] : delegates) {
        if (m_delegates.count(id) && delegate(window, event))
            return true;
    }
    return false;
}

Engine::Engine(EngineProject project, QWidget *view) : m_project(std::move(project)), m_view(view)
{
    auto [app, plugins] = Messenger::makePair();
    m_appMessenger = std::move(app);
    m_pluginMessenger = std::move(plugins);
}

Engine::~Engine() = default;

QString Engine::assetsPath() const
{
    return resolveAgainstExecutable(m_project.assetsPath());
}

PluginRegistrar *Engine::registrarForPlugin(const QString &name)
{
    auto &slot = m_registrars[name];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(*m_pluginMessenger, m_view.data(), assetsPath());
    return slot.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
    scheduleFrame();
}

void Engine::scheduleFrame()
{
    // The frame comes from the UI loop, after everything queued by the
    // application's start has run.
    QTimer::singleShot(0, this, [this] {
        if (!m_nextFrame || !m_view)
            return;
        m_view->ensurePolished();
        if (QLayout *layout = m_view->layout())
            layout->activate();
        m_frameDrawn = true;
        auto callback = std::move(m_nextFrame);
        m_nextFrame = nullptr;
        callback();
    });
}

bool Engine::handleTopLevelWindowEvent(QWidget *window, QEvent *event)
{
    for (const auto &[name, registrar] : m_registrars) {
        if (registrar->offerWindowEvent(window, event))
            return true;
    }
    return false;
}

namespace {

// The ICU data file is optional: the system ICU carries its own data. When
// present it is handed to ICU, which keeps using it until the process ends.
void loadIcuData(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    static QByteArray data = file.readAll();
    UErrorCode status = U_ZERO_ERROR;
    udata_setCommonData(data.constData(), &status);
    if (U_FAILURE(status))
        qWarning().noquote() << "Corvane: ICU refused" << path << u_errorName(status);
}

} // namespace

ViewController::ViewController(int width, int height, EngineProject project)
{
    const QString libraryPath = resolveAgainstExecutable(project.appLibraryPath());
    if (!QFileInfo(libraryPath).isFile()) {
        m_failure = QStringLiteral("no application at ") + libraryPath;
        return;
    }
    // Never unloaded: the application's widgets, meta-objects and static
    // destructors live in it until the process ends. The list keeps it
    // reachable (and out of the leak checker's report).
    static auto *loaded = new std::vector<QLibrary *>;
    auto *library = new QLibrary(libraryPath);
    if (!library->load()) {
        m_failure = library->errorString();
        delete library;
        return;
    }
    loaded->push_back(library);
    auto entry = reinterpret_cast<AppEntryFunction>(library->resolve(kAppEntrySymbol));
    if (!entry) {
        m_failure = QStringLiteral("the application has no entry symbol ") + QLatin1String(kAppEntrySymbol);
        return;
    }
    loadIcuData(resolveAgainstExecutable(project.icuDataPath()));
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("rootView"));
    view->resize(width, height);
    m_view = view;
    std::unique_ptr<Engine> engine(new Engine(std::move(project), view));
    if (!entry(engine->project().entrypointArguments(), view, &engine->appMessenger())) {
        m_failure = QStringLiteral("the application did not make its view");
        delete view;
        return;
    }
    m_engine = std::move(engine);
}

ViewController::~ViewController()
{
    // The application's widgets go before the engine whose messenger they use.
    delete m_view.data();
    m_engine.reset();
}

void ViewController::forceRedraw()
{
    if (m_view)
        m_view->update();
}

} // namespace corvane
