/*
 * Turns the command line into an Options value, or throws UsageError. The arguments are read once
 * from left to right, and the numeric limits that --small can change are kept aside as optionals.
 * Once all are read, the defaults, the --small preset and the explicit values are applied in that
 * order, which makes the result independent of the order of the options. The two station bounds
 * are reconciled last.
 */
#include "options.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace fixture {

namespace {

// These limits, like those below, are inclusive and apply to values given on the command line.
constexpr int MAX_EVENTS = 500;
constexpr int MAX_STATIONS = 400;
constexpr double MIN_DURATION_S = 2.0;
constexpr double MAX_DURATION_S = 600.0;

// Accepts the text only if all of it is a number of the requested type. "12x" stops at the x and
// is refused, as is "3.5" for an int. A value too large for the type also gets the "not a number"
// message, because from_chars reports it as an error.
template <typename Number>
Number parse_number(std::string_view option, std::string_view text, Number low, Number high) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("option " + std::string(option) + ": '" + std::string(text) + "' is not a number");
    }
    if (value < low || value > high) {
        throw UsageError("option " + std::string(option) + ": " + std::string(text) + " is outside " +
                         std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine command;
    // Empty means the option was not given, which differs from being given with the default value.
    // The precedence and bound rules below need that difference.
    std::optional<int> events;
    std::optional<int> stations_min;
    std::optional<int> stations_max;
    std::optional<double> duration_max;
    bool small = false;
    bool has_output = false;

    // Skips the program name in argv[0].
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Fetches the option's value and advances the loop index through the captured reference,
        // so the loop does not take the value for an option. The next argument is taken as it is:
        // "--output --small" names a folder "--small".
        auto value = [&]() -> std::string_view {
            if (i + 1 >= arguments.size())
                throw UsageError("option " + std::string(option) + " needs a value");
            return arguments[++i];
        };
        if (option == "--help" || option == "-h") {
            command.show_help = true;
        } else if (option == "--output") {
            command.options.output = std::filesystem::path(std::string(value()));
            has_output = true;
        } else if (option == "--seed") {
            // The type is spelled out because 0 and UINT64_MAX have different types and deduction
            // would fail.
            command.options.seed = parse_number<std::uint64_t>(option, value(), 0, UINT64_MAX);
        } else if (option == "--events") {
            // Zero is allowed, unlike for the station bounds, which start at 1.
            events = parse_number(option, value(), 0, MAX_EVENTS);
        } else if (option == "--stations-min") {
            stations_min = parse_number(option, value(), 1, MAX_STATIONS);
        } else if (option == "--stations-max") {
            stations_max = parse_number(option, value(), 1, MAX_STATIONS);
        } else if (option == "--duration-max") {
            duration_max = parse_number(option, value(), MIN_DURATION_S, MAX_DURATION_S);
        } else if (option == "--awkward") {
            command.options.awkward = true;
        } else if (option == "--small") {
            small = true;
        } else if (option == "--manifest-built-on") {
            command.options.manifest_built_on = std::string(value());
        } else if (option == "--manifest-version") {
            command.options.manifest_version = std::string(value());
        } else {
            throw UsageError("unknown option '" + std::string(option) + "'");
        }
    }
    // Help needs no output folder, so this comes before that check. The loop has already read
    // every argument, so an unknown option beside --help still throws.
    if (command.show_help) return command;
    // The second test catches an empty string given as the value of --output.
    if (!has_output || command.options.output.empty()) throw UsageError("--output DIR is required");

    // --small only changes the defaults: options given explicitly win whatever their order.
    Options& options = command.options;
    // The preset has to come before the explicit values below, which overwrite it.
    if (small) {
        options.events = SMALL_EVENTS;
        options.stations_min = SMALL_STATIONS;
        options.stations_max = SMALL_STATIONS;
        options.duration_max_s = SMALL_DURATION_S;
    }
    if (events) options.events = *events;
    if (duration_max) options.duration_max_s = *duration_max;
    if (stations_min) options.stations_min = *stations_min;
    if (stations_max) options.stations_max = *stations_max;
    // A single bound given alone drags the other along, so "--stations-max 3" means 3 at most.
    if (stations_min && !stations_max && options.stations_max < options.stations_min) {
        options.stations_max = options.stations_min;
    }
    // The mirror case: "--stations-max 3" alone meets the default minimum of 5 and lowers it to 3.
    if (stations_max && !stations_min && options.stations_min > options.stations_max) {
        options.stations_min = options.stations_max;
    }
    // Reached with crossed bounds only when both were given explicitly. A single bound has been
    // reconciled above, and the defaults and the preset are in order by themselves.
    if (options.stations_min > options.stations_max) {
        throw UsageError("--stations-min " + std::to_string(options.stations_min) +
                         " is above --stations-max " + std::to_string(options.stations_max));
    }
    return command;
}

// The defaults and the --small sizes are typed into this text by hand, so a change to the
// constants in options.h must be repeated here.
std::string usage_text() {
    return R"(Usage: fixture_db --output DIR [options]

Writes a complete, realistic strong-motion records database into DIR (created when missing, must be
empty), laid out exactly as the remote database below its root URL. Serve it with
  python3 -m http.server --bind 127.0.0.1 PORT --directory DIR
Everything is deterministic: the same options and seed give the same bytes.

Options:
  --output DIR              folder to fill (required)
  --seed N                  seed of every random choice (default 1)
  --events N                number of ordinary events (default 6)
  --stations-min N          fewest stations per event (default 5)
  --stations-max N          most stations per event (default 25)
  --duration-max S          longest record in seconds; records last 20-90 s below it (default 90)
  --small                   3 events x 5 stations x 10 s, for fast tests (explicit options still win)
  --awkward                 add the awkward cases below
  --manifest-built-on TEXT  "built_on" of 4_Viewer/viewer_version.json (default "09/10/2026 09:52")
  --manifest-version TEXT   "version" of the release manifest (default "1.01")
  --help                    this text

Awkward cases (--awkward), added after the ordinary events, which stay byte for byte the same:
  * awkward-names event: station files "MY STA.TXT" and "MY STA_SA.txt" (a space in the code and an
    upper-case ending; the catalogue row is "MY STA"), the shaking map "Map Soil C.JPG", and clutter in
    the Stations listing: a sub-folder "plots/" (holding a .png and a .txt) and a file "notes.pdf".
  * incomplete event: station NOSA has a record and a catalogue row but no NOSA_SA.txt; station ZERO
    has a catalogue row and zero-byte ZERO.txt and ZERO_SA.txt (ZERO, nearest to the epicentre, holds
    the event's largest values); one zero-byte waveform file; no Estimated_shaking folder.
  * uncatalogued event: a complete folder in 3_Records whose identifier has no catalogue sheet.
  * 2_ShakeMap_Envelopes/Horizontal/Envelope_PGA.png: an envelope name without an ordinate.
The identifiers of the awkward events are printed when they are written.
)";
}

}  // namespace fixture
