#include <cstdlib>

#include "common/free_memory.h"

// Any C library header says whether the library is glibc (__GLIBC__).
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace viewer {

void release_free_memory() {
#if defined(__GLIBC__)
    // glibc gives a pool's memory back only from its top end, so one block still in use above a freed
    // range keeps the whole range, and freed large arrays sit in the pools because the threshold for
    // mapping them separately rises as they are freed. malloc_trim also releases the free pages in the
    // middle of every pool.
    ::malloc_trim(0);
#endif
}

#if defined(__GLIBC__)
namespace {

// glibc maps blocks from this size up by themselves. Its default starts at 128 KiB but rises to the size
// of each such block freed, up to 32 MiB, after which a station's arrays and the replies of a burst of
// requests all land in the pools and stay there; a fixed threshold keeps them out.
constexpr int SEPARATELY_MAPPED_BYTES = 128 * 1024;
// Pools shared by all threads: glibc makes up to eight per core, each of which keeps what its threads
// freed.
constexpr int ALLOCATOR_POOLS = 4;

}  // namespace
#endif

void configure_allocator_for_request_threads() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, SEPARATELY_MAPPED_BYTES);
    ::mallopt(M_ARENA_MAX, ALLOCATOR_POOLS);
#endif
}

}  // namespace viewer
