#pragma once

// UTF-8 and UTF-16 conversion for the Windows back ends (plain Win32).

#include <optional>
#include <string>
#include <string_view>

namespace corvane::win32 {

// Strict conversions: invalid input gives none.
std::optional<std::wstring> utf8ToWide(std::string_view text);
std::optional<std::string> wideToUtf8(std::wstring_view text);

} // namespace corvane::win32
