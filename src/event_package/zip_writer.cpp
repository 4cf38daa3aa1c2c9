/*
 * Writes a list of files into one deflated zip archive: libzip produces the format and an
 * AtomicFileWriter receives the bytes. write_zip_of_files opens an archive over a callback source
 * and add_file registers each entry; contents are read and compressed when the archive is closed.
 * During that close libzip drives archive_target_callback to write, seek and commit. Exceptions
 * must not pass through libzip's C code, so the callback keeps the message in ArchiveTarget and
 * returns an error, which is thrown again once the close has failed.
 */
#include "event_package/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/system_message.h"
#include "event_package/zip_file_source.h"

namespace event_package {

namespace {

namespace fs = std::filesystem;

// zlib's own default level: within a few per cent of the best level's size at a fraction of its time.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;
// An archive without entries is its end-of-central-directory record alone.
constexpr std::array<char, 22> EMPTY_ARCHIVE = {'P', 'K', 5, 6};

// The archive file behind libzip's write source: libzip writes, seeks back to patch each entry's local
// header, and commits; the bytes go to an AtomicFileWriter.
struct ArchiveTarget {
    explicit ArchiveTarget(const fs::path& destination) : file(destination) { zip_error_init(&error); }
    // libzip holds this object's address for as long as the archive is open, so it must not be
    // copied or moved.
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;
    ~ArchiveTarget() { zip_error_fini(&error); }

    viewer::AtomicFileWriter file;
    std::uint64_t end = 0;
    // Holds the code that libzip fetches with ZIP_SOURCE_ERROR after a command has returned -1.
    zip_error_t error;
    std::optional<std::string> failure;  // the message of a write that threw
};

zip_int64_t fail_with(ArchiveTarget& target, int code) {
    zip_error_set(&target.error, code, 0);
    return -1;
}

zip_int64_t seek_target(ArchiveTarget& target, void* data, zip_uint64_t length) {
    // The macro gives null and sets ZIP_ER_INVAL when `length` is too short for the argument
    // struct.
    const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &target.error);
    if (args == nullptr) return -1;
    std::int64_t base = 0;
    switch (args->whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(target.file.position());
            break;
        case SEEK_END:
            base = static_cast<std::int64_t>(target.end);
            break;
        default:
            return fail_with(target, ZIP_ER_INVAL);
    }
    const std::int64_t offset = base + args->offset;
    // Checked while still signed, since a negative offset would turn into a huge position in the
    // cast below. From position 100, SEEK_CUR with -30 gives 70; with -130 it gives -30 and is
    // refused.
    if (offset < 0) return fail_with(target, ZIP_ER_INVAL);
    target.file.seek(static_cast<std::uint64_t>(offset));
    return 0;
}

zip_int64_t archive_target_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& target = *static_cast<ArchiveTarget*>(user);
    try {
        switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_STAT: {
                // The archive starts empty; libzip reads nothing from it when truncating.
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target.error);
                if (stat == nullptr) return -1;
                zip_stat_init(stat);
                stat->size = 0;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&target.error, data, length);
            // None of these needs work: the writer exists since the target was constructed, and
            // the target belongs to write_zip_of_files, so ZIP_SOURCE_FREE must not delete it.
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_BEGIN_WRITE:
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_WRITE:
                target.file.write({static_cast<const char*>(data), static_cast<std::size_t>(length)});
                // A write after seeking back must not shrink the end: with 1000 bytes written, 30
                // bytes rewritten at 0 leave the position at 30 and `end` at 1000.
                target.end = std::max(target.end, target.file.position());
                return static_cast<zip_int64_t>(length);
            case ZIP_SOURCE_SEEK_WRITE:
                return seek_target(target, data, length);
            case ZIP_SOURCE_TELL_WRITE:
                return static_cast<zip_int64_t>(target.file.position());
            case ZIP_SOURCE_COMMIT_WRITE:
                target.file.commit(viewer::Durability::flushed);
                return 0;
            default:
                return fail_with(target, ZIP_ER_OPNOTSUPP);
        }
    } catch (const std::exception& error) {
        // A zip error carries codes, not free text, so the message is kept here for the final
        // exception.
        target.failure = error.what();
        return fail_with(target, ZIP_ER_WRITE);
    }
}

// Owns an archive open for writing; discarded unless closed.
class ZipArchive {
  public:
    explicit ZipArchive(zip_t* handle) noexcept : handle_(handle) {}
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive() {
        // Drops the archive without writing it; after a successful close the handle is null, which
        // prevents a second free.
        if (handle_ != nullptr) zip_discard(handle_);
    }
    zip_t* get() const noexcept { return handle_; }
    // zip_close frees the archive only when it succeeds.
    bool close() noexcept {
        if (zip_close(handle_) != 0) return false;
        handle_ = nullptr;
        return true;
    }

  private:
    zip_t* handle_;
};

std::time_t modification_time(const fs::path& file) {
    const auto written = fs::last_write_time(file);
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it becomes a time_t.
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

[[noreturn]] void fail(const fs::path& destination, const std::string& reason) {
    throw viewer::Error("cannot write the archive '" + destination.string() + "': " + reason);
}

void add_file(zip_t* archive, const ZipFileEntry& entry, const fs::path& destination) {
    std::time_t mtime = 0;
    try {
        // Runs before libzip gets the file, so a missing one is reported at once with its own
        // path.
        mtime = modification_time(entry.source);
    } catch (const fs::filesystem_error& error) {
        fail(destination,
             "cannot read '" + entry.source.string() + "': " + viewer::system_message(error.code()));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_file_source(entry.source, &error);
    if (source == nullptr) {
        // Copied into a string because zip_error_fini may free the text.
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(destination, "cannot read '" + entry.source.string() + "': " + reason);
    }
    zip_error_fini(&error);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes over the source only when it succeeds. It refuses a name already in
        // the archive, so duplicate entry names end here.
        zip_source_free(source);
        fail(destination, "cannot add '" + entry.name + "': " + zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, DEFLATE_LEVEL) != 0 ||
        zip_file_set_mtime(archive, at, mtime, 0) != 0) {
        // The archive owns the source by now, so it is not freed here; ZipArchive discards both as
        // the exception unwinds.
        fail(destination, "cannot add '" + entry.name + "': " + zip_strerror(archive));
    }
}

}  // namespace

void write_zip_of_files(const std::vector<ZipFileEntry>& entries, const fs::path& destination) {
    if (entries.empty()) {
        // libzip removes an archive that would have no entries; a package is still a valid archive.
        viewer::AtomicFileWriter file(destination);
        // The array spells out 4 of its 22 bytes; the other 18 are zero-filled, giving zero
        // entries, sizes and offsets.
        file.write({EMPTY_ARCHIVE.data(), EMPTY_ARCHIVE.size()});
        file.commit(viewer::Durability::flushed);
        return;
    }
    // Declared before `archive` so that it is destroyed after it: discarding the archive can still
    // call back into the target.
    ArchiveTarget target(destination);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(archive_target_callback, &target, &error);
    zip_t* handle =
        source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (handle == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        // A failed open leaves the source with the caller, while a successful one hands it to the
        // archive.
        if (source != nullptr) zip_source_free(source);
        fail(destination, reason);
    }
    zip_error_fini(&error);
    ZipArchive archive(handle);
    for (const auto& entry : entries) add_file(archive.get(), entry, destination);
    // The callback's own message is preferred, as libzip knows just a general write error. A
    // failed close keeps the handle valid, so its error text can still be read.
    if (!archive.close()) fail(destination, target.failure.value_or(zip_strerror(archive.get())));
}

}  // namespace event_package
