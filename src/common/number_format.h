#pragma once

#include <string>

namespace viewer {

// The C library's %g: six significant digits, trailing zeros dropped ("4", "4.4", "2.12346", "1e-05").
std::string format_general(double value);

// Fixed-point with exactly `decimals` digits after the point, correctly rounded.
std::string format_fixed(double value, int decimals);

}  // namespace viewer
