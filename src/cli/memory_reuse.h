#pragma once

namespace cli {

// Keeps memory the run frees for its next allocations instead of handing it back to the system at once.
// A run allocates and frees the same large arrays station after station (file text, records, spectra);
// given back, each must be faulted in again, page by page, which cost nearly a third of a parameter
// table's processor time. What the process holds at its peak does not change.
void reuse_freed_memory();

}  // namespace cli
