#include "utils/freed_memory.h"

namespace corvane {

void releaseFreedMemory()
{
    // The process heap decommits free pages on its own.
}

} // namespace corvane
