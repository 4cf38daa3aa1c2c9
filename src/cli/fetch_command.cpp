#include <algorithm>
#include <cstdio>
#include <set>

#include "cli/event_listing.h"
#include "cli/fetch_progress.h"
#include "cli/interrupt.h"
#include "cli/listed_event_files.h"
#include "cli/terminal.h"
#include "data_service/disk_cache.h"
#include "data_service/event_download.h"

namespace cli {
namespace {

constexpr const char* NOT_IN_CATALOGUE = "not in the catalogue yet";

struct Failure {
    std::string event;
    std::string message;
};

}  // namespace

int run_fetch(const Arguments& arguments, const Context& context) {
    const bool all = arguments.flag("all");
    const std::vector<std::string> named = event_arguments(arguments);
    if (all == !named.empty()) throw UsageError("name the events to fetch, or give --all");
    const EventFilter filter = event_filter(arguments);

    const std::vector<std::string> online = remote_events(context.cache_root);
    const std::set<std::string> listed(online.begin(), online.end());
    for (const std::string& name : named) {
        if (!listed.contains(name))
            throw UsageError("unknown event '" + name + "': the records database does not list it");
    }
    std::vector<EventEntry> wanted;
    for (EventEntry& entry : describe_events(all ? online : named, context.cache_root)) {
        if (passes(entry, filter)) wanted.push_back(std::move(entry));
    }

    const bool terminal = standard_error_is_terminal();
    FetchProgress progress(wanted.size(), terminal, terminal ? standard_error_columns() : std::nullopt);
    std::vector<Failure> failures;
    std::size_t fetched = 0;
    std::size_t skipped = 0;
    std::size_t not_in_catalogue = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        stop_if_interrupted();
        const std::string& name = wanted[i].name;
        if (wanted[i].complete) {
            progress.skipped(name, "already complete");
            ++skipped;
            continue;
        }
        // The database lists events a little before its catalogue has them: the next run fetches such an
        // event. Named on the command line, it fails with the download's own message.
        if (all && !wanted[i].in_catalogue) {
            progress.skipped(name, NOT_IN_CATALOGUE);
            ++not_in_catalogue;
            continue;
        }
        const std::filesystem::path folder =
            data_service::cached_event_paths(name, context.cache_root).folder;
        // Only a bar needs to know the files ahead: a log gets one line per event.
        progress.start_event(
            i, name, folder,
            terminal ? listed_event_files(name, folder) : std::vector<std::filesystem::path>{});
        try {
            // A stop request ends the download at its next report: the batch in flight is cancelled and
            // its temporary files removed, and no record of a finished download is written.
            data_service::prepare_remote_event(name, context.cache_root, [&](int, const std::string&) {
                stop_if_interrupted();
                progress.update();
            });
            progress.finished();
            ++fetched;
        } catch (const Interrupted&) {
            progress.failed("interrupted");
            throw;
        } catch (const std::exception& error) {
            progress.failed(error.what());
            failures.push_back({name, error.what()});
        }
    }

    std::string summary = std::to_string(fetched) + " fetched, " + std::to_string(skipped) +
                          " already complete, " + std::to_string(failures.size()) + " failed";
    if (not_in_catalogue > 0)
        summary += ", " + std::to_string(not_in_catalogue) + " " + NOT_IN_CATALOGUE + " (skipped)";
    summary += "\n";
    for (const Failure& failure : failures) summary += "  " + failure.event + ": " + failure.message + "\n";
    std::fputs(summary.c_str(), stderr);
    return failures.empty() ? 0 : 1;
}

}  // namespace cli
