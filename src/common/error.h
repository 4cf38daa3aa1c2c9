#pragma once

#include <stdexcept>
#include <string>

namespace viewer {

// An operation that fails for a reason the user can act on throws this, carrying the text to show.
// Fixed messages of the system pass through it word for word.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace viewer
