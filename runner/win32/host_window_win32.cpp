/*
 * Runs the engine inside the main window: once the base window exists, OnOpened starts the engine
 * at the client area's size, registers the plug-ins and parents the engine's view. Messages reach
 * the engine before the base handler, and closing releases the engine.
 */
#include "host_window_win32.h"

#include "native_plugins_win32.h"

namespace corvane::win32 {

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow()
{
    // Released here, before the base destructor destroys the window, so the engine goes while its
    // view's parent still exists.
    m_viewController.reset();
}

bool HostWindow::OnOpened()
{
    if (!Win32Window::OnOpened())
        return false;

    const RECT area = ClientArea();
    m_viewController = createViewController(area.right - area.left, area.bottom - area.top, m_project);
    if (!m_viewController || !m_viewController->engine() || !m_viewController->view())
        return false;

    RegisterNativePlugins(m_viewController->engine());
    SetContent(m_viewController->view()->nativeWindow());
    // Hidden until the engine has drawn its first frame.
    m_viewController->engine()->setNextFrameCallback([this] { ShowMainWindow(); });
    // Forces the first frame so that the callback above shows the window.
    m_viewController->forceRedraw();
    return true;
}

void HostWindow::OnClosing()
{
    m_viewController.reset();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_viewController) {
        if (const std::optional<LRESULT> result =
                m_viewController->handleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_viewController && m_viewController->engine())
        m_viewController->engine()->reloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace corvane::win32
