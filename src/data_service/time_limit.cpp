#include "data_service/time_limit.h"

#include <utility>

#include "common/number_format.h"

namespace data_service {

std::string seconds_text(double seconds) {
    return viewer::format_general(seconds) + (seconds == 1.0 ? " second" : " seconds");
}

TimeLimit::TimeLimit(std::string operation, double seconds)
    : operation_(std::move(operation)), seconds_(seconds) {
    if (seconds > 0.0) {
        end_ = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
}

double TimeLimit::seconds_left() const {
    return std::chrono::duration<double>(end_.value_or(Clock::now()) - Clock::now()).count();
}

std::string TimeLimit::reached_text() const {
    return operation_ + " did not finish within " + seconds_text(seconds_);
}

}  // namespace data_service
