#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/epicentre_box.h"

namespace cli {

struct Context {
    std::filesystem::path cache_root;  // the viewer's disk cache, chosen by the viewer's own rules
};

struct Command {
    const char* name;
    const char* summary;  // one line for the program's help
    const char* usage;    // "orvala-viewer-cli <name> ..." without the program name
    const char* help;     // the options, one per line
    std::vector<OptionSpec> options;
    int (*run)(const Arguments& arguments, const Context& context);
};

const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

int run_events(const Arguments& arguments, const Context& context);
int run_fetch(const Arguments& arguments, const Context& context);
int run_parameters(const Arguments& arguments, const Context& context);
int run_spectra(const Arguments& arguments, const Context& context);
int run_package(const Arguments& arguments, const Context& context);
int run_site_response(const Arguments& arguments, const Context& context);
int run_residuals(const Arguments& arguments, const Context& context);

// Selections shared by the commands.
struct EventFilter {
    std::optional<double> min_magnitude;
    std::optional<double> max_magnitude;
    std::optional<std::string> since;  // YYYY-MM-DD, included
    std::optional<std::string> until;  // YYYY-MM-DD, included
    std::optional<EpicentreBox> area;  // the epicentre's box
};
EventFilter event_filter(const Arguments& arguments);
// The positional arguments, each an event identifier (else a usage error), duplicates dropped.
std::vector<std::string> event_arguments(const Arguments& arguments);
std::optional<std::filesystem::path> output_option(const Arguments& arguments);

}  // namespace cli
