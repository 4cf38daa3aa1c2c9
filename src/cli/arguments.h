#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ground_motion/band_pass.h"

// A small parser for the command line's sub-commands: "--name value", "--name=value", flags and
// positional arguments, nothing else. Argument mistakes throw UsageError, which the program reports in one
// line with the command's usage and exit status 2.
namespace cli {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Repeated: an option that takes a value and may be given several times.
enum class Takes { Flag, Value, Repeated };

struct OptionSpec {
    const char* name;  // without the leading "--"
    Takes takes;
};

struct Arguments {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;                 // options with a value, by name
    std::map<std::string, std::vector<std::string>> repeated;  // repeatable options' values in order, by name
    std::vector<std::string> flags;                            // flags given, by name
    bool help = false;                                         // "--help" or "-h" anywhere

    bool flag(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
    // The values of a repeatable option, in the order given; empty when it is not given.
    std::vector<std::string> all_values(const std::string& name) const;
};

// Reads `words` against the options a command knows. An option given twice, an unknown option or a
// value missing after an option is a usage error.
Arguments parse_arguments(std::span<const std::string> words, std::span<const OptionSpec> options);

// Typed readings of option values, each a usage error naming the option when the text does not fit.
double real_option(const std::string& option, const std::string& text);
// A calendar date "YYYY-MM-DD".
std::string date_option(const std::string& option, const std::string& text);

enum class Format { Csv, Json };
Format format_option(const std::optional<std::string>& text);

// Damping ratios in percent that spectra are computed at; none for the spectrum file (5 %).
std::optional<int> damping_option(const std::optional<std::string>& text);

// The page's processing choice: none for "as-published" (the default), or "band-pass:LOW,HIGH,ORDER" (corner
// frequencies in Hz, 0 < LOW < HIGH, order 2 or 4); a usage error saying what is expected otherwise. Whether
// the high corner suits a station's sampling is the station's affair (a failure naming it).
std::optional<ground_motion::BandPass> processing_option(const std::optional<std::string>& text);
// The option's text of a processing choice ("as-published", "band-pass:0.1,25,4"), which reads back as it.
std::string processing_text(const std::optional<ground_motion::BandPass>& processing);

}  // namespace cli
