#pragma once

namespace corvane {

// Hands the heap's freed pages back to the system. After a large load most of
// the memory it passed through is free again but still counted as resident.
void releaseFreedMemory();

} // namespace corvane
