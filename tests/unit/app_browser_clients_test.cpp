#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle/browser_clients.h"
#include "app/lifecycle/one_shot_timer.h"
#include "common/monotonic_clock.h"

namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// The page tables on a clock the test sets. The check delay is far longer than any test, so a
// scheduled check stays pending and the test runs the check itself when it chooses.
class BrowserClientsTest : public ::testing::Test {
  protected:
    BrowserClientsTest() {
        viewer::set_monotonic_clock([this] { return now; });
        clients =
            app::BrowserClients::create(app::LifecycleTimings{1000.0, 7.0, 2.0, 12.0}, [this] { ++stops; });
    }
    ~BrowserClientsTest() override { viewer::set_monotonic_clock({}); }

    double now = 100.0;
    int stops = 0;
    std::shared_ptr<app::BrowserClients> clients;
};

TEST_F(BrowserClientsTest, ShutdownCheckDropsPagesNotSeenWithinTheCutoffAndStopsWhenNoneIsLeft) {
    struct Case {
        const char* description;
        std::vector<std::pair<std::string, double>> seen_ago;  // heartbeats, seconds before the check
        Ids remaining;
    };
    const Case cases[] = {
        {"no page was ever seen", {}, {}},
        {"seen just within the cut-off", {{"a", 6.9}}, {"a"}},
        {"seen exactly at the cut-off", {{"a", 7.0}}, {"a"}},
        {"seen before the cut-off", {{"a", 7.1}}, {}},
        {"one stale, one fresh", {{"stale", 10.0}, {"fresh", 3.0}}, {"fresh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        now = 100.0;
        stops = 0;
        clients = app::BrowserClients::create(clients->timings(), [this] { ++stops; });
        for (const auto& [id, ago] : c.seen_ago) {
            now = 100.0 - ago;
            clients->heartbeat(id);
        }
        now = 100.0;
        clients->verify_clients_and_stop_if_empty();
        EXPECT_EQ(clients->clients(), c.remaining);
        EXPECT_EQ(stops, c.remaining.empty() ? 1 : 0);
    }
}

TEST_F(BrowserClientsTest, WatchdogStopsOnlyOncePagesWereSeenAndNoneIsLive) {
    // Before any page: nothing ends the process, not even a close that removes nothing.
    clients->close("");
    now += 100.0;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 0);

    clients->open("a");
    now += 12.0;  // seen exactly at the cut-off still counts
    clients->watchdog_pass();
    EXPECT_EQ(stops, 0);
    now += 0.1;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 1);

    // A heartbeat from a page that was given up brings it back; its close empties the tables.
    clients->heartbeat("a");
    clients->watchdog_pass();
    EXPECT_EQ(stops, 1);
    clients->close("a");
    clients->watchdog_pass();
    EXPECT_EQ(stops, 2);
}

TEST_F(BrowserClientsTest, OpenAndStreamStartCancelThePendingCheckAndHeartbeatsDoNot) {
    clients->close("");
    EXPECT_TRUE(clients->check_pending());
    clients->heartbeat("a");
    EXPECT_TRUE(clients->check_pending());
    clients->open("b");
    EXPECT_FALSE(clients->check_pending());

    clients->stream_ended("b");
    EXPECT_EQ(clients->clients(), Ids{"a"});
    EXPECT_TRUE(clients->check_pending());
    clients->stream_begun("c");
    EXPECT_FALSE(clients->check_pending());
    EXPECT_EQ(clients->clients(), (Ids{"a", "c"}));
}

TEST_F(BrowserClientsTest, EmptyIdentifiersCountNoPage) {
    clients->open("");
    clients->heartbeat("");
    clients->stream_begun("");
    EXPECT_EQ(clients->clients(), Ids{});
    now += 100.0;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 0);
    // An open with an empty identifier cancels nothing either.
    clients->close("");
    clients->open("");
    EXPECT_TRUE(clients->check_pending());
}

TEST_F(BrowserClientsTest, WindowPageOnItsWayHoldsEveryStopAndGetsTheUsualTimeOnceShown) {
    // The window's page reported, then its web process ended: its stream ended and the tables are
    // empty, but the window is loading the page again.
    clients->window_page_loading();
    clients->open("window");
    clients->stream_ended("window");
    now += 100.0;
    clients->watchdog_pass();
    clients->verify_clients_and_stop_if_empty();
    EXPECT_EQ(stops, 0);

    // Shown again: the page has the watchdog's and the check's usual time to report.
    clients->window_page_shown();
    now += 7.0;
    clients->verify_clients_and_stop_if_empty();
    now += 5.0;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 0);
    now += 0.1;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 1);
    clients->verify_clients_and_stop_if_empty();
    EXPECT_EQ(stops, 2);

    // Once it reports it is a page like any other.
    clients->open("window again");
    now += 12.1;
    clients->watchdog_pass();
    EXPECT_EQ(stops, 3);
}

TEST(OneShotTimer, RunsOnceAfterItsDelayUnlessCancelledFirst) {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    const auto started = std::chrono::steady_clock::now();
    std::chrono::duration<double> ran_after{};
    auto timer = app::OneShotTimer::start(100ms, "test-timer", [&] {
        std::lock_guard lock(mutex);
        ran_after = std::chrono::steady_clock::now() - started;
        ++runs;
        changed.notify_all();
    });
    std::atomic<bool> cancelled_ran = false;
    auto cancelled = app::OneShotTimer::start(50ms, "test-timer", [&] { cancelled_ran = true; });
    cancelled.cancel();

    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return runs > 0; }));
    lock.unlock();
    EXPECT_GE(ran_after, 100ms);
    // Cancelling a timer that has fired, or a default one, changes nothing.
    timer.cancel();
    app::OneShotTimer().cancel();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cancelled_ran);
}

TEST(OneShotTimer, CancelComesTooLateForACallbackThatHasBegun) {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool release = false;
    bool finished = false;
    auto timer = app::OneShotTimer::start(0ms, "test-timer", [&] {
        std::unique_lock lock(mutex);
        begun = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return begun; }));
    lock.unlock();
    timer.cancel();
    lock.lock();
    release = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return finished; }));
}

}  // namespace
