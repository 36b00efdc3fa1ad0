#pragma once

#include <string>
#include <vector>

namespace corvane::win32 {

// Longest wide text converted, in UTF-16 units (the limit of a command line).
inline constexpr size_t kMaxConvertedLength = 32767;

// UTF-8 of a wide text, counted up to kMaxConvertedLength units; null, empty or
// not valid UTF-16 (an unpaired surrogate) gives "".
std::string WideToUtf8(const wchar_t *text);

// The process's command-line words after the program's own name, in UTF-8.
std::vector<std::string> CommandLineArguments();

} // namespace corvane::win32
