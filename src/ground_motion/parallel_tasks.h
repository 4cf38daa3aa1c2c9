#pragma once

#include <cstddef>
#include <functional>

namespace ground_motion {

// Runs `task(0)` … `task(count − 1)`, shared among at most as many threads as the machine has cores, the
// caller's included; returns when every task has run. Each task must touch only its own results. When
// no thread can be started, the caller runs them all.
void share_tasks(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace ground_motion
