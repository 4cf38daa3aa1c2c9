/*
 * Opens a workbook and hands out its sheets, reading each one only when it is first asked for.
 * Opening loads all the bytes and reads the structure, so sheet names are known at once. The first
 * access to a sheet also reads the shared strings and cell formats, which later sheets reuse. This
 * lazy state is guarded by one mutex, and finished sheets are kept for the life of the workbook.
 * FormatError from the readers is turned into viewer::Error with the workbook's name added.
 */
#include "xlsx/workbook.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "common/error.h"
#include "xlsx/format_error.h"
#include "xlsx/package.h"
#include "xlsx/shared_parts.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/zip_archive.h"

namespace xlsx {

// Lives on the heap behind a pointer, so moving a Workbook moves neither the bytes that the
// archive reads nor the mutex.
struct Workbook::State {
    std::string display_name;
    // The archive reads from these bytes, so they stay here, in place, for the workbook's life.
    std::string bytes;
    // Members are initialised in the order of declaration, so the archive has to stay below bytes.
    detail::ZipArchive archive;
    detail::WorkbookStructure structure;
    std::vector<std::string> sheet_names;

    // Read on the first access to any sheet, then kept.
    std::mutex mutex;
    bool shared_parts_read = false;
    std::vector<std::string> shared_strings;
    std::vector<detail::DateFormat> cell_formats;
    // One slot per sheet, null until that sheet has been read. The pointers keep returned
    // references valid while other slots are filled.
    std::vector<std::unique_ptr<Sheet>> sheets;

    State(std::string name, std::string content)
        : display_name(std::move(name)),
          bytes(std::move(content)),
          archive(detail::ZipArchive::open_memory(bytes)) {}

    [[noreturn]] void fail(const std::string& detail) const {
        throw viewer::Error("cannot read workbook '" + display_name + "': " + detail);
    }

    // The caller must hold the mutex. The flag is set last, so if a part is damaged the next
    // access tries again. An absent part just leaves its table empty.
    void read_shared_parts() {
        if (shared_parts_read) return;
        if (!structure.shared_strings_part.empty())
            if (auto xml = archive.read(structure.shared_strings_part))
                shared_strings = detail::read_shared_strings(*xml, structure.shared_strings_part);
        if (!structure.styles_part.empty())
            if (auto xml = archive.read(structure.styles_part))
                cell_formats = detail::read_cell_date_formats(*xml, structure.styles_part);
        shared_parts_read = true;
    }

    const Sheet& sheet_at(std::size_t index) {
        // The lock is held for the whole read, so two threads asking for the same sheet parse it
        // once and the second gets the stored result.
        std::lock_guard lock(mutex);
        if (sheets[index]) return *sheets[index];
        const detail::SheetPart& part = structure.sheets[index];
        // The sheet is built outside its slot and stored only when complete, so a failed read
        // leaves the slot null and a later call starts afresh.
        auto sheet = std::make_unique<Sheet>();
        sheet->name_ = part.name;
        try {
            read_shared_parts();
            std::optional<std::string> xml = archive.read(part.part);
            if (!xml) throw detail::FormatError("the part '" + part.part + "' is missing");
            const detail::SheetContext context{shared_strings, cell_formats, structure.date_system};
            sheet->rows_ = detail::read_sheet_rows(*xml, part.part, context);
        } catch (const detail::FormatError& error) {
            fail("sheet '" + part.name + "': " + error.what());
        }
        sheets[index] = std::move(sheet);
        return *sheets[index];
    }
};

Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The special members are defined here because destroying the pointer needs the complete State. A
// moved-from Workbook holds no state and can only be assigned to or destroyed.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code error;
    // With the error code passed in, a failing status call does not throw; it ends in one of the
    // two messages below.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw viewer::Error("cannot open workbook '" + name + "': no such file");
    if (!std::filesystem::is_regular_file(status))
        throw viewer::Error("cannot open workbook '" + name + "': it is not a file");

    // The whole file is read at once and the file closed again, so that the workbook can be replaced
    // on disk while this copy is still being read.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // Copying an empty file sets the fail bit of content, not of file, so an empty file passes the
    // check below and goes on to open_bytes.
    if (file) content << file.rdbuf();
    if (!file || file.bad())
        throw viewer::Error("cannot open workbook '" + name + "': " + std::strerror(errno));
    return open_bytes(std::move(content).str(), name);
}

Workbook Workbook::open_bytes(std::string bytes, std::string display_name) {
    std::unique_ptr<State> state;
    try {
        // The name is copied and not moved, because the handler below still needs it if opening
        // fails.
        state = std::make_unique<State>(display_name, std::move(bytes));
        state->structure = detail::read_workbook_structure(state->archive);
    } catch (const detail::FormatError& error) {
        throw viewer::Error("cannot read workbook '" + display_name + "': " + error.what());
    }
    for (const detail::SheetPart& sheet : state->structure.sheets) state->sheet_names.push_back(sheet.name);
    // structure.sheets, sheet_names and sheets now have the same length and order, so one index
    // serves all three.
    state->sheets.resize(state->sheet_names.size());
    return Workbook(std::move(state));
}

const std::vector<std::string>& Workbook::sheet_names() const { return state_->sheet_names; }

bool Workbook::has_sheet(std::string_view name) const {
    for (const std::string& sheet : state_->sheet_names)
        if (sheet == name) return true;
    return false;
}

const Sheet& Workbook::sheet(std::string_view name) const {
    // Names are compared exactly, including case, and the first match wins.
    for (std::size_t i = 0; i < state_->sheet_names.size(); ++i)
        if (state_->sheet_names[i] == name) return state_->sheet_at(i);
    throw viewer::Error("workbook '" + state_->display_name + "' has no sheet '" + std::string(name) + "'");
}

const Sheet& Workbook::sheet_at(std::size_t index) const {
    // Indexes count from 0 but the message counts from 1: index 3 in a workbook of three sheets is
    // reported as sheet number 4.
    if (index >= state_->sheet_names.size())
        throw viewer::Error("workbook '" + state_->display_name + "' has no sheet number " +
                            std::to_string(index + 1) + " (it has " +
                            std::to_string(state_->sheet_names.size()) + ")");
    return state_->sheet_at(index);
}

}  // namespace xlsx
