#include "cli/memory_reuse.h"

namespace cli {

// The Windows heap keeps freed blocks for reuse by itself.
void reuse_freed_memory() {}

}  // namespace cli
