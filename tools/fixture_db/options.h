/*
 * Holds the settings of one run with their defaults, and the interface that fills them from the
 * command line. The named constants serve both the member initializers and the --small preset.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fixture {

inline constexpr int DEFAULT_EVENTS = 6;
inline constexpr int DEFAULT_STATIONS_MIN = 5;
inline constexpr int DEFAULT_STATIONS_MAX = 25;
inline constexpr double DEFAULT_DURATION_MAX_S = 90.0;
inline constexpr int SMALL_EVENTS = 3;
inline constexpr int SMALL_STATIONS = 5;
inline constexpr double SMALL_DURATION_S = 10.0;
inline constexpr const char* DEFAULT_MANIFEST_BUILT_ON = "09/10/2026 09:52";
inline constexpr const char* DEFAULT_MANIFEST_VERSION = "1.01";

// Usable as it stands except for output, which has no default.
struct Options {
    std::filesystem::path output;
    std::uint64_t seed = 1;
    int events = DEFAULT_EVENTS;
    int stations_min = DEFAULT_STATIONS_MIN;
    int stations_max = DEFAULT_STATIONS_MAX;
    double duration_max_s = DEFAULT_DURATION_MAX_S;
    bool awkward = false;
    std::string manifest_built_on = DEFAULT_MANIFEST_BUILT_ON;
    std::string manifest_version = DEFAULT_MANIFEST_VERSION;
};

// What the command line asks for: a run, or the help text.
struct CommandLine {
    // When true, parsing returned before the final checks, so options must not be used for a run.
    bool show_help = false;
    Options options;
};

// Throws UsageError naming the offending argument.
CommandLine parse_command_line(int argc, char** argv);

std::string usage_text();

// A type of its own lets main answer a bad command line differently from a failed run.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace fixture
