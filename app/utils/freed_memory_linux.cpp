#include "utils/freed_memory.h"

#include <malloc.h>

namespace corvane {

void releaseFreedMemory()
{
    // Unlike the automatic trim, this also returns free pages inside the heap
    // and in the other threads' arenas.
    malloc_trim(0);
}

} // namespace corvane
