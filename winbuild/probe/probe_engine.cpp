/*
 * Implements the win32 engine, view and view-controller interfaces with objects that record what
 * the host does to them, one line at a time, in the file named by the probe's report variable.
 * `createViewController` logs the project's paths and arguments, then builds a controller whose
 * engine and view depend on the probe mode variable. The engine hands out one registrar per
 * plug-in name and holds a one-shot next-frame callback. The view's frame step takes that callback
 * and reports the root window's position and visibility around it. The view keeps a non-owning
 * pointer to the engine, so the controller destroys the view first.
 */
#include "engine_win32.h"
#include "probe_report.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <utility>

namespace corvane::probe {

namespace {

constexpr wchar_t viewClassName[] = L"CorvaneProbeView";
// `WM_APP` and above is the range Windows leaves to applications, so this message cannot clash
// with a system one.
constexpr UINT drawFrameMessage = WM_APP + 1;

// `GetEnvironmentVariableW` returns 0 when the variable is unset, and the required size when the
// buffer is too small. Both cases give an empty string, so any value of 1024 characters or more
// reads as absent.
std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// Two passes: the first call measures the UTF-8 length and the second fills the string. If the
// measuring call fails, the size is 0 and the result is empty.
std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

class ProbeRegistrar : public win32::PluginRegistrar {
public:
    explicit ProbeRegistrar(std::string name) : m_name(std::move(name)) {}
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
};

class ProbeEngine : public win32::Engine {
public:
    // Every request is reported, repeats included. `operator[]` creates an empty slot on first
    // use, so each name gets one registrar, which lives as long as the engine.
    win32::PluginRegistrar *registrarForPlugin(const std::string &name) override
    {
        report("registrar=" + name);
        auto &slot = m_registrars[name];
        if (!slot)
            slot = std::make_unique<ProbeRegistrar>(name);
        return slot.get();
    }
    void setNextFrameCallback(std::function<void()> callback) override { m_nextFrame = std::move(callback); }
    void reloadSystemFonts() override { report("fonts_reloaded"); }

    // `std::exchange` empties the slot, so a callback runs at most once for each time it is set.
    std::function<void()> takeNextFrame() { return std::exchange(m_nextFrame, nullptr); }

private:
    std::map<std::string, std::unique_ptr<ProbeRegistrar>> m_registrars;
    std::function<void()> m_nextFrame;
};

// Fills the client area and outlines it. The brushes are created and deleted on each call, so
// nothing is held between frames.
void drawFrame(HWND window, HDC dc)
{
    RECT area;
    GetClientRect(window, &area);
    HBRUSH page = CreateSolidBrush(RGB(0xFA, 0xFA, 0xF9));
    HBRUSH accent = CreateSolidBrush(RGB(0xC2, 0x41, 0x0C));
    FillRect(dc, &area, page);
    FrameRect(dc, &area, accent);
    DeleteObject(page);
    DeleteObject(accent);
}

class ProbeView : public win32::View {
public:
    // Registering the class again for a later view fails, but the class stays registered, so every
    // view uses it. `HWND_MESSAGE` makes the window message-only until the host gives it a parent.
    // The object pointer is stored in the window's user data so the static procedure can find it.
    ProbeView(int width, int height, ProbeEngine *engine) : m_engine(engine)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = viewClassName;
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ProbeView() override
    {
        // User data is cleared before destroying the window, so messages sent during destruction
        // do not reach this object.
        if (m_window) {
            SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
            DestroyWindow(m_window);
        }
    }
    HWND nativeWindow() const override { return m_window; }

