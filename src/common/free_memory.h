#pragma once

namespace viewer {

// Gives the memory that the allocator holds free back to the system. After a burst of requests, each
// on a thread of its own, what they freed stays spread over the allocator's pools and still counts as
// the process's memory until it is reused (free_memory_posix.cpp, free_memory_windows.cpp). Takes a
// moment when much is free, next to nothing otherwise.
void release_free_memory();

// Sets the allocator up for a server whose requests each run on a thread of their own and allocate large
// arrays (records, replies): such arrays get memory of their own that goes back to the system when
// freed, and the threads share a few pools instead of filling many. Call once, before the threads
// start.
void configure_allocator_for_request_threads();

}  // namespace viewer
