#include "xlsx/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "xlsx/format_error.h"

namespace xlsx::detail {
namespace {

// A workbook part is XML of a few megabytes at most; the cap keeps a damaged or hostile archive
// whose entry inflates without end from exhausting memory.
constexpr std::size_t MAX_PART_BYTES = std::size_t{512} << 20;
constexpr std::size_t FIRST_READ_BYTES = std::size_t{64} << 10;

struct ZipErrorOwner {
    zip_error_t error;
    ZipErrorOwner() { zip_error_init(&error); }
    ZipErrorOwner(const ZipErrorOwner&) = delete;
    ZipErrorOwner& operator=(const ZipErrorOwner&) = delete;
    ~ZipErrorOwner() { zip_error_fini(&error); }
};

struct FileCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

std::string open_failure(ZipErrorOwner& owner) {
    switch (zip_error_code_zip(&owner.error)) {
        case ZIP_ER_NOZIP:
            return "it is not a ZIP archive, so not an XLSX workbook (the file may be truncated or of "
                   "another kind)";
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
            return std::string("its ZIP archive is damaged (") + zip_error_strerror(&owner.error) + ")";
        default:
            return std::string("its ZIP archive cannot be opened (") + zip_error_strerror(&owner.error) + ")";
    }
}

}  // namespace

ZipArchive ZipArchive::open_memory(std::string_view bytes) {
    if (bytes.empty()) throw FormatError("the file is empty");
    ZipErrorOwner owner;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &owner.error);
    if (source == nullptr) throw FormatError(open_failure(owner));
    zip_t* handle = zip_open_from_source(source, ZIP_RDONLY, &owner.error);
    if (handle == nullptr) {
        zip_source_free(source);
        throw FormatError(open_failure(owner));
    }
    return ZipArchive(handle);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) zip_discard(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (handle_ != nullptr) zip_discard(handle_);
}

bool ZipArchive::contains(const std::string& name) const {
    return zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::optional<std::string> ZipArchive::read(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;

    zip_stat_t stat;
    zip_stat_init(&stat);
    std::size_t expected = FIRST_READ_BYTES;
    if (zip_stat_index(handle_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > MAX_PART_BYTES)
            throw FormatError("the part '" + name + "' is too large (" + std::to_string(stat.size) +
                              " bytes)");
        expected = static_cast<std::size_t>(stat.size);
    }

    ZipFile file(zip_fopen_index(handle_, static_cast<zip_uint64_t>(index), 0));
    if (!file) throw FormatError("the part '" + name + "' cannot be read (" + zip_strerror(handle_) + ")");

    // One byte beyond the announced size, so that a short read of a lying entry still reaches the
    // end of the data, where libzip checks the CRC.
    std::string content(expected + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (content.size() > MAX_PART_BYTES)
                throw FormatError("the part '" + name + "' is too large (more than " +
                                  std::to_string(MAX_PART_BYTES) + " bytes)");
            content.resize(std::min(content.size() * 2, MAX_PART_BYTES + 1));
        }
        const zip_int64_t got = zip_fread(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0)
            throw FormatError("the part '" + name + "' is damaged (" + zip_file_strerror(file.get()) + ")");
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace xlsx::detail
