#include "app/figures/plot_values.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace app {
namespace {

// Powers of ten up to 1e22 are exact doubles, so n / 10^d is the double nearest to the decimal
// n·10^-d and prints as that decimal.
constexpr int MAX_EXACT_DECIMALS = 22;
constexpr double MAX_EXACT_INTEGER = 9007199254740992.0;  // 2^53

constexpr std::array<double, MAX_EXACT_DECIMALS + 1> POWERS_OF_TEN = [] {
    std::array<double, MAX_EXACT_DECIMALS + 1> powers{};
    double power = 1.0;
    for (double& p : powers) {
        p = power;
        power *= 10.0;
    }
    return powers;
}();

}  // namespace

nlohmann::json plot_array(const std::vector<double>& values, int decimals) {
    const double scale = POWERS_OF_TEN[static_cast<std::size_t>(std::clamp(decimals, 0, MAX_EXACT_DECIMALS))];
    nlohmann::json array = nlohmann::json::array();
    auto& items = array.get_ref<nlohmann::json::array_t&>();
    items.reserve(values.size());
    for (const double value : values) {
        const double scaled = value * scale;
        if (std::isfinite(scaled) && std::abs(scaled) < MAX_EXACT_INTEGER) {
            items.emplace_back(std::nearbyint(scaled) / scale);
        } else {
            items.emplace_back(value);
        }
    }
    return array;
}

int decimals_for_peak(double peak, int significant) {
    if (!std::isfinite(peak) || peak <= 0.0) return significant;
    const int exponent = static_cast<int>(std::floor(std::log10(peak)));
    return std::clamp(significant - 1 - exponent, 0, MAX_EXACT_DECIMALS);
}

}  // namespace app
