/*
 * Starts child processes with Windows command-line quoting and checks an installer's signer
 * through PowerShell. isSignedBy runs the signer script by way of runAndCapture, which builds the
 * quoted command line and a copy of the environment with the installer path added, captures the
 * child's combined output through a pipe and waits for it to exit. Each printed line is then split
 * into distinguished-name components by subjectHasOrganisation. launchInstallerDetached starts the
 * installer with the fixed switches and returns without waiting.
 */
#include "platform/installer_win32.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace corvane::win32 {

namespace {

// Owns one kernel handle and closes it on destruction; both null and INVALID_HANDLE_VALUE count as
// empty, and copying is deleted so no handle is closed twice.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : value(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    void reset()
    {
        if (value && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
        value = nullptr;
    }
};

// Program first, then each argument, every word quoted by quoteArgument and joined by single
// spaces.
std::wstring commandLine(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    std::wstring line = quoteArgument(program);
    for (const std::wstring &argument : arguments)
        line += L" " + quoteArgument(argument);
    return line;
}

// Equal length and a per-character towupper match, so PATH and Path are the same name.
bool sameName(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The current environment block with `name`=`value` set (replacing any
// existing entry of that name, compared without case as Windows does).
std::vector<wchar_t> environmentWith(const std::wstring &name, const std::wstring &value)
{
    std::vector<wchar_t> block;
    if (wchar_t *strings = GetEnvironmentStringsW()) {
        for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // Entries such as "=C:=C:\" start with "=": the name ends at the next one.
            const size_t equals = text.find(L'=', 1);
            // An entry with the same name is dropped here, so the added entry replaces it instead
            // of appearing twice.
            if (equals != std::wstring_view::npos && sameName(text.substr(0, equals), name))
                continue;
            block.insert(block.end(), text.begin(), text.end());
            block.push_back(L'\0');
        }
        FreeEnvironmentStringsW(strings);
    }
    const std::wstring added = name + L"=" + value;
    block.insert(block.end(), added.begin(), added.end());
    block.push_back(L'\0');
    // The added entry ends in two nulls: one ends the string, the other ends the whole block.
    block.push_back(L'\0');
    return block;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// A distinguished name's value without its quotes and escapes.
std::string unquoteValue(std::string_view value)
{
    std::string plain;
    // Quotes are removed only when they wrap the whole value; then a backslash, or inside quotes a
    // quote, is dropped and the next character kept, so Acme\,Inc becomes Acme,Inc.
    bool quoted = !value.empty() && value.front() == '"' && value.size() >= 2 && value.back() == '"';
    if (quoted)
        value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); ++i) {
        if ((value[i] == '\\' || (quoted && value[i] == '"')) && i + 1 < value.size())
            ++i;
        plain += value[i];
    }
    return plain;
}

} // namespace

std::wstring systemPowerShellPath()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // Falls back to the usual system folder when GetSystemDirectoryW returns 0 or a length of
    // MAX_PATH or more.
    std::wstring path = length > 0 && length < MAX_PATH ? std::wstring(folder, length) : L"C:\\Windows\\System32";
    return path + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::wstring quoteArgument(std::wstring_view word)
{
    // A non-empty word with no space, tab, newline, vertical tab or quote is passed as it is; an
    // empty word becomes a pair of quotes.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(word);
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote itself; elsewhere
        // they stay single, because only backslashes before a quote are special.
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

bool subjectHasOrganisation(std::string_view subject, std::string_view organisation)
{
    // Split on the commas (and plus signs of multi-valued names) outside quotes.
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i <= subject.size(); ++i) {
        const bool end = i == subject.size();
        if (!end) {
            const char c = subject[i];
            // A backslash escapes the following character, so that character never splits a
            // component or toggles quoting.
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '"')
                quoted = !quoted;
            if (quoted || (c != ',' && c != '+' && c != ';'))
                continue;
        }
        const std::string_view component = trim(subject.substr(start, i - start));
        start = i + 1;
        // A component counts when it begins with O= or o= and its unquoted value equals
        // organisation exactly: for CN=Acme, OU=Acme, O=Acme Ltd and organisation Acme Ltd only
        // the third one matches, and OU= fails the second-character test.
        if (component.size() >= 2 && (component[0] == 'O' || component[0] == 'o') && component[1] == '=' &&
            unquoteValue(trim(component.substr(2))) == organisation)
            return true;
    }
    return false;
}

ProcessResult runAndCapture(const std::wstring &program, const std::vector<std::wstring> &arguments,
                            const std::wstring &name, const std::wstring &value)
{
    ProcessResult result;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.value, &writeEnd.value, &inheritable, 0))
        return result;
    // The read end stays with this process alone; the child inherits only the write end.
    SetHandleInformation(readEnd.value, HANDLE_FLAG_INHERIT, 0);
    // Standard input comes from the null device, so a child that reads input sees end of file at
    // once.
    Handle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.value;
    startup.hStdOutput = writeEnd.value;
    startup.hStdError = writeEnd.value;

    std::wstring line = commandLine(program, arguments);
    std::vector<wchar_t> environment = environmentWith(name, value);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process))
        return result;
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    writeEnd.reset(); // only the child holds the write end now, so reading ends with it
    result.started = true;

    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails or returns nothing, which happens once every copy of the write
    // end is closed, normally when the child exits.
    while (ReadFile(readEnd.value, buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.output.append(buffer, got);
    WaitForSingleObject(processHandle.value, INFINITE);
    // Stays 1 if GetExitCodeProcess fails, so an unread exit code counts as a failure to
    // isSignedBy.
    DWORD code = 1;
    GetExitCodeProcess(processHandle.value, &code);
    result.exitCode = code;
    return result;
}

bool isSignedBy(const std::wstring &installerPath, std::string_view organisation, const std::wstring &powerShell)
{
    const ProcessResult run = runAndCapture(powerShell, {L"-NoProfile", L"-NonInteractive", L"-Command", kSignerScript},
                                            L"CORVANE_UPDATE", installerPath);
    // A failed start, a non-zero exit or no matching line gives false; the script prints nothing
    // unless the signature status is Valid.
    if (!run.started || run.exitCode != 0)
        return false;
    std::string_view output = run.output;
    // One subject line is expected; look at each printed line.
    while (!output.empty()) {
        const size_t newline = output.find('\n');
        const std::string_view line = trim(output.substr(0, newline));
        if (subjectHasOrganisation(line, organisation))
            return true;
        if (newline == std::string_view::npos)
            break;
        output.remove_prefix(newline + 1);
    }
    return false;
}

bool launchInstallerDetached(const std::wstring &installerPath)
{
    std::wstring line = commandLine(installerPath, kInstallerSwitches);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited and the child gets no console; both returned handles are closed
    // straight away, and the installer keeps running on its own.
    if (!CreateProcessW(installerPath.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace corvane::win32
