#pragma once

#include <string>

namespace viewer {

// The C library's %g: six significant digits, trailing zeros dropped ("4", "4.4", "2.12346", "1e-05").
std::string format_general(double value);

// The shortest text that reads back as the same double, with a dot ("0.1", "1e-07", "-0"); "inf", "-inf"
// or "nan" for a value that is not finite.
std::string format_shortest(double value);

// Fixed-point with exactly `decimals` digits after the point, correctly rounded.
std::string format_fixed(double value, int decimals);

}  // namespace viewer
