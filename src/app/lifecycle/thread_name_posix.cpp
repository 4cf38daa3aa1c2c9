#include <pthread.h>

#include <string>

#include "app/lifecycle/thread_name.h"

namespace app {
namespace {

// Linux keeps at most 15 characters plus the terminating NUL and refuses longer names outright.
constexpr std::size_t MAX_THREAD_NAME_CHARS = 15;

}  // namespace

void set_current_thread_name(std::string_view name) {
    const std::string kept(name.substr(0, MAX_THREAD_NAME_CHARS));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace app
