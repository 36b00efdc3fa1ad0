// The host program: opens the main window, starts the engine on the compiled
// application in "data" and runs the message loop until the window is gone.
#include "command_line_win32.h"
#include "console_win32.h"
#include "engine_win32.h"
#include "host_window_win32.h"

#include <windows.h>
#include <objbase.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    using namespace corvane::win32;

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        AttachDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project;
    project.assetFolder = L"data\\assets";
    project.icuDataFile = L"data\\icudtl.dat";
    project.applicationLibrary = L"data\\app.so";
    project.entryPointArguments = CommandLineArguments();

    HostWindow window(project);
    if (!window.Open(L"Corvane", {10, 10}, {560, 820}))
        return EXIT_FAILURE;
    window.SetQuitWhenDestroyed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return EXIT_SUCCESS;
}
