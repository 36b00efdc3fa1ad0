/*
 * Converts between UTF-8 and UTF-16 with the Win32 code page calls, each direction in two passes:
 * one measures the output length, the next fills a string of that length. Empty input returns an
 * empty string at once. Input longer than INT_MAX units gives none, because the calls take int
 * lengths. The ERR_INVALID_CHARS flags make malformed input fail instead of being replaced.
 */
#include "platform/text_win32.h"

#include <windows.h>

#include <climits>

namespace corvane::win32 {

std::optional<std::wstring> utf8ToWide(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    if (text.size() > size_t(INT_MAX))
        return std::nullopt;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), length) !=
        length)
        return std::nullopt;
    return wide;
}

std::optional<std::string> wideToUtf8(std::wstring_view text)
{
    if (text.empty())
        return std::string();
    if (text.size() > size_t(INT_MAX))
        return std::nullopt;
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::nullopt;
    std::string utf8(size_t(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), int(text.size()), utf8.data(), length, nullptr,
                            nullptr) != length)
        return std::nullopt;
    return utf8;
}

} // namespace corvane::win32
