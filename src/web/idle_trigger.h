#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace web {

// Runs an action on a thread of its own each time the work it counts comes to rest: no piece of work
// in progress, and none ended within the quiet time. The action runs once per rest and only after
// work, so an idle server does not run it again and again. It never starts while work is in
// progress; work that starts while it runs does not wait for it.
class IdleTrigger {
  public:
    IdleTrigger(std::chrono::milliseconds quiet, std::function<void()> action);
    IdleTrigger(const IdleTrigger&) = delete;
    IdleTrigger& operator=(const IdleTrigger&) = delete;
    // Waits for an action that is running and starts no other, however recent the work.
    ~IdleTrigger();

    // One piece of work, counted from construction to destruction; a null trigger counts nothing.
    class Work {
      public:
        explicit Work(IdleTrigger* trigger);
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        ~Work();

      private:
        IdleTrigger* trigger_;
    };

  private:
    using Clock = std::chrono::steady_clock;

    void begin();
    void end();
    void run_at_rests();

    const std::chrono::milliseconds quiet_;
    const std::function<void()> action_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int in_progress_ = 0;
    bool worked_ = false;  // work has ended since the action last ran
    Clock::time_point last_end_;
    bool stopping_ = false;
    std::thread thread_;  // declared last: it starts once everything above is ready
};

}  // namespace web
