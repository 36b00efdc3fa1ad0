#include "utils/freed_memory.h"

#include <malloc.h>

namespace corvane {

void returnFreedMemoryPromptly()
{
    // By default the first large block freed raises the trim threshold to
    // twice its size (up to 64 MB), and the trim call below cannot shrink a
    // worker thread's arena from the top: after the first download the
    // database thread kept more than 10 MB of free memory resident. Fixed
    // thresholds (the defaults' values) keep trimming on every free.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void releaseFreedMemory()
{
    // Unlike the automatic trim, this also returns free pages inside the heap
    // and in the other threads' arenas.
    malloc_trim(0);
}

} // namespace corvane
