/*
 * Owns one top-level Win32 window. Open registers the window class on first use, creates the
 * window at the DPI scale of the monitor at the origin, applies the system theme and calls the
 * OnOpened hook. The static WindowProcedure finds the object through the pointer stored at
 * WM_NCCREATE and hands later messages to the virtual HandleMessage, which keeps the content child
 * filling the client area. Teardown runs on Open, on WM_DESTROY and in the destructor.
 */
#include "win32_window.h"

#include "engine_win32.h"
#include "resources/resource.h"

#include <dwmapi.h>

namespace corvane::win32 {

namespace {

constexpr wchar_t kWindowClassName[] = L"CORVANE_RUNNER_WIN32_WINDOW";
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

// Counts Win32Window objects that are alive, not windows; the class is unregistered only when it
// is 0.
int liveWindowCount = 0;
bool windowClassRegistered = false;
// Swappable through setWindowAttributeFunction; a null function restores DwmSetWindowAttribute.
Win32Window::SetWindowAttribute setWindowAttribute = DwmSetWindowAttribute;

// Null until WM_NCCREATE has stored the object.
Win32Window *windowObject(HWND window)
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Scales the non-client area with the DPI where the system offers it.
void enableNonClientDpiScaling(HWND window)
{
    // Looked up at run time; where the function is absent, nothing is done. FreeLibrary drops only
    // the count that this load added.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// Truncates: 10 at scale 1.25 gives 12, and 560 at 1.5 gives 840.
int scaled(unsigned logical, double scale)
{
    return static_cast<int>(logical * scale);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    --liveWindowCount;
    Teardown();
}

const wchar_t *Win32Window::className()
{
    return kWindowClassName;
}

bool Win32Window::isClassRegistered()
{
    return windowClassRegistered;
}

void Win32Window::setWindowAttributeFunction(SetWindowAttribute function)
{
    setWindowAttribute = function ? function : DwmSetWindowAttribute;
}

// Teardown runs first, so a second Open drops the previous window and engine.
bool Win32Window::Open(const std::wstring &title, Point origin, Size size)
{
    Teardown();

    // Registered on first use, and again after Teardown has unregistered it.
    if (!windowClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hbrBackground = nullptr;
        windowClass.lpszMenuName = nullptr;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.lpszClassName = kWindowClassName;
        RegisterClassW(&windowClass);
        windowClassRegistered = true;
    }

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is scale 1; at 144 DPI the scale is 1.5, so the origin and the size both grow by
    // half. The size is the whole window's, frame included, so the client area is smaller.
    const double scale = dpiForMonitor(monitor) / 96.0;

    // this travels as the creation parameter and is picked up at WM_NCCREATE.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                  scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplySystemTheme(window);
    return OnOpened();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before WM_NCCREATE find no object and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *that = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        enableNonClientDpiScaling(window);
        that->m_windowHandle = window;
    } else if (Win32Window *that = windowObject(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    // The handle is cleared first, so the Teardown below runs OnClosing and may unregister the
    // class without destroying the window a second time.
    case WM_DESTROY:
        m_windowHandle = nullptr;
        Teardown();
        if (m_quitWhenDestroyed)
            PostQuitMessage(0);
        return 0;

    // lparam holds the rectangle suggested for the new DPI, which is applied as is.
    case WM_DPICHANGED: {
        const RECT *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_SIZE:
        if (m_contentHandle) {
            const RECT area = ClientArea();
            MoveWindow(m_contentHandle, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;

    case WM_ACTIVATE:
        if (m_contentHandle)
            SetFocus(m_contentHandle);
        return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    }
    // The procedure's own window: the stored handle is null before WM_NCCREATE
    // and after WM_DESTROY, while messages still arrive.
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::Teardown()
{
    OnClosing();
    // Cleared before DestroyWindow, which sends WM_DESTROY; that handler calls Teardown again, and
    // the nested call then finds no handle.
    if (m_windowHandle) {
        HWND window = m_windowHandle;
        m_windowHandle = nullptr;
        DestroyWindow(window);
    }
    m_contentHandle = nullptr;
    // The class goes with the last window object; unregistering fails while a
    // window of the class is still being destroyed, and a later Teardown retries.
    if (liveWindowCount == 0 && windowClassRegistered && UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr)))
        windowClassRegistered = false;
}

void Win32Window::ApplySystemTheme(HWND window)
{
    // When the value cannot be read, the title bar keeps its default.
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
        ERROR_SUCCESS)
        return;
    // A value of 0 means apps use the dark theme.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    setWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof dark);
}

// Stored so that WM_SIZE and WM_ACTIVATE keep resizing and focusing it.
void Win32Window::SetContent(HWND content)
{
    m_contentHandle = content;
    SetParent(content, m_windowHandle);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

bool Win32Window::ShowMainWindow()
{
    // True when the window was already visible before this call.
    return ShowWindow(m_windowHandle, SW_SHOWNORMAL) != 0;
}

void Win32Window::SetQuitWhenDestroyed(bool quitWhenDestroyed)
{
    m_quitWhenDestroyed = quitWhenDestroyed;
}

RECT Win32Window::ClientArea()
{
    // Client coordinates start at 0, so right and bottom are the width and height; the rectangle
    // stays empty when GetClientRect fails.
    RECT area{};
    GetClientRect(m_windowHandle, &area);
    return area;
}

// Hooks for subclasses; the base accepts the open and does nothing on close.
bool Win32Window::OnOpened()
{
    return true;
}

void Win32Window::OnClosing() {}

} // namespace corvane::win32
