// Corvane.exe with the probe engine, started as a user would start it (run
// under Wine). The probe writes what the host did to a report file.
#include "check.h"
#include "test_files.h"

#include <windows.h>

#include <map>
#include <set>
#include <vector>

using corvane::check::environmentVariable;
using corvane::check::makeTempFolder;
using corvane::check::readFile;
using corvane::check::waitFor;

namespace {

// exitCode stays STILL_ACTIVE when the wait in finish timed out, so exit-code checks then fail as
// well.
struct Run {
    DWORD exitCode = STILL_ACTIVE;
    std::vector<std::string> lines;

    bool has(const std::string &line) const
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
    // The values of the lines "key=value", in order.
    std::vector<std::string> values(const std::string &key) const
    {
        std::vector<std::string> found;
        for (const std::string &l : lines)
            if (l.rfind(key + "=", 0) == 0)
                found.push_back(l.substr(key.size() + 1));
        return found;
    }
};

// A trailing newline adds no empty last line, because the loop stops once start reaches the end; a
// last line without a newline is still kept. For example "a\nb\n" gives {"a", "b"} and "a\n\nb"
// gives {"a", "", "b"}.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Pairs of hex digits become bytes, for example "6120" gives "a "; a lone last digit is dropped,
// and a pair that is not hex makes std::stoi throw.
std::string unhex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Both are set during static initialisation: the host path comes from the environment, and one
// temporary folder serves every run of this process.
const std::wstring host = environmentVariable(L"CORVANE_TEST_HOST");
const std::wstring folder = makeTempFolder(L"host");

struct Started {
    PROCESS_INFORMATION process{};
    std::wstring report;
};

// Starts the host with `words` after its quoted path, the probe in `mode`.
Started start(const std::wstring &words, const wchar_t *mode)
{
    static int runs = 0;
    Started started;
    // Each start gets its own numbered report, and any old copy is deleted first so finish never
    // reads output left by an earlier run.
    started.report = folder + L"\\report " + std::to_wstring(++runs) + L".txt";
    DeleteFileW(started.report.c_str());
    // A null environment block is passed to CreateProcessW, so the child inherits these variables;
    // this is how the probe learns where to write and which mode to use.
    SetEnvironmentVariableW(L"CORVANE_PROBE_REPORT", started.report.c_str());
    SetEnvironmentVariableW(L"CORVANE_PROBE_MODE", mode);
    // words must start with a space because they are appended right after the closing quote; L" a"
    // gives "\"<host>\" a".
    std::wstring line = L"\"" + host + L"\"" + words;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Wine has been seen to refuse a process start once on a loaded machine:
    // say so, and try again.
    bool running = false;
    for (int attempt = 0; attempt < 3 && !running; ++attempt) {
        // CreateProcessW may write into the command-line buffer, which is why it gets line.data()
        // rather than a const pointer.
        running = CreateProcessW(host.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &started.process);
        if (!running)
            std::printf("  CreateProcessW failed with error %lu\n", GetLastError());
    }
    CHECK(running);
    return started;
}

Run finish(Started &started)
{
    Run run;
    // On timeout after 60 seconds the host is killed and exitCode is left at STILL_ACTIVE; the
    // handles are closed on both paths.
    if (CHECK(WaitForSingleObject(started.process.hProcess, 60000) == WAIT_OBJECT_0))
        GetExitCodeProcess(started.process.hProcess, &run.exitCode);
    else
        TerminateProcess(started.process.hProcess, 99);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    // A missing report reads as empty text and therefore as no lines at all.
    run.lines = splitLines(readFile(started.report).value_or(""));
    return run;
}

Run runHost(const std::wstring &words, const wchar_t *mode = L"close")
{
    Started started = start(words, mode);
    return finish(started);
}

std::vector<std::string> arguments(const Run &run)
{
    std::vector<std::string> words;
    // Each "arg" value is hex, which lets arguments holding spaces, newlines or non-ASCII bytes
    // pass through the line-based report; they are decoded in order.
    for (const std::string &hex : run.values("arg"))
        words.push_back(unhex(hex));
    return words;
}

constexpr wchar_t desktopKey[] = L"Control Panel\\Desktop";

// std::nullopt is what the arguments group passes before expecting 96-DPI geometry.
void setLogPixels(std::optional<DWORD> dpi)
{
    corvane::check::setUserDword(desktopKey, L"LogPixels", dpi);
}

// Returns the first top-level window owned by processId with the host's class, or null while none
// exists yet, which lets waitFor retry.
HWND mainWindowOf(DWORD processId)
{
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // The lambda captures nothing, so it converts to the callback pointer EnumWindows
            // needs; the search state travels through LPARAM instead.
            auto *s = reinterpret_cast<Search *>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->processId && std::wstring(name) == L"CORVANE_RUNNER_WIN32_WINDOW") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

TEST_GROUP(arguments)
{
    setLogPixels(std::nullopt);
    Run run = runHost(L" a \"b c\"");
    CHECK_EQ(run.exitCode, DWORD(0));
    CHECK(arguments(run) == (std::vector<std::string>{"a", "b c"}));
    CHECK(run.values("assets") == std::vector<std::string>{"data\\assets"});
    CHECK(run.values("icu") == std::vector<std::string>{"data\\icudtl.dat"});
    CHECK(run.values("app") == std::vector<std::string>{"data\\app.so"});

    // The six plug-ins, in their fixed order, each with its own registrar.
    const std::vector<std::string> order = {"connectivity",    "secure_storage", "notifications",
                                            "screen_geometry", "tray",           "window_manager"};
    // Vector equality compares position by position, so both the names and their order must match.
    CHECK(run.values("registrar") == order);
    std::vector<std::string> registered;
    for (const std::string &name : order)
        registered.push_back(name + "@" + name);
    CHECK(run.values("plugin") == registered);

    // At 96 DPI: origin (10, 10) and 560 x 820 as given.
    CHECK(run.values("frame_rect") == std::vector<std::string>{"10,10,560,820"});

    // A word that is not valid UTF-16 arrives empty, its neighbours intact.
    run = runHost(L" x \xD800y \"\xE9t\xE9\"");
    // The unpaired high surrogate empties only its own word; each é arrives as a two-byte UTF-8
    // sequence.
    CHECK(arguments(run) == (std::vector<std::string>{"x", "", "\xC3\xA9t\xC3\xA9"}));
}

TEST_GROUP(dpi)
{
    struct Case {
        DWORD logPixels;
        const char *frameRect;
    };
    // Origin (10, 10) and 560 x 820 logical pixels, scaled and truncated.
    const Case cases[] = {
        {144, "15,15,840,1230"},
        {120, "12,12,700,1025"},
    };
    // At 144 DPI the factor is 1.5: 10 becomes 15, 560 becomes 840 and 820 becomes 1230. At 120 it
    // is 1.25: 10 becomes 12.5, truncated to 12, 560 becomes 700 and 820 becomes 1025.
    for (const Case &c : cases) {
        setLogPixels(c.logPixels);
        const Run run = runHost(L"");
        CHECK_EQ(run.exitCode, DWORD(0));
        // The frame values are read again only to print what the host produced when the check
        // fails.
        if (!CHECK(run.values("frame_rect") == std::vector<std::string>{c.frameRect}))
            std::printf("  LogPixels %lu: %s\n", c.logPixels,
                        run.values("frame_rect").empty() ? "no frame" : run.values("frame_rect")[0].c_str());
        // Hidden until the first frame, shown by it.
        CHECK(run.values("visible_before_frame") == std::vector<std::string>{"0"});
        CHECK(run.values("visible_after_frame") == std::vector<std::string>{"1"});
        CHECK(run.values("content_parent_is_root") == std::vector<std::string>{"1"});
    }
    // Cleared so that later runs start from the default 96-DPI geometry.
    setLogPixels(std::nullopt);
}

TEST_GROUP(exit_codes)
{
    // The engine cannot make its view, or cannot start at all.
    for (const wchar_t *mode : {L"noview", L"noengine"}) {
        const Run run = runHost(L"", mode);
        CHECK_EQ(run.exitCode, DWORD(1));
        CHECK(!run.has("first_frame"));
        // An empty registrar list shows that a failing engine stops before any plug-in is
        // registered.
        CHECK(run.values("registrar").empty());
    }

    // Running: titled "Corvane" and shown; a font change reaches the engine; a
    // WM_CLOSE ends it with 0 after the engine saw the message and shut down.
    Started started = start(L"", L"");
    // The report is polled for the first frame before the window is looked for, since the window
    // stays hidden until that frame.
    CHECK(waitFor([&] {
        const auto text = readFile(started.report);
        return text && text->find("first_frame\n") != std::string::npos;
    }));
    HWND window = nullptr;
    CHECK(waitFor([&] { return (window = mainWindowOf(started.process.dwProcessId)) != nullptr; }));
    if (window) {
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        CHECK(std::wstring(title) == L"Corvane");
        CHECK(IsWindowVisible(window));
        // SendMessageW returns only after the font change has been handled, so it is processed
        // before the WM_CLOSE that PostMessageW queues next.
        SendMessageW(window, WM_FONTCHANGE, 0, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const Run run = finish(started);
    CHECK_EQ(run.exitCode, DWORD(0));
    CHECK(run.has("fonts_reloaded"));
    CHECK(run.has("engine_saw_close"));
    CHECK(run.has("engine_shut_down"));
}

namespace {

// The query path holds language and code page as four hex digits each; an absent or empty entry
// returns "<missing>", which fails the comparison and shows up in the printout.
std::wstring versionString(const std::vector<BYTE> &block, WORD language, WORD codePage, const wchar_t *name)
{
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length) || length == 0)
        return L"<missing>";
    return std::wstring(static_cast<const wchar_t *>(value));
}

#pragma pack(push, 2)
// Packing to 2 bytes gives the 14-byte entries of an icon group resource; with default packing the
// struct would be 16 bytes and every entry after the first would be read at the wrong offset.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Each byte becomes the UTF-16 unit of the same value, which converts correctly only for ASCII and
// Latin-1 text.
std::wstring wide(const char *text)
{
    std::wstring out;
    for (const char *p = text; *p; ++p)
        out += wchar_t(static_cast<unsigned char>(*p));
    return out;
}

} // namespace

TEST_GROUP(resources)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(host.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (!CHECK(size > 0 && GetFileVersionInfoW(host.c_str(), 0, size, block.data())))
        return;
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    UINT length = 0;
    if (!CHECK(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                              &length) &&
               length >= sizeof(Translation)))
        return;
    // The first translation entry supplies the language and code page that every string lookup
    // below uses.
    const WORD language = translation->language, codePage = translation->codePage;
    const std::wstring company = wide(CORVANE_EXPECTED_COMPANY);
    const std::wstring version = wide(CORVANE_EXPECTED_VERSION);
    const std::map<std::wstring, std::wstring> wanted = {
        {L"ProductName", L"Corvane"},          {L"FileDescription", L"Corvane"}, {L"InternalName", L"Corvane"},
        {L"OriginalFilename", L"Corvane.exe"}, {L"CompanyName", company},        {L"FileVersion", version},
        {L"ProductVersion", version},
    };
    for (const auto &[name, value] : wanted) {
        const std::wstring got = versionString(block, language, codePage, name.c_str());
        if (!CHECK(got == value))
            std::printf("  %ls: %ls\n", name.c_str(), got.c_str());
    }
    CHECK(versionString(block, language, codePage, L"LegalCopyright").find(company) != std::wstring::npos);

