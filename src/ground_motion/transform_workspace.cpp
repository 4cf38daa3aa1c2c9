/*
 * Recycles transform buffers through one process-wide list under a mutex: the constructor takes an
 * idle set or makes one, and the destructor returns it.
 */
#include "ground_motion/transform_workspace.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace ground_motion {
namespace {

struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<TransformWorkspace::Buffers>> idle;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

TransformWorkspace::TransformWorkspace(std::size_t size) {
    {
        Pool& shared = pool();
        const std::lock_guard lock(shared.mutex);
        if (!shared.idle.empty()) {
            buffers_ = std::move(shared.idle.back());
            shared.idle.pop_back();
        }
    }
    if (!buffers_) buffers_ = std::make_unique<Buffers>();
    // A reused vector keeps its capacity, so a size it has already held allocates nothing.
    buffers_->samples.resize(size);
    buffers_->bins.resize(size / 2);
}

TransformWorkspace::~TransformWorkspace() {
    Pool& shared = pool();
    const std::lock_guard lock(shared.mutex);
    // hardware_concurrency may return 0, hence the floor of 1. With the list full, buffers_ stays
    // here and is freed with this object.
    if (shared.idle.size() < std::max(1U, std::thread::hardware_concurrency())) {
        shared.idle.push_back(std::move(buffers_));
    }
}

}  // namespace ground_motion
