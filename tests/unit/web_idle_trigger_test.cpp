#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "web/idle_trigger.h"

namespace {

using namespace std::chrono_literals;
using web::IdleTrigger;

// Counts the action's runs, and notes a run that came while the test still held work.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    bool work_held = false;
    bool ran_during_work = false;

    void record() {
        const std::lock_guard lock(mutex);
        ++count;
        ran_during_work = ran_during_work || work_held;
        changed.notify_all();
    }
    void hold_work(bool held) {
        const std::lock_guard lock(mutex);
        work_held = held;
    }
    void wait_for(int runs) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= runs; });
    }
};

TEST(IdleTrigger, RunsOnceWhenOverlappingWorkHasAllEnded) {
    Runs runs;
    {
        IdleTrigger trigger(0ms, [&] { runs.record(); });
        runs.hold_work(true);
        {
            const IdleTrigger::Work outer(&trigger);
            for (int i = 0; i < 3; ++i) const IdleTrigger::Work inner(&trigger);
            runs.hold_work(false);
        }
        runs.wait_for(1);
        // No further work: no further run, up to and through the trigger's end.
    }
    EXPECT_EQ(runs.count, 1);
    EXPECT_FALSE(runs.ran_during_work);
}

TEST(IdleTrigger, RunsNothingWithoutWorkOrWhileItsQuietTimeLasts) {
    const struct {
        const char* name;
        std::chrono::milliseconds quiet;
        int works;
    } cases[] = {
        {"no work", 0ms, 0},
        // Ended before its quiet time is over: the trigger's end neither waits it out nor runs it.
        {"ended within the quiet time", std::chrono::hours(1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs;
        {
            IdleTrigger trigger(c.quiet, [&] { runs.record(); });
            for (int i = 0; i < c.works; ++i) const IdleTrigger::Work work(&trigger);
        }
        EXPECT_EQ(runs.count, 0);
    }
}

}  // namespace
