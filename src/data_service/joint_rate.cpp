#include "data_service/joint_rate.h"

namespace data_service {

JointRateWatch::JointRateWatch(long bytes_per_second, long window_seconds)
    : bytes_per_second_(static_cast<double>(bytes_per_second)),
      window_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(window_seconds))) {}

void JointRateWatch::restart(Clock::time_point now, std::uint64_t total) {
    samples_.clear();
    samples_.push_back({now, total});
}

bool JointRateWatch::below_minimum(Clock::time_point now, std::uint64_t total) {
    if (bytes_per_second_ <= 0.0 || window_ <= Clock::duration::zero()) return false;
    if (samples_.empty()) {
        restart(now, total);
        return false;
    }
    samples_.push_back({now, total});
    // The newest sample that is at least a window old is where the look back starts.
    const Clock::time_point window_start = now - window_;
    while (samples_.size() > 1 && samples_[1].at <= window_start) samples_.pop_front();
    const Sample& from = samples_.front();
    if (from.at > window_start) return false;  // not a whole window yet
    const double seconds = std::chrono::duration<double>(now - from.at).count();
    return static_cast<double>(total - from.total) < bytes_per_second_ * seconds;
}

}  // namespace data_service
