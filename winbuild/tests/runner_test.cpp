// The host's window and command-line parts in-process (run under Wine).
#include "check.h"
#include "test_files.h"

#include "command_line_win32.h"
#include "win32_window.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

using namespace corvane::win32;

// Every kind of ill-formed UTF-16 is expected to give an empty string, and input longer than 32767
// units is expected to be cut to 32767 bytes.
TEST_GROUP(command_line)
{
    struct Case {
        const char *what;
        std::wstring wide;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"empty", L"", ""},
        {"plain", L"b c", "b c"},
        {"accents and punctuation", L"caf\u00E9 \u2013 \u2026", "caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\xA6"},
        {"a surrogate pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"an unpaired high surrogate", L"a\xD800", ""},
        {"an unpaired low surrogate", L"\xDC00z", ""},
        {"reversed surrogates", L"\xDE00\xD83D", ""},
        {"the longest command line", std::wstring(32767, L'a'), std::string(32767, 'a')},
        {"past the longest command line", std::wstring(40000, L'a'), std::string(32767, 'a')},
    };
    for (const Case &c : cases)
        if (!CHECK(WideToUtf8(c.wide.c_str()) == c.utf8))
            std::printf("  case: %s\n", c.what);
    // A null pointer is expected to give an empty string.
    CHECK_EQ(WideToUtf8(nullptr), std::string());
}

namespace {

// One record per call of the replacement attribute function; value is -1 when the size is not that
// of a BOOL, so a call with the wrong size can be told apart.
struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};
std::vector<AttributeCall> attributeCalls;

HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    attributeCalls.push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1, size});
    return S_OK;
}

constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void setLightTheme(std::optional<DWORD> value)
{
    corvane::check::setUserDword(kThemeKey, L"AppsUseLightTheme", value);
}

class TestWindow : public Win32Window {
public:
    // acceptOpen becomes the result of OnOpened, which the lifecycle group expects to make Open
    // fail when false.
    bool acceptOpen = true;
    HWND openedWindow = nullptr;
    std::vector<LRESULT> titleLengthsWhileClosing;

protected:
    bool OnOpened() override
    {
        openedWindow = windowHandle();
        return acceptOpen;
    }
    // Sending WM_GETTEXTLENGTH here checks that the window still answers messages while it is
    // being destroyed.
    void OnClosing() override
    {
        // Another part asking the window for its title while it goes.
        if (openedWindow && IsWindow(openedWindow))
            titleLengthsWhileClosing.push_back(SendMessageW(openedWindow, WM_GETTEXTLENGTH, 0, 0));
    }
};

// Asks Windows directly whether the class is still registered for this module, as a check
// independent of isClassRegistered.
bool classExists()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::className(), &info) != 0;
}

