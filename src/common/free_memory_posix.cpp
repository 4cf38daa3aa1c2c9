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

}  // namespace viewer
