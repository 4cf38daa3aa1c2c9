#include "support/fixture_database.h"

#include <stdexcept>

#include "support/child_process.h"

namespace test_support {

void generate_fixture_database(const std::filesystem::path& root, const std::vector<std::string>& options) {
    std::vector<std::string> argv{(runtime_dir() / "fixture_db").string(), "--output", root.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess generator(argv);
    const int status = generator.wait(std::chrono::minutes(5));
    if (status != 0) {
        throw std::runtime_error("fixture_db failed (" + std::to_string(status) +
                                 "): " + generator.standard_error());
    }
}

}  // namespace test_support
