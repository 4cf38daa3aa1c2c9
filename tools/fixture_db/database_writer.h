#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database_plan.h"
#include "options.h"

namespace fixture {

struct WrittenDatabase {
    DatabasePlan plan;
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

// Fills options.output with the whole records tree. The folder must be new or empty; throws
// viewer::Error on any failure.
WrittenDatabase write_database(const Options& options);

}  // namespace fixture
