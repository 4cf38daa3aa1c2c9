#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/lifecycle/one_shot_timer.h"

namespace app {

// The waits of the page lifecycle, in seconds of the monotonic clock.
struct LifecycleTimings {
    double check_delay = 8.0;       // from a close, or the end of a stream, to the shutdown check
    double stale_cutoff = 7.0;      // the shutdown check drops pages not seen within this
    double watchdog_period = 2.0;   // pause before each watchdog pass
    double watchdog_cutoff = 12.0;  // the watchdog needs one page seen within this
};

// The pages that show the local server (browser tabs, the desktop window's page) and the decision to
// end the process once none is left. A page counts from its open, heartbeat or stream start; it goes
// with its close or the end of its stream, or is dropped as stale by the shutdown check. Every member
// is guarded by one plain lock, and the stop is always made outside it.
//
// Shared ownership: the shutdown timer and the watchdog run on detached threads that hold the object.
class BrowserClients : public std::enable_shared_from_this<BrowserClients> {
  public:
    using Stop = std::function<void()>;

    // `stop` ends the process; tests pass a recorder instead.
    static std::shared_ptr<BrowserClients> create(LifecycleTimings timings, Stop stop);

    BrowserClients(const BrowserClients&) = delete;
    BrowserClients& operator=(const BrowserClients&) = delete;
    ~BrowserClients();

    // Identifiers are taken as given (the routes trim them); an empty one is ignored by open,
    // heartbeat and stream start, and only schedules the check on close.
    void open(std::string_view id);
    void heartbeat(std::string_view id);
    void stream_begun(std::string_view id);
    void stream_ended(std::string_view id);
    void close(std::string_view id);

    // (Re)starts the wait for the shutdown check.
    void schedule_client_check();
    // The shutdown check: drops stale pages and stops when none is left.
    void verify_clients_and_stop_if_empty();
    // One watchdog pass: once any page was seen, stops when no page showed a sign of life within the
    // watchdog cut-off.
    void watchdog_pass();

    // The desktop window's own page on its way (its first load, a reload after a failed load or a
    // crashed web process) or shown. While the window's page is on its way neither the watchdog nor
    // the shutdown check ends the process: the page cannot report yet, and the window is open. The
    // moment it is shown counts as a sign of life, so that it has the usual time to report; from then
    // on it is a page like any other. Browser tabs never call these.
    void window_page_loading();
    void window_page_shown();

    const LifecycleTimings& timings() const { return timings_; }
    // For tests: the identifiers present, sorted; whether a shutdown check is pending.
    std::vector<std::string> clients() const;
    bool check_pending() const;

  private:
    BrowserClients(LifecycleTimings timings, Stop stop);
    // Under the lock.
    void mark_seen(const std::string& id);
    // Whether the desktop window's page is on its way, or was shown at or after `cutoff`.
    bool window_page_holds(double cutoff) const;
    void remove(const std::string& id);
    void cancel_pending_check();
    // The shutdown check of the timer started as number `check`; it clears only its own timer, so a
    // check rescheduled while this one ran stays cancellable.
    void run_check(unsigned long check);

    const LifecycleTimings timings_;
    const Stop stop_;

    mutable std::mutex mutex_;
    std::set<std::string> active_;
    std::map<std::string, double> last_seen_;
    OneShotTimer shutdown_timer_;
    bool check_pending_ = false;
    unsigned long checks_scheduled_ = 0;
    bool was_connected_ = false;
    bool window_page_loading_ = false;
    std::optional<double> window_page_shown_at_;
};

}  // namespace app
