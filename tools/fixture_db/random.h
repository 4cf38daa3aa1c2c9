#pragma once

#include <cstdint>
#include <initializer_list>

namespace fixture {

// A small pseudo-random generator, defined down to the bit (xoshiro256** seeded through splitmix64). The
// standard library's distributions differ between implementations, so every draw is computed here and
// the same seed gives the same database everywhere this program is built.
class Random {
  public:
    explicit Random(std::uint64_t seed) noexcept;
    // A generator for one named part of the database (an event, a station), independent of how many
    // numbers other parts drew, so adding a part never changes the others.
    static Random for_stream(std::uint64_t seed, std::initializer_list<std::uint64_t> stream) noexcept;

    std::uint64_t next() noexcept;
    // Uniform in [0, 1).
    double uniform() noexcept;
    double uniform(double low, double high) noexcept;
    // Uniform whole number in [low, high].
    int integer(int low, int high) noexcept;
    // Standard normal deviate (Box–Muller).
    double normal() noexcept;

  private:
    std::uint64_t state_[4];
    double spare_normal_ = 0.0;
    bool has_spare_normal_ = false;
};

}  // namespace fixture
