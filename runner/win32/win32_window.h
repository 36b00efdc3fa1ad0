#pragma once

#include <windows.h>

#include <string>

namespace corvane::win32 {

// A top-level window of this program's own window class. The class is
// registered with the first window opened and unregistered when the last
// Win32Window object goes.
class Win32Window {
public:
    struct Point {
        unsigned x = 0;
        unsigned y = 0;
    };
    struct Size {
        unsigned width = 0;
        unsigned height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden, at `origin` with `size` in logical pixels
    // scaled by the DPI of the monitor nearest to the origin. False when the
    // window cannot be created or OnOpened refuses.
    bool Open(const std::wstring &title, Point origin, Size size);
    // OnClosing, then destroys the window.
    void Teardown();
    // Shows the window; true when it was visible before.
    bool ShowMainWindow();
    // Makes `content` the child that fills the client area.
    void SetContent(HWND content);
    void SetQuitWhenDestroyed(bool quitWhenDestroyed);
    RECT ClientArea();

    HWND windowHandle() const { return m_windowHandle; }
    HWND contentHandle() const { return m_contentHandle; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // A dark title bar exactly when "AppsUseLightTheme" is 0; nothing when it
    // cannot be read.
    static void ApplySystemTheme(HWND window);

    // The class name every Win32Window is registered under.
    static const wchar_t *className();
    static bool isClassRegistered();

    // How ApplySystemTheme sets the window attribute (DwmSetWindowAttribute
    // unless replaced, as tests do).
    using SetWindowAttribute = HRESULT(WINAPI *)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
    static void setWindowAttributeFunction(SetWindowAttribute function);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Runs once the window exists; false makes Open fail.
    virtual bool OnOpened();
    // Runs before the window goes.
    virtual void OnClosing();

private:
    bool m_quitWhenDestroyed = false;
    HWND m_windowHandle = nullptr;
    HWND m_contentHandle = nullptr;
};

} // namespace corvane::win32
