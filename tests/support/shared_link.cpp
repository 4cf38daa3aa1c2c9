#include "support/shared_link.h"

#include <algorithm>
#include <thread>

namespace test_support {

namespace {

// Each piece takes about this share of a second, so that answers sent at once take turns often.
constexpr double PIECES_A_SECOND = 20.0;

}  // namespace

void SharedLink::pass(std::size_t bytes) {
    using Clock = std::chrono::steady_clock;
    const auto duration = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / bytes_per_second_));
    Clock::time_point sent_at;
    {
        // The link carries one piece after the other: each takes the next free stretch of time.
        std::lock_guard lock(mutex_);
        free_at_ = std::max(free_at_, Clock::now()) + duration;
        sent_at = free_at_;
    }
    std::this_thread::sleep_until(sent_at);
}

void SharedLink::send(httplib::Response& response, std::string body, const std::string& content_type) {
    const std::size_t size = body.size();
    const auto piece =
        std::max<std::size_t>(1, static_cast<std::size_t>(bytes_per_second_ / PIECES_A_SECOND));
    response.set_content_provider(
        size, content_type,
        [this, piece, body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t length = std::min(piece, body.size() - offset);
            pass(length);
            return sink.write(body.data() + offset, length);
        });
}

}  // namespace test_support