    // Posting rather than calling means the frame runs later, from the message loop.
    void requestFrame() { PostMessageW(m_window, drawFrameMessage, 0, 0); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Messages sent during `CreateWindowExW` arrive before the user data is set, which is why
        // the view pointer is checked for null.
        auto *view = reinterpret_cast<ProbeView *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == drawFrameMessage && view) {
            view->frame();
            return 0;
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            drawFrame(window, dc);
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // If no callback is waiting, the frame only paints and counts. Otherwise the root window's
    // rectangle and visibility are reported before the callback runs and visibility again after
    // it, so the report shows whether the callback showed the window.
    void frame()
    {
        HDC dc = GetDC(m_window);
        drawFrame(m_window, dc);
        ReleaseDC(m_window, dc);
        ++m_frames;
        std::function<void()> callback = m_engine->takeNextFrame();
        if (!callback)
            return;
        HWND root = GetAncestor(m_window, GA_ROOT);
        RECT bounds{};
        GetWindowRect(root, &bounds);
        char line[96];
        std::snprintf(line, sizeof line, "frame_rect=%ld,%ld,%ld,%ld", bounds.left, bounds.top,
                      bounds.right - bounds.left, bounds.bottom - bounds.top);
        report(line);
        report(std::string("visible_before_frame=") + (IsWindowVisible(root) ? "1" : "0"));
        callback();
        report(std::string("visible_after_frame=") + (IsWindowVisible(root) ? "1" : "0"));
        report(std::string("content_parent_is_root=") + (GetParent(m_window) == root ? "1" : "0"));
        report("first_frame");
        // In close mode, `WM_CLOSE` is posted to the root after the report, which
        // `handleTopLevelWindowProc` then reports as "engine_saw_close".
        if (environment(L"CORVANE_PROBE_MODE") == L"close")
            PostMessageW(root, WM_CLOSE, 0, 0);
    }

    HWND m_window = nullptr;
    ProbeEngine *m_engine;
    int m_frames = 0;
};

class ProbeViewController : public win32::ViewController {
public:
    ProbeViewController(int width, int height, bool withEngine, bool withView)
    {
        if (withEngine)
            m_engine = std::make_unique<ProbeEngine>();
        if (withEngine && withView)
            m_view = std::make_unique<ProbeView>(width, height, m_engine.get());
    }
    // The view goes first because it points at the engine. The shutdown line is written only after
    // both are gone.
    ~ProbeViewController() override
    {
        m_view.reset();
        m_engine.reset();
        report("engine_shut_down");
    }

    win32::Engine *engine() override { return m_engine.get(); }
    win32::View *view() override { return m_view.get(); }
    void forceRedraw() override
    {
        if (m_view)
            m_view->requestFrame();
    }
    // Returning no value leaves every message, `WM_CLOSE` included, to the caller.
    std::optional<LRESULT> handleTopLevelWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_CLOSE)
            report("engine_saw_close");
        return std::nullopt;
    }

private:
    std::unique_ptr<ProbeEngine> m_engine;
    std::unique_ptr<ProbeView> m_view;
};

} // namespace

// The file is opened in append mode and closed for every line, so each line is on disk when this
// returns. Without the report variable, nothing is written.
void report(const std::string &line)
{
    const std::wstring path = environment(L"CORVANE_PROBE_REPORT");
    if (path.empty())
        return;
    if (FILE *file = _wfopen(path.c_str(), L"ab")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

// Each byte becomes two lower-case digits, high nibble first. For example, "A|" (0x41, 0x7C)
// becomes "417c".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// A registrar not made by `ProbeEngine`, including null, gives "?".
std::string registrarName(win32::PluginRegistrar *registrar)
{
    auto *probe = dynamic_cast<ProbeRegistrar *>(registrar);
    return probe ? probe->name() : std::string("?");
}

} // namespace corvane::probe

namespace corvane::win32 {

std::unique_ptr<ViewController> createViewController(int width, int height, const EngineProject &project)
{
    using namespace probe;
    report("assets=" + narrow(project.assetFolder));
    report("icu=" + narrow(project.icuDataFile));
    report("app=" + narrow(project.applicationLibrary));
    for (const std::string &argument : project.entryPointArguments)
        report("arg=" + hex(argument));
    report("view_size=" + std::to_string(width) + "x" + std::to_string(height));
    const std::wstring mode = environment(L"CORVANE_PROBE_MODE");
    // "noengine" builds neither an engine nor a view. "noview" builds an engine without a view.
    // Any other mode builds both.
    return std::make_unique<ProbeViewController>(width, height, mode != L"noengine", mode != L"noview");
}

// `shcore.dll` is loaded at run time, so a system without it or its export falls back to the
// screen's DPI. The fallback also applies when the call fails or yields 0. The library is freed at
// once because the function pointer is not kept.
unsigned dpiForMonitor(HMONITOR monitor)
{
    // GetDpiForMonitor (shcore) where present, else the screen's DPI.
    using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
    unsigned dpi = 0;
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        auto getDpi = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        if (getDpi && SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)))
            dpi = x;
        FreeLibrary(shcore);
    }
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = unsigned(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    probe::report("dpi=" + std::to_string(dpi));
    return dpi;
}

// Does nothing in this build.
void resyncOutputStreams() {}

} // namespace corvane::win32
