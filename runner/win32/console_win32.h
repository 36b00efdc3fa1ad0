#pragma once

namespace corvane::win32 {

// Opens a console of the process's own and points standard output and error
// at it; nothing when no console can be allocated.
void AttachDebugConsole();

} // namespace corvane::win32
