#pragma once

// The main window of the Linux host: a top-level widget that holds the
// engine's root view, hidden until the engine's first frame.

#include "engine.h"
#include "window_fit.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane {

class HostWindow;

// The top-level widget; offers each of its events to the engine first.
class HostWidget : public QWidget {
public:
    explicit HostWidget(HostWindow *owner) : m_owner(owner) {}

protected:
    bool event(QEvent *event) override;

private:
    HostWindow *m_owner;
};

class HostWindow {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    // Creates the hidden window at `origin` with `size` (logical pixels, made
    // smaller where its frame would not fit in the work area of the screen at
    // `origin`) and starts the engine in it; false when the view cannot be
    // made. Until the user moves or sizes it, the window is fitted again once
    // its frame is known and whenever the work area changes.
    bool open(const QString &title, QPoint origin, QSize size);
    // End the event loop once the window is gone.
    void setQuitWhenDestroyed(bool quit) { m_quitWhenDestroyed = quit; }

    QWidget *window() const { return m_window; }

private:
    friend class HostWidget;
    bool onOpened();
    void setContent(QWidget *view);
    bool showMainWindow();
    // Fits the window to its real frame once the window manager has put it
    // around the shown window.
    void fitFramedWindow();
    // Fits the window to its screen's new work area.
    void fitToWorkArea();
    // The window as it is now, by its frame's corner and its client size.
    WindowFit currentFit() const;
    void place(const WindowFit &fit);
    // A close that nothing held: release the engine, drop the window, end the loop.
    void destroyed();
    void teardown();

    EngineProject m_project;
    HostWidget *m_window = nullptr;
    std::unique_ptr<ViewController> m_viewController;
    bool m_quitWhenDestroyed = false;
    std::optional<WindowFitter> m_fitter;
    // The frame is not known yet.
    bool m_fitPending = false;
};

// Registers the six native plug-ins in their fixed order.
void registerNativePlugins(Engine &engine);

// The words after the program's name, as UTF-8 texts; a word that is not
// valid UTF-8 becomes an empty text.
QStringList commandLineArguments(int argc, char **argv);

} // namespace corvane
