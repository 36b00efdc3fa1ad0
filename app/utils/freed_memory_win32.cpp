#include "utils/freed_memory.h"

namespace corvane {

// The process heap decommits free pages on its own.

void returnFreedMemoryPromptly() {}

void releaseFreedMemory() {}

} // namespace corvane
