#include <malloc.h>

#include "common/free_memory.h"

namespace viewer {

// The C runtime's heap merges its free blocks and gives large free ranges back to the system.
void release_free_memory() { ::_heapmin(); }

// The Windows heap maps large blocks by themselves and gives them back when freed already.
void configure_allocator_for_request_threads() {}

}  // namespace viewer
