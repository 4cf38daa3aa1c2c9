#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"

// A table of rows for scripts: CSV with a header row (RFC 4180 quoting, numbers in shortest round-trip
// form with a dot, UTF-8) or JSON (an array of objects, keys in column order). A missing value is an
// empty CSV cell and a JSON null; so is a number that is not finite.
namespace cli {

using Cell = std::variant<std::monostate, std::string, double, long long, bool>;

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

std::string to_csv(const Table& table);
std::string to_json(const Table& table);
std::string format_table(const Table& table, Format format);

// Writes `text` to `output` whole (a temporary file renamed into place, removed when the run stops
// first), or to standard output without one.
void write_output(const std::string& text, const std::optional<std::filesystem::path>& output);

}  // namespace cli