void pumpUntilQuit()
{
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, so the > 0 test ends the loop in both
    // cases.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

TEST_GROUP(system_theme)
{
    // Windows opened from here on report their attribute calls into attributeCalls; the function
    // is reset to nullptr at the end of the group.
    Win32Window::setWindowAttributeFunction(recordAttribute);

    struct Case {
        std::optional<DWORD> light;
        std::optional<BOOL> dark; // none: no call at all
    };
    // A light-theme value of 0 expects one call with TRUE, 1 expects FALSE, and an absent value
    // expects no call.
    const Case cases[] = {{0, TRUE}, {1, FALSE}, {std::nullopt, std::nullopt}};
    for (const Case &c : cases) {
        setLightTheme(c.light);
        attributeCalls.clear();
        // A new window per case, so the setting is read at Open; each window is destroyed at the
        // end of its iteration.
        TestWindow window;
        CHECK(window.Open(L"Corvane", {10, 10}, {560, 820}));
        if (c.dark) {
            if (CHECK_EQ(attributeCalls.size(), size_t(1))) {
                CHECK(attributeCalls[0].window == window.windowHandle());
                CHECK_EQ(attributeCalls[0].attribute, DWORD(20));
                CHECK_EQ(attributeCalls[0].size, DWORD(4));
                CHECK_EQ(attributeCalls[0].value, *c.dark);
            }
        } else {
            CHECK(attributeCalls.empty());
        }
    }

    // A theme switch while the window is open takes effect at the next
    // colorisation change.
    setLightTheme(1);
    TestWindow window;
    CHECK(window.Open(L"Corvane", {10, 10}, {560, 820}));
    // Changing the setting alone does nothing; only WM_DWMCOLORIZATIONCOLORCHANGED makes the
    // window read it again, as the freshly cleared list then shows.
    setLightTheme(0);
    attributeCalls.clear();
    SendMessageW(window.windowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK(attributeCalls.size() == 1 && attributeCalls[0].value == TRUE);

    // Only a DWORD value counts.
    setLightTheme(std::nullopt);
    // Written as the wide text "0" (4 bytes with its null), so the reader meets a value of the
    // wrong type.
    RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", REG_SZ, L"0", 4);
    attributeCalls.clear();
    SendMessageW(window.windowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK(attributeCalls.empty());
    setLightTheme(std::nullopt);
    Win32Window::setWindowAttributeFunction(nullptr);
}

TEST_GROUP(window_lifecycle)
{
    // Opened hidden, with the overlapped style, at the scaled origin and size.
    {
        TestWindow window;
        CHECK(window.Open(L"Corvane", {10, 10}, {560, 820}));
        HWND handle = window.windowHandle();
        CHECK(!IsWindowVisible(handle));
        CHECK_EQ(GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, LONG(WS_OVERLAPPEDWINDOW));
        // ShowMainWindow is expected to return false the first time and true once the window is
        // already visible.
        CHECK(!window.ShowMainWindow());
        CHECK(IsWindowVisible(handle));
        CHECK(window.ShowMainWindow());

        // The content child follows the client area.
        HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr);
        window.SetContent(child);
        CHECK(GetParent(child) == handle);
        // Only the size changes (SWP_NOMOVE); the child's client area must then match the new
        // client area exactly.
        SetWindowPos(handle, nullptr, 0, 0, 700, 900, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        RECT client{}, content{};
        GetClientRect(handle, &client);
        GetClientRect(child, &content);
        CHECK_EQ(content.right, client.right);
        CHECK_EQ(content.bottom, client.bottom);

        // The suggested rectangle of a DPI change is taken as it is.
        RECT suggested{30, 40, 30 + 840, 40 + 1230};
        // The new DPI goes in both halves of WPARAM and the suggested rectangle in LPARAM, as
        // WM_DPICHANGED defines.
        SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        RECT bounds{};
        GetWindowRect(handle, &bounds);
        CHECK_EQ(bounds.left, 30L);
        CHECK_EQ(bounds.top, 40L);
        CHECK_EQ(bounds.right - bounds.left, 840L);
        CHECK_EQ(bounds.bottom - bounds.top, 1230L);
    }

    // A refusal in OnOpened fails Open.
    {
        TestWindow window;
        window.acceptOpen = false;
        CHECK(!window.Open(L"Corvane", {10, 10}, {560, 820}));
    }

    // The class lives while a window object does, and comes back with the next one.
    {
        // Two live windows share the class: destroying the first must keep it, destroying the
        // second must unregister it, and a third Open must register it again.
        auto first = std::make_unique<TestWindow>();
        auto second = std::make_unique<TestWindow>();
        CHECK(first->Open(L"Corvane", {10, 10}, {560, 820}));
        CHECK(second->Open(L"Corvane", {20, 20}, {560, 820}));
        first.reset();
        CHECK(classExists());
        CHECK(IsWindow(second->windowHandle()));
        second.reset();
        CHECK(!classExists());
        CHECK(!Win32Window::isClassRegistered());
        TestWindow third;
        CHECK(third.Open(L"Corvane", {10, 10}, {560, 820}));
        CHECK(Win32Window::isClassRegistered());
    }

    // Closed by the user: messages that arrive after WM_DESTROY still get the
    // default handling for the right window, and the loop ends.
    {
        TestWindow window;
        CHECK(window.Open(L"Corvane", {10, 10}, {560, 820}));
        // With quit-on-destroy set, destroying the window is expected to post the quit that ends
        // pumpUntilQuit.
        window.SetQuitWhenDestroyed(true);
        HWND handle = window.windowHandle();
        PostMessageW(handle, WM_CLOSE, 0, 0);
        pumpUntilQuit();
        CHECK(!IsWindow(handle));
        CHECK(window.windowHandle() == nullptr);
        CHECK(!window.titleLengthsWhileClosing.empty());
        // Each title query made during closing must still see "Corvane", 7 characters.
        for (LRESULT length : window.titleLengthsWhileClosing)
            CHECK_EQ(length, LRESULT(7));
    }
}

int main(int argc, char **argv)
{
    return corvane::check::run(argc, argv);
}
