#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace data_service {

// "1 second", "2.5 seconds": a length of time as the messages of the HTTP client give it.
std::string seconds_text(double seconds);

// The end of one operation made of several transfers (the download of an event, the start): every
// transfer of it stops by then at the latest, whatever its own deadline would still allow, so that the
// operation as a whole cannot outlast the limit however its transfers follow one another. A limit
// made without a length, or with none above zero, never ends.
class TimeLimit {
  public:
    using Clock = std::chrono::steady_clock;

    TimeLimit() = default;
    // Ends `seconds` from now; `operation` names what it limits ("the download of the event").
    TimeLimit(std::string operation, double seconds);

    bool ends() const { return end_.has_value(); }
    // The seconds left; zero or less once the limit is reached. Only for a limit that ends.
    double seconds_left() const;
    // "<operation> did not finish within <length>": what a transfer stopped by the limit says.
    std::string reached_text() const;

  private:
    std::string operation_;
    double seconds_ = 0.0;
    std::optional<Clock::time_point> end_;
};

}  // namespace data_service
