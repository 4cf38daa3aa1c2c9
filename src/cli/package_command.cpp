#include <system_error>

#include "app/downloads/event_package.h"
#include "app/downloads/package_source.h"
#include "app/downloads/zip_writer.h"
#include "cli/commands.h"
#include "cli/interrupt.h"

namespace cli {

namespace fs = std::filesystem;

int run_package(const Arguments& arguments, const Context& context) {
    const std::vector<std::string> named = event_arguments(arguments);
    if (named.size() != 1) throw UsageError("name one event");
    const std::string& name = named.front();
    const fs::path output = output_option(arguments).value_or(fs::path(name + ".zip"));

    // The page's package: the complete download brings the cache copy up to date, or the copy as it
    // stands is used when the database cannot be asked; an incomplete copy is never packaged.
    const data_service::EventPaths paths = app::package_source(name, context.cache_root);
    std::error_code error;
    if (!fs::is_directory(paths.folder, error))
        throw UsageError("unknown event '" + name + "': neither the database nor the disk cache has it");
    stop_if_interrupted();
    app::write_zip_of_files(app::event_package_entries(name, paths.folder, paths.workbook), fs::absolute(output));
    return 0;
}

}  // namespace cli
