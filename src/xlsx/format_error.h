#pragma once

#include <stdexcept>

namespace xlsx::detail {

// A damaged or unreadable part of the package. The workbook turns it into a viewer::Error that also
// names the file, so the pieces below it need not know which file they read.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace xlsx::detail
