/*
 * Gives the process a console of its own and points C stdio, the iostreams and the engine's output
 * streams at it.
 */
#include "console_win32.h"

#include "engine_win32.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace corvane::win32 {

void AttachDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    resyncOutputStreams();
}

} // namespace corvane::win32
