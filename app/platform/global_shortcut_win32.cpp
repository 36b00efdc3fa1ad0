/*
 * Implements Windows global hot keys. A message-only window keeps a pointer to its GlobalShortcuts
 * in GWLP_USERDATA, and the window procedure hands each WM_HOTKEY id to dispatch. registerHotKey
 * turns a HID keyboard usage into a virtual key, adds the modifier flags to MOD_NOREPEAT, picks a
 * free id and records the handler under it. The destructor clears the user data before destroying
 * the window, so a late message finds no owner.
 */
#include "platform/global_shortcut_win32.h"

#include <windows.h>

namespace corvane::win32 {

namespace {

constexpr wchar_t kWindowClassName[] = L"CorvaneGlobalShortcuts";

LRESULT CALLBACK shortcutWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_HOTKEY) {
        // The user data is zero before the constructor stores the pointer and after the destructor
        // clears it, so messages at those times are dropped.
        if (auto *owner = reinterpret_cast<GlobalShortcuts *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            owner->dispatch(int(wparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerWindowClass()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = shortcutWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClassName;
    // A second registration fails with ERROR_CLASS_ALREADY_EXISTS; the class is the same.
    RegisterClassW(&windowClass);
}

} // namespace

std::optional<unsigned> virtualKeyForHidUsage(std::int64_t usage)
{
    // Only the keyboard page is accepted: 0x00070004 gives id 4, which maps to 'A'.
    if ((usage >> 16) != 7)
        return std::nullopt;
    const unsigned id = unsigned(usage & 0xFFFF);
    if (id >= 0x04 && id <= 0x1D)
        return 'A' + (id - 0x04);
    if (id >= 0x1E && id <= 0x26)
        return '1' + (id - 0x1E);
    if (id >= 0x3A && id <= 0x45)
        return VK_F1 + (id - 0x3A);
    if (id >= 0x68 && id <= 0x73)
        return VK_F13 + (id - 0x68);
    if (id >= 0x59 && id <= 0x61)
        return VK_NUMPAD1 + (id - 0x59);
    switch (id) {
    case 0x27:
        return '0';
    case 0x28:
        return VK_RETURN;
    case 0x29:
        return VK_ESCAPE;
    case 0x2A:
        return VK_BACK;
    case 0x2B:
        return VK_TAB;
    case 0x2C:
        return VK_SPACE;
    case 0x2D:
        return VK_OEM_MINUS;
    case 0x2E:
        return VK_OEM_PLUS;
    case 0x2F:
        return VK_OEM_4;
    case 0x30:
        return VK_OEM_6;
    case 0x31:
        return VK_OEM_5;
    case 0x33:
        return VK_OEM_1;
    case 0x34:
        return VK_OEM_7;
    case 0x35:
        return VK_OEM_3;
    case 0x36:
        return VK_OEM_COMMA;
    case 0x37:
        return VK_OEM_PERIOD;
    case 0x38:
        return VK_OEM_2;
    case 0x46:
        return VK_SNAPSHOT;
    case 0x47:
        return VK_SCROLL;
    case 0x48:
        return VK_PAUSE;
    case 0x49:
        return VK_INSERT;
    case 0x4A:
        return VK_HOME;
    case 0x4B:
        return VK_PRIOR;
    case 0x4C:
        return VK_DELETE;
    case 0x4D:
        return VK_END;
    case 0x4E:
        return VK_NEXT;
    case 0x4F:
        return VK_RIGHT;
    case 0x50:
        return VK_LEFT;
    case 0x51:
        return VK_DOWN;
    case 0x52:
        return VK_UP;
    case 0x54:
        return VK_DIVIDE;
    case 0x55:
        return VK_MULTIPLY;
    case 0x56:
        return VK_SUBTRACT;
    case 0x57:
        return VK_ADD;
    case 0x62:
        return VK_NUMPAD0;
    case 0x63:
        return VK_DECIMAL;
    case 0x64:
        return VK_OEM_102;
    default:
        return std::nullopt;
    }
}

GlobalShortcuts::GlobalShortcuts()
{
    registerWindowClass();
    // HWND_MESSAGE gives a window that is never shown and only receives sent or posted messages
    // such as WM_HOTKEY. If creation fails, m_window stays null and every registration returns
    // none.
    m_window = CreateWindowExW(0, kWindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (m_window)
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

GlobalShortcuts::~GlobalShortcuts()
{
    unregisterAll();
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

std::optional<int> GlobalShortcuts::registerHotKey(std::int64_t hidUsage, HotKeyModifiers modifiers,
                                                   std::function<void()> onKeyDown)
{
    const std::optional<unsigned> key = virtualKeyForHidUsage(hidUsage);
    if (!key || !m_window)
        return std::nullopt;
    // MOD_NOREPEAT keeps a held key from firing again through auto-repeat.
    UINT flags = MOD_NOREPEAT;
    if (modifiers.control)
        flags |= MOD_CONTROL;
    if (modifiers.alt)
        flags |= MOD_ALT;
    if (modifiers.shift)
        flags |= MOD_SHIFT;
    if (modifiers.meta)
        flags |= MOD_WIN;
    // Ids for RegisterHotKey in an application stay below 0xC000; skip ids in use.
    while (m_handlers.count(m_nextId))
        m_nextId = m_nextId >= 0xBFFF ? 1 : m_nextId + 1;
    // After 0xBFFF the counter wraps to 1, and the loop above skips any id that is still
    // registered.
    const int id = m_nextId;
    if (!RegisterHotKey(m_window, id, flags, *key))
        return std::nullopt;
    // The counter advances only when registration succeeds, so a refused combination leaves its id
    // free for the next attempt.
    m_nextId = m_nextId >= 0xBFFF ? 1 : m_nextId + 1;
    m_handlers[id] = std::move(onKeyDown);
    return id;
}

void GlobalShortcuts::unregisterHotKey(int id)
{
    // UnregisterHotKey is called only for ids this object recorded, so unknown or already removed
    // ids do nothing.
    if (m_handlers.erase(id) && m_window)
        UnregisterHotKey(m_window, id);
}

void GlobalShortcuts::unregisterAll()
{
    for (const auto &entry : m_handlers)
        if (m_window)
            UnregisterHotKey(m_window, entry.first);
    m_handlers.clear();
}

void GlobalShortcuts::dispatch(int id)
{
    const auto found = m_handlers.find(id);
    if (found == m_handlers.end())
        return;
    // Copy first: the handler may unregister itself.
    const std::function<void()> handler = found->second;
    if (handler)
        handler();
}

} // namespace corvane::win32
