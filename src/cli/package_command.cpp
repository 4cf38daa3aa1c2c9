#include <algorithm>
#include <system_error>

#include "cli/commands.h"
#include "cli/event_listing.h"
#include "cli/interrupt.h"
#include "common/error.h"
#include "event_package/package_entries.h"
#include "event_package/package_source.h"
#include "event_package/zip_writer.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// An event the cache does not hold can only come from the database: whether it can be reached, and
// whether it has the event, is asked first, so that each failure is told as what it is.
void check_database_has(const std::string& name, const fs::path& cache_root) {
    const std::vector<std::string> online = remote_events(cache_root);
    if (std::find(online.begin(), online.end(), name) == online.end())
        throw UsageError("unknown event '" + name + "': neither the database nor the disk cache has it");
    if (!describe_events({name}, cache_root).front().in_catalogue)
        throw viewer::Error("The online catalogue does not yet contain " + name + ".");
}

}  // namespace

int run_package(const Arguments& arguments, const Context& context) {
    const std::vector<std::string> named = event_arguments(arguments);
    if (named.size() != 1) throw UsageError("name one event");
    const std::string& name = named.front();
    const fs::path output = output_option(arguments).value_or(fs::path(name + ".zip"));

    std::error_code error;
    const bool cached =
        fs::is_directory(data_service::cached_event_paths(name, context.cache_root).folder, error);
    if (!cached) check_database_has(name, context.cache_root);
    // The page's package: the complete download brings the cache copy up to date, or the copy as it
    // stands is used when the database cannot be asked; an incomplete copy is never packaged.
    const data_service::EventPaths paths = event_package::package_source(name, context.cache_root);
    if (!fs::is_directory(paths.folder, error))
        throw viewer::Error("cannot reach the records database (the download of " + name +
                            " stopped before the database answered)");
    stop_if_interrupted();
    event_package::write_zip_of_files(event_package::package_entries(name, paths.folder, paths.workbook),
                                      fs::absolute(output));
    return 0;
}

}  // namespace cli
