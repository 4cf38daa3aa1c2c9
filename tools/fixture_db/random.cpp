/*
 * Turns a 64-bit seed into a repeatable sequence of integers, uniform values and normal deviates.
 * The seed is stretched into four state words that next() advances. The other draws are built on
 * next(), so the order of calls decides which value each one gets.
 */
#include "random.h"

#include <cmath>
#include <numbers>

namespace fixture {

namespace {

std::uint64_t splitmix64(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotate_left(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::Random(std::uint64_t seed) noexcept {
    std::uint64_t state = seed;
    for (auto& word : state_) word = splitmix64(state);
}

Random Random::for_stream(std::uint64_t seed, std::initializer_list<std::uint64_t> stream) noexcept {
    std::uint64_t mixed = seed;
    // Each part is folded into the result of the one before, so {1, 2} and {2, 1} give different
    // streams.
    for (const std::uint64_t part : stream) {
        std::uint64_t state = mixed ^ (part * 0xD1B54A32D192ED03ULL);
        mixed = splitmix64(state);
    }
    return Random(mixed);
}

std::uint64_t Random::next() noexcept {
    const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

double Random::uniform() noexcept {
    constexpr double TWO_TO_MINUS_53 = 0x1.0p-53;
    // A double holds 53 bits exactly, so the largest result is 1 - 2^-53, never 1.
    return static_cast<double>(next() >> 11) * TWO_TO_MINUS_53;
}

double Random::uniform(double low, double high) noexcept { return low + (high - low) * uniform(); }

int Random::integer(int low, int high) noexcept {
    // Needs low <= high. For 1 to 6 the span is 6, and a remainder of 0 to 5 is added to low.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    return low + static_cast<int>(next() % span);
}

double Random::normal() noexcept {
    // One pair of uniforms gives two deviates; the sine half is kept for the next call, which then
    // draws nothing.
    if (has_spare_normal_) {
        has_spare_normal_ = false;
        return spare_normal_;
    }
    double u1 = uniform();
    while (u1 <= 0.0) u1 = uniform();
    const double u2 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_normal_ = radius * std::sin(angle);
    has_spare_normal_ = true;
    return radius * std::cos(angle);
}

}  // namespace fixture
