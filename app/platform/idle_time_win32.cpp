/*
 * Windows side of the idle source: idle time is the wrapped distance from the last-input tick to
 * the current tick, read through replaceable function pointers, and the lock probe tries to switch
 * to the input desktop.
 */
#include "platform/idle_time_win32.h"

#include <windows.h>

namespace corvane::win32 {

namespace {

bool systemLastInputTick(std::uint32_t *tick)
{
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info))
        return false;
    *tick = info.dwTime;
    return true;
}

std::uint32_t systemTickCount()
{
    return GetTickCount();
}

using CloseDesktopFunction = BOOL(WINAPI *)(HDESK);

// CloseDesktop, looked up by name in user32.dll on first use.
CloseDesktopFunction closeDesktop()
{
    static const CloseDesktopFunction function = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<CloseDesktopFunction>(
                            reinterpret_cast<void *>(GetProcAddress(user32, "CloseDesktop")))
                      : nullptr;
    }();
    return function;
}

} // namespace

IdleCalls systemIdleCalls()
{
    return {systemLastInputTick, systemTickCount};
}

std::uint64_t idleMilliseconds(const IdleCalls &calls)
{
    std::uint32_t lastInput = 0;
    if (!calls.lastInputTick(&lastInput))
        return 0;
    // A failed read gives 0; otherwise the modulo-2^32 difference survives the tick wrap, so last
    // input 0xFFFFFF00 and now 0x100 give 512 ms.
    return ticksSince(lastInput, calls.tickCount());
}

bool isInputDesktopLocked()
{
    HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
    if (!desktop)
        return true;
    // SwitchDesktop fails while another desktop holds the input, which counts as locked; the
    // handle is closed only when CloseDesktop was found.
    const bool locked = SwitchDesktop(desktop) == 0;
    if (CloseDesktopFunction close = closeDesktop())
        close(desktop);
    return locked;
}

} // namespace corvane::win32
