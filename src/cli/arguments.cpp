/*
 * Turns the words of a command line into flags, named values and positionals, then reads option
 * texts as numbers, dates and choices. parse_arguments checks names against the option list it is
 * given but leaves values as text; the typed readers convert that text later and throw UsageError
 * when it does not fit. The readers for format, damping and processing take an optional, so an
 * option that was not given passes straight in and yields the default.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/number_format.h"

namespace cli {
namespace {

constexpr std::string_view LONG_PREFIX = "--";
constexpr int COMPUTED_DAMPINGS[] = {2, 5, 10, 20};
constexpr const char* FILE_DAMPING = "file";
constexpr const char* AS_PUBLISHED = "as-published";
constexpr std::string_view BAND_PASS_PREFIX = "band-pass:";
constexpr std::size_t BAND_PASS_VALUES = 3;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// from_chars stops at the first character it cannot use, so the end pointer is compared to refuse
// "5km". It also reads "inf" and "nan", which isfinite turns away. A leading blank or plus sign is
// refused.
bool parse_real(std::string_view text, double& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12 because it indexes the table; date_option tests it before calling.
// February has 29 days in 2000 but 28 in 1900.
int days_in_month(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : DAYS[month - 1];
}

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that digits() has accepted; date_option passes four digits at most, which cannot
// overflow an int.
int number_of(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

bool Arguments::flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// An option written "--name=" gives an empty text here, not nullopt, so callers can tell it from
// an absent one.
std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> Arguments::all_values(const std::string& name) const {
    const auto found = repeated.find(name);
    return found == repeated.end() ? std::vector<std::string>{} : found->second;
}

Arguments parse_arguments(std::span<const std::string> words, std::span<const OptionSpec> options) {
    Arguments arguments;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is a positional, and after "--" so is every word, even "--help".
        if (options_ended || word == "-" || !word.starts_with("-")) {
            arguments.positionals.push_back(word);
            continue;
        }
        if (word == LONG_PREFIX) {
            options_ended = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            // Reading goes on, so a mistake in a later word still throws although help was asked
            // for.
            arguments.help = true;
            continue;
        }
        if (!word.starts_with(LONG_PREFIX)) throw UsageError("unknown option " + quoted(word));
        const std::size_t equals = word.find('=');
        // In "--since=2024-05-01" the '=' is at 7, so 7 - 2 = 5 characters, "since", form the
        // name. Splitting at the first '=' lets the value contain more of them.
        const std::string name =
            word.substr(LONG_PREFIX.size(),
                        equals == std::string::npos ? std::string::npos : equals - LONG_PREFIX.size());
        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionSpec& option) { return name == option.name; });
        if (known == options.end()) throw UsageError("unknown option " + quoted("--" + name));
        // Repeated options are stored in neither place tested here, which is what lets them recur.
        if (arguments.flag(name) || arguments.values.contains(name))
            throw UsageError("the option --" + name + " is given twice");
        if (known->takes == Takes::Flag) {
            if (equals != std::string::npos) throw UsageError("the option --" + name + " takes no value");
            arguments.flags.push_back(name);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, so a negative number works as a
            // value. Advancing i keeps it from being read again as an argument.
            value = words[++i];
        } else {
            throw UsageError("the option --" + name + " needs a value");
        }
        if (known->takes == Takes::Repeated) {
            arguments.repeated[name].push_back(std::move(value));
        } else {
            arguments.values[name] = std::move(value);
        }
    }
    return arguments;
}

double real_option(const std::string& option, const std::string& text) {
    double value = 0.0;
    if (!parse_real(text, value)) throw UsageError("--" + option + " needs a number, not " + quoted(text));
    return value;
}

std::string date_option(const std::string& option, const std::string& text) {
    // The length test comes first so that the fixed positions exist. The fixed width also makes
    // accepted dates sort as text in calendar order, which event_filter relies on.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' && digits(text.substr(0, 4)) &&
                        digits(text.substr(5, 2)) && digits(text.substr(8, 2));
    if (shaped) {
        const int year = number_of(text.substr(0, 4));
        const int month = number_of(text.substr(5, 2));
        const int day = number_of(text.substr(8, 2));
        if (month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month)) return text;
    }
    throw UsageError("--" + option + " needs a date YYYY-MM-DD, not " + quoted(text));
}

Format format_option(const std::optional<std::string>& text) {
    if (!text || *text == "csv") return Format::Csv;
    if (*text == "json") return Format::Json;
    throw UsageError("--format is csv or json, not " + quoted(*text));
}

std::optional<int> damping_option(const std::optional<std::string>& text) {
    if (!text || *text == FILE_DAMPING) return std::nullopt;
    // Compared as text: "5" matches, while "5.0" and "05" are refused.
    for (const int percent : COMPUTED_DAMPINGS) {
        if (*text == std::to_string(percent)) return percent;
    }
    throw UsageError("--damping is 2, 5, 10, 20 or file, not " + quoted(*text));
}

std::optional<ground_motion::BandPass> processing_option(const std::optional<std::string>& text) {
    if (!text || *text == AS_PUBLISHED) return std::nullopt;
    const auto malformed = [&] {
        return UsageError(
            "--processing is as-published or band-pass:LOW,HIGH,ORDER (corner frequencies in Hz, "
            "LOW < HIGH, order 2 or 4), not " +
            quoted(*text));
    };
    if (!text->starts_with(BAND_PASS_PREFIX)) throw malformed();
    std::vector<double> values;
    std::string_view rest = std::string_view(*text).substr(BAND_PASS_PREFIX.size());
    while (true) {
        const std::size_t comma = rest.find(',');
        double value = 0.0;
        // Without a comma, substr takes the whole rest. A trailing comma leaves an empty last
        // piece, which parse_real refuses.
        if (!parse_real(rest.substr(0, comma), value)) throw malformed();
        values.push_back(value);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // The count is tested first because the other tests index the values. "band-pass:0.1,25,4"
    // passes; "band-pass:25,0.1,4" fails since 0.1 is not above 25.
    if (values.size() != BAND_PASS_VALUES || values[0] <= 0.0 || values[1] <= values[0] ||
        (values[2] != 2.0 && values[2] != 4.0)) {
        throw malformed();
    }
    return ground_motion::BandPass{values[0], values[1], static_cast<int>(values[2])};
}

std::string processing_text(const std::optional<ground_motion::BandPass>& processing) {
    if (!processing) return AS_PUBLISHED;
    return std::string(BAND_PASS_PREFIX) + viewer::format_shortest(processing->low_hz) + "," +
           viewer::format_shortest(processing->high_hz) + "," + std::to_string(processing->order);
}

}  // namespace cli
