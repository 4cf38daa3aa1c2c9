#pragma once

#include <functional>
#include <vector>

namespace fixture {

// Runs independent tasks on up to `threads` threads and returns when all are done. The first task
// that throws stops the others from starting, and its exception is rethrown here.
void run_in_parallel(const std::vector<std::function<void()>>& tasks, unsigned threads);

}  // namespace fixture
