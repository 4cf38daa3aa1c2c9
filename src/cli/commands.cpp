/*
 * Holds the table of sub-commands and turns parsed arguments into the selections that commands
 * share. A table entry ties a name and its help texts to the options the parser accepts and to the
 * function that runs the command. find_command looks an entry up, its option list is what
 * parse_arguments needs, and the helpers below then read the resulting Arguments. Those helpers
 * look options up by the same names as the table, so a renamed option must change in both places.
 * Mistakes the helpers find are thrown as UsageError.
 */
#include "cli/commands.h"

#include <algorithm>

#include "common/event_id.h"

namespace cli {

// The initialisers follow the field order of Command: name, summary, usage, help, options, run.
// Usage and help are plain text that nothing here compares with the option list, so a new option
// has to be added to the texts and to the list. An option missing from the list is refused by
// parse_arguments as unknown, even if the help describes it. Takes::Repeated, as for the station
// of site-response, puts the values where all_values finds them; value() would return nothing for
// such an option.
const std::vector<Command>& commands() {
    // Built once, on the first call, and kept until the program ends, so the references and
    // pointers handed out stay valid.
    static const std::vector<Command> list = {
        {"events",
         "list the catalogue's events, newest first",
         "events [--offline] [--min-magnitude M] [--max-magnitude M] [--since YYYY-MM-DD] [--until "
         "YYYY-MM-DD] "
         "[--bbox LAT_MIN,LAT_MAX,LON_MIN,LON_MAX] [--json]",
         "  --offline          list the events of the disk cache without asking the database\n"
         "  --min-magnitude M  only events of duration magnitude M or more\n"
         "  --max-magnitude M  only events of duration magnitude M or less\n"
         "  --since DATE       only events of DATE (YYYY-MM-DD, UTC) or later\n"
         "  --until DATE       only events of DATE (YYYY-MM-DD, UTC) or earlier\n"
         "  --bbox BOX         only events whose epicentre lies in BOX, LAT_MIN,LAT_MAX,LON_MIN,LON_MAX in\n"
         "                     decimal degrees (edges included)\n"
         "  --json             a JSON array instead of the table\n"
         "Events the catalogue does not hold yet have no magnitude and no epicentre: a magnitude or area\n"
         "option leaves them out.\n",
         {{"offline", Takes::Flag},
          {"min-magnitude", Takes::Value},
          {"max-magnitude", Takes::Value},
          {"since", Takes::Value},
          {"until", Takes::Value},
          {"bbox", Takes::Value},
          {"json", Takes::Flag}},
         run_events},
        {"fetch",
         "download events into the disk cache, as the viewer does",
         "fetch (EVENT... | --all) [--min-magnitude M] [--since YYYY-MM-DD]",
         "  --all              every event of the database (after the filters)\n"
         "  --min-magnitude M  only events of duration magnitude M or more\n"
         "  --since DATE       only events of DATE (YYYY-MM-DD, UTC) or later\n"
         "Events whose download already finished are skipped. Exit status 1 when any event failed.\n",
         {{"all", Takes::Flag}, {"min-magnitude", Takes::Value}, {"since", Takes::Value}},
         run_fetch},
        {"parameters",
         "ground-motion parameters of cached events, one row per station and component",
         "parameters (EVENT... | --all-cached) [--format csv|json] [--output FILE] [--processing P]",
         "  --all-cached       every event of the disk cache\n"
         "  --format F         csv (default) or json\n"
         "  --output FILE      write FILE (whole, or not at all) instead of standard output\n"
         "  --processing P     as-published (default: the stored records) or band-pass:LOW,HIGH,ORDER "
         "(corners\n"
         "                     in Hz, order 2 or 4), the page's processing choice\n"
         "Rows hold the station's RotD50 and RotD100 of PGA, PGV and PGD beside each component's "
         "parameters,\n"
         "and last the processing they were computed under (the column \"processing\", in the option's "
         "form).\n"
         "Stations whose sampling cannot hold the band-pass are named and left out; the exit status is then "
         "1.\n",
         {{"all-cached", Takes::Flag},
          {"format", Takes::Value},
          {"output", Takes::Value},
          {"processing", Takes::Value}},
         run_parameters},
        {"spectra",
         "elastic acceleration spectra of a cached event's stations, as the page's CSV export",
         "spectra EVENT [--station CODE] [--damping 2|5|10|20|file] [--measure M] [--processing P] "
         "[--format csv|json] [--output FILE]",
         "  --station CODE     only this station (default: every station)\n"
         "  --damping D        file (default: the spectrum file, 5 %) or 2, 5, 10, 20 % computed from the "
         "record\n"
         "  --measure M        as-recorded (default), rotd50, rotd100 or rotd50-rotd100: the horizontal\n"
         "                     components' RotD50, RotD100 (with its angle) and RotD00 spectra beside them\n"
         "  --processing P     as-published (default) or band-pass:LOW,HIGH,ORDER, as for parameters; the\n"
         "                     spectra of a band-passed record are computed (5 % unless --damping says)\n"
         "  --format F         csv (default) or json\n"
         "  --output FILE      write FILE (whole, or not at all) instead of standard output\n"
         "Stations whose sampling cannot hold the band-pass are named and left out; the exit status is then "
         "1.\n",
         {{"station", Takes::Value},
          {"damping", Takes::Value},
          {"measure", Takes::Value},
          {"processing", Takes::Value},
          {"format", Takes::Value},
          {"output", Takes::Value}},
         run_spectra},
        {"residuals",
         "residuals of every whole cached event against the volcanic model, split into event and station "
         "terms",
         "residuals [--measure M] [--site A|B|CD] [--format csv|json] [--output FILE]",
         "  --measure M        pga (default), pgv or sa-T with T one of the model's periods (sa-0.3, sa-1, "
         "...)\n"
         "  --site S           the site class of every station: A (default, rock), B or CD\n"
         "  --format F         csv (default) or json\n"
         "  --output FILE      write FILE (whole, or not at all) instead of standard output\n"
         "One row per record: event, station, magnitude, hypocentral distance, observed, median,\n"
         "R = log10(observed / median), the event term dB, the station term dS2S and dWS; then the fit\n"
         "(c, tau, phi_s2s, phi_0; log10 units), in CSV after a blank line. Needs 5 events recorded by at\n"
         "least 3 stations; otherwise the exit status is 1 with a message.\n",
         {{"measure", Takes::Value},
          {"site", Takes::Value},
          {"format", Takes::Value},
          {"output", Takes::Value}},
         run_residuals},
        {"package",
         "the event's ZIP package, as the page's download",
         "package EVENT [--output FILE]",
         "  --output FILE      where to write the package (default: EVENT.zip here)\n",
         {{"output", Takes::Value}},
         run_package},
        {"site-response",
         "site response of stations: earthquake H/V across the whole cached events",
         "site-response [--station CODE]... [--format csv|json] [--output FILE] [--curves]",
         "  --station CODE     only this station; may be given several times (default: every station)\n"
         "  --format F         csv (default) or json\n"
         "  --output FILE      write FILE (whole, or not at all) instead of standard output\n"
         "  --curves           the mean H/V curve and its ±1 sigma band too\n"
         "Per station: the median f0 (Hz) and sigma of ln f0 over the events, the frequency (Hz) and value\n"
         "of the mean curve's peak, and the number of events. A station of fewer than 3 events has no\n"
         "estimate: its values are empty and standard error says so.\n",
         {{"station", Takes::Repeated},
          {"format", Takes::Value},
          {"output", Takes::Value},
          {"curves", Takes::Flag}},
         run_site_response},
    };
    return list;
}

// The match is exact and case-sensitive. The result points into the static table, so the caller
// must not free it, and it is null when no command has the name.
const Command* find_command(const std::string& name) {
    for (const Command& command : commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Fields whose options were not given stay empty and set no limit. The function serves commands
// with different option lists: fetch does not accept "until", "max-magnitude" or "bbox", so for it
// those lookups find nothing and the fields stay empty. The ranges are compared after all options
// are read, so a malformed value is reported before a reversed range.
EventFilter event_filter(const Arguments& arguments) {
    EventFilter filter;
    if (const auto text = arguments.value("min-magnitude"))
        filter.min_magnitude = real_option("min-magnitude", *text);
    if (const auto text = arguments.value("max-magnitude"))
        filter.max_magnitude = real_option("max-magnitude", *text);
    if (const auto text = arguments.value("since")) filter.since = date_option("since", *text);
    if (const auto text = arguments.value("until")) filter.until = date_option("until", *text);
    if (const auto text = arguments.value("bbox")) filter.area = epicentre_box_option("bbox", *text);
    // Comparing the texts compares the dates, because date_option lets through just the
    // zero-padded YYYY-MM-DD form. "2024-05-02" to "2024-05-01" is refused at the last character,
    // while equal dates pass and select a single day.
    if (filter.since && filter.until && *filter.since > *filter.until)
        throw UsageError("--since " + *filter.since + " comes after --until " + *filter.until);
    // Equal limits pass and select exactly that magnitude. real_option refuses "nan", for which
    // this comparison would be false and let the pair through.
    if (filter.min_magnitude && filter.max_magnitude && *filter.min_magnitude > *filter.max_magnitude)
        throw UsageError("--min-magnitude is above --max-magnitude");
    return filter;
}

// Keeps the order in which the events were first named. Without positionals the result is empty
// and nothing is thrown, so a command that needs an event has to test for that itself.
std::vector<std::string> event_arguments(const Arguments& arguments) {
    std::vector<std::string> events;
    for (const std::string& word : arguments.positionals) {
        if (!viewer::is_event_identifier(word))
            throw UsageError("'" + word + "' is not an event identifier (YYYY-MM-DD_hh-mm-ss_UTC)");
        // The search is linear over the events kept so far: the words A, B, A give A, B. Without
        // it a repeated event would appear twice in the result.
        if (std::find(events.begin(), events.end(), word) == events.end()) events.push_back(word);
    }
    return events;
}

// Nothing is opened or created here; nullopt leaves the destination to the command.
std::optional<std::filesystem::path> output_option(const Arguments& arguments) {
    const auto text = arguments.value("output");
    if (!text) return std::nullopt;
    // Reached by "--output=" or an empty quoted word, which the parser stores as an empty value.
    // Refusing it here keeps an empty path from being returned as if a file had been named.
    if (text->empty()) throw UsageError("--output needs a file name");
    return std::filesystem::path(*text);
}

}  // namespace cli
