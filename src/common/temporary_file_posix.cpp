/*
 * Creates a uniquely named file, writes to its descriptor and renames it over the destination. Two
 * members carry the state: native_ is -1 once the descriptor is closed or handed on, and
 * committed_ is true when no file is left to remove. All writes must come before commit, which
 * closes the descriptor even if it then fails; the temporary file is then still removed on
 * destruction.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/temporary_file.h"

namespace viewer {

namespace {

constexpr mode_t READABLE_BY_ALL = 0644;

std::string describe_errno(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                             std::string_view suffix) {
    std::string pattern = (folder / std::string(prefix)).string();
    pattern += "XXXXXX";
    pattern += suffix;
    // Replaces the six X's in place, so pattern holds the real name afterwards; the suffix length
    // tells where they end.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        throw Error("cannot create a temporary file in '" + folder.string() + "': " + describe_errno(errno));
    }
    native_ = fd;
    path_ = pattern;
}

// The source is left with -1 and committed_ true, so its destructor neither closes nor removes
// what this object now owns.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      native_(std::exchange(other.native_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // Closes and removes the file held so far, before its descriptor and path are overwritten.
        discard();
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, -1);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard() noexcept {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = -1;
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
    committed_ = true;
}

void TemporaryFile::write(std::string_view bytes) {
    if (native_ < 0) throw Error("cannot write '" + path_.string() + "': the file is closed");
    const int fd = static_cast<int>(native_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            throw Error("cannot write '" + path_.string() + "': " + describe_errno(errno));
        }
        // write may take fewer bytes than asked: if 4 of 10 went out, the loop goes on with the
        // last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TemporaryFile::commit(const std::filesystem::path& destination) {
    if (native_ < 0) throw Error("cannot write '" + destination.string() + "': the file is closed");
    // Gives up the descriptor first, so discard cannot close it a second time when a step below
    // throws.
    const int fd = static_cast<int>(std::exchange(native_, -1));
    // mkstemp makes the file private to its owner; the cache is as readable as any other file.
    const bool permissions_set = ::fchmod(fd, READABLE_BY_ALL) == 0;
    // Saved here because close may change errno before the failure is reported.
    const int permissions_error = errno;
    if (::close(fd) != 0)
        throw Error("cannot write '" + destination.string() + "': " + describe_errno(errno));
    if (!permissions_set) {
        throw Error("cannot set the permissions of '" + destination.string() +
                    "': " + describe_errno(permissions_error));
    }
    // rename works only within one file system, so the temporary folder and the destination must
    // share one.
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
        throw Error("cannot replace '" + destination.string() + "': " + describe_errno(errno));
    }
    committed_ = true;
}

}  // namespace viewer
