#pragma once

#include "engine_win32.h"
#include "win32_window.h"

#include <memory>

namespace corvane::win32 {

// The main window: hosts the engine's view and lets the engine see its
// messages first.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

protected:
    bool OnOpened() override;
    void OnClosing() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    EngineProject m_project;
    std::unique_ptr<ViewController> m_viewController;
};

} // namespace corvane::win32
