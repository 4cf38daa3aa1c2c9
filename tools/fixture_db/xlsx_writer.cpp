/*
 * Wraps libxlsxwriter's C interface so that its status codes become viewer::Error and its workbook
 * has a single owner. XlsxWriter creates the workbook and two shared formats, then hands out
 * XlsxSheet objects that borrow raw pointers into it. Cells are filled through those sheets, and
 * close() writes the file and frees the workbook, after which no sheet obtained from it may be
 * used. The destructor frees a workbook that was never closed.
 */
#include "xlsx_writer.h"

#include <xlsxwriter.h>

#include <utility>

#include "common/error.h"
#include "database_plan.h"

namespace fixture {

namespace {

// Without a number format a date cell would show its bare serial number.
constexpr const char* DATE_TIME_FORMAT = "yyyy-mm-dd hh:mm:ss";

}  // namespace

// Takes an int so that the header can do without the library's lxw_error type; the cast back is
// needed to look up the message.
void XlsxSheet::check(int status, const char* what) const {
    if (status != LXW_NO_ERROR) {
        throw viewer::Error(std::string("cannot write ") + what + " in sheet '" + name_ +
                            "': " + lxw_strerror(static_cast<lxw_error>(status)));
    }
}

void XlsxSheet::text(int row, int column, std::string_view value) {
    // The library expects a null-terminated string, which a string_view does not guarantee.
    const std::string copy(value);
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 copy.c_str(), nullptr),
          "a text cell");
}

void XlsxSheet::bold_text(int row, int column, std::string_view value) {
    const std::string copy(value);
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 copy.c_str(), bold_format_),
          "a text cell");
}

void XlsxSheet::number(int row, int column, double value) {
    check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value,
                                 nullptr),
          "a number cell");
}

void XlsxSheet::date_time(int row, int column, const OriginTime& time) {
    lxw_datetime value{time.year, time.month,  time.day,
                       time.hour, time.minute, static_cast<double>(time.second)};
    check(worksheet_write_datetime(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                   &value, date_format_),
          "a date cell");
}

// Both ends are included: first 0 and last 2 set three columns.
void XlsxSheet::column_width(int first, int last, double width) {
    check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(first), static_cast<lxw_col_t>(last), width,
                               nullptr),
          "column widths");
}

XlsxWriter::XlsxWriter(const std::filesystem::path& path, std::time_t created) : path_(path.string()) {
    workbook_ = workbook_new(path_.c_str());
    if (workbook_ == nullptr) throw viewer::Error("cannot start the workbook '" + path_ + "'");
    // Zero-initialised so that the properties not set here are null and left out.
    lxw_doc_properties properties{};
    properties.created = created;
    if (workbook_set_properties(workbook_, &properties) != LXW_NO_ERROR) {
        // The destructor does not run when a constructor throws, so the workbook must be freed
        // here.
        lxw_workbook_free(workbook_);
        workbook_ = nullptr;
        throw viewer::Error("cannot set the properties of the workbook '" + path_ + "'");
    }
    // Formats belong to the workbook and are freed with it, so they are never released separately.
    date_format_ = workbook_add_format(workbook_);
    format_set_num_format(date_format_, DATE_TIME_FORMAT);
    bold_format_ = workbook_add_format(workbook_);
    format_set_bold(bold_format_);
}

// The source is left with a null workbook, so only one of the two writers frees it. Sheets already
// handed out stay usable, since they point to the library's objects and not to the writer.
XlsxWriter::XlsxWriter(XlsxWriter&& other) noexcept
    : workbook_(std::exchange(other.workbook_, nullptr)),
      date_format_(std::exchange(other.date_format_, nullptr)),
      bold_format_(std::exchange(other.bold_format_, nullptr)),
      path_(std::move(other.path_)) {}

XlsxWriter& XlsxWriter::operator=(XlsxWriter&& other) noexcept {
    if (this != &other) {
        // The workbook held so far is discarded unwritten, and its sheets become invalid.
        if (workbook_ != nullptr) lxw_workbook_free(workbook_);
        workbook_ = std::exchange(other.workbook_, nullptr);
        date_format_ = std::exchange(other.date_format_, nullptr);
        bold_format_ = std::exchange(other.bold_format_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

XlsxWriter::~XlsxWriter() {
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

// The library returns null for a name it rejects, such as a duplicate or one longer than 31
// characters.
XlsxSheet XlsxWriter::add_sheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
    if (sheet == nullptr)
        throw viewer::Error("cannot add the sheet '" + name + "' to the workbook '" + path_ + "'");
    return XlsxSheet(sheet, date_format_, bold_format_, name);
}

// The member is set to null before the outcome is known, so even after a failure the destructor
// does not free the workbook again and a second call throws instead of retrying.
void XlsxWriter::close() {
    if (workbook_ == nullptr) throw viewer::Error("the workbook '" + path_ + "' was already written");
    // workbook_close frees the workbook whatever its outcome.
    const lxw_error status = workbook_close(std::exchange(workbook_, nullptr));
    if (status != LXW_NO_ERROR) {
        throw viewer::Error("cannot write the workbook '" + path_ + "': " + lxw_strerror(status));
    }
}

}  // namespace fixture
