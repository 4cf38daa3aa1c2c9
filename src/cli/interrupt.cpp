#include "cli/interrupt.h"

#include <atomic>

namespace cli {
namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> STOP_REQUESTED{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool interrupt_requested() { return STOP_REQUESTED.load(); }

void stop_if_interrupted() {
    if (interrupt_requested()) throw Interrupted();
}

void request_interrupt() { STOP_REQUESTED.store(true); }

}  // namespace cli
