#include "web/idle_trigger.h"

#include <utility>

namespace web {

IdleTrigger::IdleTrigger(std::chrono::milliseconds quiet, std::function<void()> action)
    : quiet_(quiet), action_(std::move(action)), thread_([this] { run_at_rests(); }) {}

IdleTrigger::~IdleTrigger() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void IdleTrigger::begin() {
    const std::lock_guard lock(mutex_);
    ++in_progress_;
}

void IdleTrigger::end() {
    bool rest = false;
    {
        const std::lock_guard lock(mutex_);
        worked_ = true;
        last_end_ = Clock::now();
        rest = --in_progress_ == 0;
    }
    // Only the start of a rest needs the waiting thread: a later end moves the time it waits for,
    // which it reads again when it wakes.
    if (rest) changed_.notify_all();
}

void IdleTrigger::run_at_rests() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || (worked_ && in_progress_ == 0); });
        if (stopping_) return;
        const Clock::time_point due = last_end_ + quiet_;
        if (Clock::now() < due) {
            changed_.wait_until(lock, due, [this] { return stopping_; });
            continue;  // look again: work may have come and gone meanwhile
        }
        worked_ = false;
        lock.unlock();
        try {
            action_();
        } catch (...) {
            // A thread must not end by an exception; the next rest tries again.
        }
        lock.lock();
    }
}

IdleTrigger::Work::Work(IdleTrigger* trigger) : trigger_(trigger) {
    if (trigger_) trigger_->begin();
}

IdleTrigger::Work::~Work() {
    if (trigger_) trigger_->end();
}

}  // namespace web
