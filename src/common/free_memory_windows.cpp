#include <malloc.h>

#include "common/free_memory.h"

namespace viewer {

// The C runtime's heap merges its free blocks and gives large free ranges back to the system.
void release_free_memory() { ::_heapmin(); }

}  // namespace viewer
