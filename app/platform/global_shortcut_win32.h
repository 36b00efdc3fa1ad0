#pragma once

// System-wide shortcuts with RegisterHotKey on a message-only window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

struct HWND__;

namespace corvane::win32 {

struct HotKeyModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false; // the Windows key
};

// The virtual-key code for a USB HID keyboard usage (page 7 shifted left by
// 16 bits plus the usage id), or none for a key this table does not know.
std::optional<unsigned> virtualKeyForHidUsage(std::int64_t usage);

// Owns one message-only window on the creating thread; WM_HOTKEY messages
// reach it through that thread's message loop. Not copyable.
class GlobalShortcuts {
public:
    GlobalShortcuts();
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts &) = delete;
    GlobalShortcuts &operator=(const GlobalShortcuts &) = delete;

    // Registers the combination; `onKeyDown` runs on each press (auto-repeat
    // excluded). None when the key is unknown or the combination is taken.
    std::optional<int> registerHotKey(std::int64_t hidUsage, HotKeyModifiers modifiers,
                                      std::function<void()> onKeyDown);
    void unregisterHotKey(int id);
    void unregisterAll();

    HWND__ *window() const { return m_window; }
    // Runs the handler of a WM_HOTKEY id; unknown ids do nothing.
    void dispatch(int id);

private:
    HWND__ *m_window = nullptr;
    int m_nextId = 1;
    std::map<int, std::function<void()>> m_handlers;
};

} // namespace corvane::win32
