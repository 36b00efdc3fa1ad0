#pragma once

namespace corvane {

// Makes the heap give memory back as it is freed, for the rest of the run.
// Call once at start, before the worker threads allocate.
void returnFreedMemoryPromptly();

// Hands the heap's freed pages back to the system. After a large load most of
// the memory it passed through is free again but still counted as resident.
void releaseFreedMemory();

} // namespace corvane
