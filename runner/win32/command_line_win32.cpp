/*
 * Turns the process's wide command line into UTF-8 words, splitting it with CommandLineToArgvW and
 * converting each word through WideToUtf8.
 */
#include "command_line_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace corvane::win32 {

std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int length = int(wcsnlen(text, kMaxConvertedLength));
    // A null buffer only measures; an unpaired surrogate or an empty text gives 0, so "" comes
    // back.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    return utf8;
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return {};
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program's name; a word that fails to convert stays as "" in its
    // place.
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(words[i]));
    LocalFree(words);
    return arguments;
}

} // namespace corvane::win32
