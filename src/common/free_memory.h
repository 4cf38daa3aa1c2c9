#pragma once

namespace viewer {

// Gives the memory that the allocator holds free back to the system. After a burst of requests, each
// on a thread of its own, what they freed stays spread over the allocator's pools and still counts as
// the process's memory until it is reused (free_memory_posix.cpp, free_memory_windows.cpp). Takes a
// moment when much is free, next to nothing otherwise.
void release_free_memory();

}  // namespace viewer
