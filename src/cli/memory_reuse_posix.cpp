#include "cli/memory_reuse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cli {

void reuse_freed_memory() {
#if defined(__GLIBC__)
    // Arrays up to 32 MiB come from the heap rather than from mappings of their own, and the heap gives
    // back only what exceeds 256 MiB free at its end (the defaults: 128 KiB for both, then adapting).
    constexpr int HEAP_ALLOCATION_LIMIT = 32 << 20;
    constexpr int KEPT_FREE_MEMORY = 256 << 20;
    mallopt(M_MMAP_THRESHOLD, HEAP_ALLOCATION_LIMIT);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_MEMORY);
#endif
}

}  // namespace cli