    HMODULE image = LoadLibraryExW(host.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!CHECK(image))
        return;
    // Icon group 101: seven 32-bit images from 16 to 256 pixels.
    HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    if (CHECK(group)) {
        const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(image, group)));
        // The group header is three WORDs (reserved, type, count), so the count sits at byte 4 and
        // the entries start at byte 6.
        const WORD count = *reinterpret_cast<const WORD *>(data + 4);
        const auto *entries = reinterpret_cast<const IconGroupEntry *>(data + 6);
        std::set<int> sizes;
        for (WORD i = 0; i < count; ++i) {
            // In the icon format a width byte of 0 stands for 256.
            sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
            CHECK_EQ(int(entries[i].bitCount), 32);
        }
        CHECK(sizes == (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
    }
    // The manifest: the invoking user's rights, per-monitor DPI v2, Windows 10.
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    if (CHECK(manifest)) {
        const char *text = static_cast<const char *>(LockResource(LoadResource(image, manifest)));
        // Resource data need not end in a null, so the string is sized with SizeofResource.
        const std::string xml(text, SizeofResource(image, manifest));
        for (const char *part :
             {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            if (!CHECK(xml.find(part) != std::string::npos))
                std::printf("  manifest lacks %s\n", part);
    }
    // Frees the module loaded as a data file; it is reached only when the load succeeded.
    FreeLibrary(image);
}

int main(int argc, char **argv)
{
    return corvane::check::run(argc, argv);
}
