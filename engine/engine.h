#pragma once

// The engine that hosts the compiled application (data/app.so): the project
// that names its files, the view controller that loads and starts it, the
// plug-in registrars and the next-frame callback.

#include "messenger.h"

#include <QEvent>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class Messenger;

// The application's entry symbol: fills `rootView` and returns true, or
// returns false when it cannot make its view. Runs on the UI loop.
using AppEntryFunction = bool (*)(const QStringList &arguments, QWidget *rootView, Messenger *messenger);
inline constexpr const char *kAppEntrySymbol = "corvane_app_main";

// The files of one application, as paths relative to the executable's folder
// (absolute paths are taken as they are).
class EngineProject {
public:
    // `folder` holds "assets", the optional "icudtl.dat" and "app.so".
    explicit EngineProject(const QString &folder);

    const QString &assetsPath() const { return m_assetsPath; }
    const QString &icuDataPath() const { return m_icuDataPath; }
    const QString &appLibraryPath() const { return m_appLibraryPath; }

    const QStringList &entrypointArguments() const { return m_arguments; }
    void setEntrypointArguments(QStringList arguments) { m_arguments = std::move(arguments); }

private:
    QString m_assetsPath;
    QString m_icuDataPath;
    QString m_appLibraryPath;
    QStringList m_arguments;
};

// `path` against the running executable's folder, never the working directory.
QString resolveAgainstExecutable(const QString &path);

// Sees a top-level window event before the window does; true eats it.
using WindowEventDelegate = std::function<bool(QWidget *window, QEvent *event)>;

// What a plug-in gets from the engine. Standalone-constructible, so a test
// can register a plug-in on a messenger of its own.
class PluginRegistrar {
public:
    PluginRegistrar(Messenger &messenger, QWidget *view, QString assetsPath)
        : m_messenger(&messenger), m_view(view), m_assetsPath(std::move(assetsPath))
    {
    }

    Messenger &messenger() const { return *m_messenger; }
    // The root view; its window() is the host's top-level window.
    QWidget *view() const { return m_view; }
    // The asset folder, absolute.
    const QString &assetsPath() const { return m_assetsPath; }

    int addWindowEventDelegate(WindowEventDelegate delegate);
    void removeWindowEventDelegate(int id);
    // Offers a top-level window event to this plug-in's delegates; true when one ate it.
    bool offerWindowEvent(QWidget *window, QEvent *event);

private:
    Messenger *m_messenger;
    QPointer<QWidget> m_view;
    QString m_assetsPath;
    std::map<int, WindowEventDelegate> m_delegates;
    int m_nextDelegateId = 1;
};

class Engine : public QObject {
    Q_OBJECT
public:
    ~Engine() override;

    // The plug-ins' side of the channels.
    Messenger &pluginMessenger() const { return *m_pluginMessenger; }
    // The application's side.
    Messenger &appMessenger() const { return *m_appMessenger; }
    PluginRegistrar *registrarForPlugin(const QString &name);

    // Runs once, after the root view has been built and laid out.
    void setNextFrameCallback(std::function<void()> callback);

    const EngineProject &project() const { return m_project; }
    QString assetsPath() const;

    // Offers a top-level window event to every plug-in; true when one ate it.
    bool handleTopLevelWindowEvent(QWidget *window, QEvent *event);

private:
    friend class ViewController;
    Engine(EngineProject project, QWidget *view);
    void scheduleFrame();

    EngineProject m_project;
    QPointer<QWidget> m_view;
    std::unique_ptr<Messenger> m_appMessenger;
    std::unique_ptr<Messenger> m_pluginMessenger;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::function<void()> m_nextFrame;
    bool m_frameDrawn = false;
};

// Loads the project's application, makes the root view of the given size and
// runs the entry symbol. engine() and view() are null when any step failed
// (missing library, missing symbol, or the application refused its view).
class ViewController {
public:
    ViewController(int width, int height, EngineProject project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return m_engine.get(); }
    QWidget *view() const { return m_view; }
    // Why engine() is null.
    const QString &failure() const { return m_failure; }
    void forceRedraw();

private:
    QPointer<QWidget> m_view;
    std::unique_ptr<Engine> m_engine;
    QString m_failure;
};

} // namespace corvane
