/*
 * Renders a Table as CSV or JSON text and delivers it to a file or to standard output. Both
 * renderers walk the rows in order and pass each cell through std::visit with their own visitor,
 * which picks the text or JSON form from the type the cell holds. File output goes through
 * AtomicFileWriter, so it appears under its final name only once complete.
 */
#include "cli/table.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/csv.h"
#include "common/error.h"

namespace cli {
namespace {

struct CsvText {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const { return viewer::csv_field(text); }
    std::string operator()(double value) const { return viewer::csv_number(value); }
    std::string operator()(long long value) const { return std::to_string(value); }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
};

struct JsonValue {
    nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
    nlohmann::ordered_json operator()(const std::string& text) const { return text; }
    // JSON has no notation for NaN or infinity, so both become null like a missing value.
    nlohmann::ordered_json operator()(double value) const {
        return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    }
    nlohmann::ordered_json operator()(long long value) const { return value; }
    nlohmann::ordered_json operator()(bool value) const { return value; }
};

}  // namespace

// A table without rows still gives its header line. Cells are written as the row holds them, with
// no padding to the column count.
std::string to_csv(const Table& table) {
    std::string out;
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
        if (k) out += ',';
        out += viewer::csv_field(table.columns[k]);
    }
    out += '\n';
    for (const auto& row : table.rows) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k) out += ',';
            out += std::visit(CsvText{}, row[k]);
        }
        out += '\n';
    }
    return out;
}

// The ordered JSON type keeps keys as inserted, hence in column order. Pairing stops at the
// shorter of row and header: two cells under three columns give an object with two keys.
std::string to_json(const Table& table) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : table.rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (std::size_t k = 0; k < row.size() && k < table.columns.size(); ++k)
            object[table.columns[k]] = std::visit(JsonValue{}, row[k]);
        rows.push_back(std::move(object));
    }
    return rows.dump(1) + "\n";
}

std::string format_table(const Table& table, Format format) {
    return format == Format::Json ? to_json(table) : to_csv(table);
}

void write_output(const std::string& text, const std::optional<std::filesystem::path>& output) {
    if (!output) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) throw viewer::Error("cannot write to standard output");
        return;
    }
    // A bare name such as out.csv becomes a full path first. If write or commit throws, the
    // writer's destructor leaves no temporary file behind.
    viewer::AtomicFileWriter file(std::filesystem::absolute(*output), ".part");
    file.write(text);
    file.commit();
}

}  // namespace cli
