#pragma once

// The UI engine's Windows embedding interface as the host uses it. An engine
// library provides the free functions at the end.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::win32 {

// What the engine runs: its asset folder, the ICU data file and the compiled
// application (paths as given; the engine resolves relative ones against the
// executable's folder), and the arguments for the application's entry point.
struct EngineProject {
    std::wstring assetFolder;
    std::wstring icuDataFile;
    std::wstring applicationLibrary;
    std::vector<std::string> entryPointArguments;
};

// Hands a native plug-in what it needs from the engine; engine-owned.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
};

class Engine {
public:
    virtual ~Engine() = default;

    // The registrar for the named plug-in; engine-owned, never null.
    virtual PluginRegistrar *registrarForPlugin(const std::string &name) = 0;
    // Called once, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void reloadSystemFonts() = 0;
};

class View {
public:
    virtual ~View() = default;
    // The child window the engine draws into.
    virtual HWND nativeWindow() const = 0;
};

// Owns the engine and its view; destroying it destroys the view and shuts the
// engine down.
class ViewController {
public:
    virtual ~ViewController() = default;

    // Either may be null when the engine could not start.
    virtual Engine *engine() = 0;
    virtual View *view() = 0;
    virtual void forceRedraw() = 0;
    // Lets the engine and its plug-ins see a top-level window message first;
    // a result means the message is handled.
    virtual std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                            LPARAM lparam) = 0;
};

// Creates and starts the engine on the project, with a view of the given size
// in physical pixels.
std::unique_ptr<ViewController> createViewController(int width, int height, const EngineProject &project);
// The DPI of a monitor as the engine scales for it.
unsigned dpiForMonitor(HMONITOR monitor);
// Re-synchronises the engine's output streams after a console was attached.
void resyncOutputStreams();

} // namespace corvane::win32
