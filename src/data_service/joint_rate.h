#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace data_service {

// The minimum rate of transfers that share one link: the bytes that arrived over the last window,
// whichever transfer brought them, must come to the minimum rate times the window's length. Six
// transfers on a link that carries one file at a time each see a fraction of the rate, or nothing
// while they wait their turn, though the link as a whole moves along well.
class JointRateWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // A rate or a window of 0 never finds the transfers too slow (as curl's own check).
    JointRateWatch(long bytes_per_second, long window_seconds);

    // Starts a new window at `now`, when `total` bytes had arrived in all; earlier bytes no longer count.
    void restart(Clock::time_point now, std::uint64_t total);

    // Notes that `total` bytes have arrived in all by `now`. True once the watch has looked back over at
    // least a whole window and the bytes of that stretch make less than the minimum rate over it.
    bool below_minimum(Clock::time_point now, std::uint64_t total);

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t total;
    };
    double bytes_per_second_;
    Clock::duration window_;
    std::deque<Sample> samples_;
};

}  // namespace data_service
