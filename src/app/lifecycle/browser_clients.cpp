/*
 * Tracks pages as a set of active identifiers plus a map of last-seen times, and calls the stop
 * callback once neither a page nor the desktop window's page holds the process. Opens, heartbeats
 * and stream starts refresh an entry; closes and stream ends remove it and start a one-shot timer,
 * whose check prunes stale entries first. The watchdog pass judges by the times alone and changes
 * nothing. Both decisions are taken under the mutex and acted on after it is released.
 */
#include "app/lifecycle/browser_clients.h"

#include <chrono>

#include "common/monotonic_clock.h"

namespace app {
namespace {

constexpr const char* SHUTDOWN_CHECK_THREAD = "client-check";

}  // namespace

std::shared_ptr<BrowserClients> BrowserClients::create(LifecycleTimings timings, Stop stop) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr, or weak_from_this() would give the timer nothing to lock.
    return std::shared_ptr<BrowserClients>(new BrowserClients(timings, std::move(stop)));
}

BrowserClients::BrowserClients(LifecycleTimings timings, Stop stop)
    : timings_(timings), stop_(std::move(stop)) {}

BrowserClients::~BrowserClients() { shutdown_timer_.cancel(); }

void BrowserClients::mark_seen(const std::string& id) {
    was_connected_ = true;
    active_.insert(id);
    last_seen_[id] = viewer::monotonic_seconds();
}

void BrowserClients::remove(const std::string& id) {
    active_.erase(id);
    last_seen_.erase(id);
}

void BrowserClients::cancel_pending_check() {
    shutdown_timer_.cancel();
    shutdown_timer_ = {};
    check_pending_ = false;
}

void BrowserClients::open(std::string_view id) {
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    mark_seen(std::string(id));
    cancel_pending_check();
}

// Unlike an open, a heartbeat leaves a pending check running; that check then decides from the
// time refreshed here.
void BrowserClients::heartbeat(std::string_view id) {
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    mark_seen(std::string(id));
}

void BrowserClients::stream_begun(std::string_view id) {
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    mark_seen(std::string(id));
    cancel_pending_check();
}

void BrowserClients::stream_ended(std::string_view id) {
    {
        std::lock_guard lock(mutex_);
        remove(std::string(id));
    }
    // Called after the block has released the mutex: it locks the same non-recursive mutex itself.
    schedule_client_check();
}

void BrowserClients::close(std::string_view id) {
    {
        std::lock_guard lock(mutex_);
        if (!id.empty()) remove(std::string(id));
    }
    schedule_client_check();
}

void BrowserClients::schedule_client_check() {
    std::lock_guard lock(mutex_);
    cancel_pending_check();
    // The timer holds the object only weakly: a check that outlives its owner (in tests) does nothing.
    std::weak_ptr<BrowserClients> owner = weak_from_this();
    // Numbers start at 1, which leaves 0 free for a check called directly, without a timer.
    const unsigned long check = ++checks_scheduled_;
    shutdown_timer_ = OneShotTimer::start(std::chrono::duration<double>(timings_.check_delay),
                                          SHUTDOWN_CHECK_THREAD, [owner, check] {
                                              if (const auto clients = owner.lock())
                                                  clients->run_check(check);
                                          });
    check_pending_ = true;
}

void BrowserClients::verify_clients_and_stop_if_empty() { run_check(0); }

void BrowserClients::run_check(unsigned long check) {
    // With the default cut-off of 7 s, a check at second 100 drops a page last seen at 92.5 and
    // keeps one seen at 94.
    const double cutoff = viewer::monotonic_seconds() - timings_.stale_cutoff;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        for (auto it = active_.begin(); it != active_.end();) {
            const auto seen = last_seen_.find(*it);
            const double time = seen == last_seen_.end() ? 0.0 : seen->second;
            if (time < cutoff) {
                last_seen_.erase(*it);
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
        // If timer 3 fires while a close starts timer 4, check 3 finds 4 here and leaves the newer
        // timer and its pending flag alone.
        if (check == 0 || check == checks_scheduled_) {
            shutdown_timer_ = {};
            check_pending_ = false;
        }
        stop = active_.empty() && !window_page_holds(cutoff);
    }
    if (stop) stop_();
}

void BrowserClients::watchdog_pass() {
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        // Until a first page has reported, an empty map means that none has arrived yet, not that
        // all have left.
        if (!was_connected_) return;
        const double cutoff = viewer::monotonic_seconds() - timings_.watchdog_cutoff;
        bool live = window_page_holds(cutoff);
        for (const auto& [id, seen] : last_seen_) live = live || seen >= cutoff;
        stop = !live;
    }
    if (stop) stop_();
}

void BrowserClients::window_page_loading() {
    std::lock_guard lock(mutex_);
    window_page_loading_ = true;
}

void BrowserClients::window_page_shown() {
    std::lock_guard lock(mutex_);
    window_page_loading_ = false;
    window_page_shown_at_ = viewer::monotonic_seconds();
}

bool BrowserClients::window_page_holds(double cutoff) const {
    return window_page_loading_ || (window_page_shown_at_ && *window_page_shown_at_ >= cutoff);
}

std::vector<std::string> BrowserClients::clients() const {
    std::lock_guard lock(mutex_);
    return {active_.begin(), active_.end()};
}

bool BrowserClients::check_pending() const {
    std::lock_guard lock(mutex_);
    return check_pending_;
}

}  // namespace app
