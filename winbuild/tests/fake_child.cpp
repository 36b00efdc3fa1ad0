// Stands in for powershell.exe and for a downloaded installer in the tests.
// Appends its words after the program name, one per line, then
// "CORVANE_UPDATE=<value>", to the file FAKE_RECORD names (written to a
// temporary name and renamed, so a reader never sees half of it); prints
// FAKE_SUBJECT; exits with FAKE_EXIT.
#include "test_files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring variable(const wchar_t *name, bool *present = nullptr)
{
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    if (present)
        *present = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

using corvane::check::utf8;

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring record = variable(L"FAKE_RECORD");
    if (!record.empty()) {
        std::string text;
        for (int i = 1; i < argc; ++i)
            text += utf8(argv[i]) + "\n";
        bool present = false;
        const std::wstring update = variable(L"CORVANE_UPDATE", &present);
        text += present ? "CORVANE_UPDATE=" + utf8(update) + "\n" : "no CORVANE_UPDATE\n";
        const std::wstring partial = record + L".partial";
        if (FILE *file = _wfopen(partial.c_str(), L"wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
            MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    const std::string subject = utf8(variable(L"FAKE_SUBJECT"));
    if (!subject.empty())
        std::printf("%s\r\n", subject.c_str());
    return _wtoi(variable(L"FAKE_EXIT").c_str());
}
