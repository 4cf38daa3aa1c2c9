// Saved files off Windows: plain POSIX writes, in the same slices as on Windows.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "app/saving/windows_file.h"
#include "common/error.h"

namespace app {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the user's umask

// The caller passes `errno` as an argument, so the code is copied before the string work here can
// change it. The function never returns, which is why callers go on without a check.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw viewer::Error(std::string("Cannot ") + what + " '" + path.string() + "': " + std::strerror(error));
}

// Owns one descriptor and closes it when the scope ends, also on an exception. Copies are deleted
// because two owners would close the same number twice. A negative value means nothing is held.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

}  // namespace

std::filesystem::path extended_windows_path(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
}

void write_windows_file(const std::filesystem::path& destination, const ChunkSource& next_chunk) {
    FileDescriptor file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
    if (file.get() < 0) fail("create", destination, errno);
    // A signal that interrupts the call before any byte is written gives EINTR, and the same write
    // is repeated. A short count is no error: it goes back to `write_slice_fully` as it is.
    const SliceWrite write = [&](const char* data, std::size_t size) -> std::size_t {
        ssize_t written = -1;
        do {
            written = ::write(file.get(), data, size);
        } while (written < 0 && errno == EINTR);
        if (written < 0) fail("write", destination, errno);
        return static_cast<std::size_t>(written);
    };
    while (const auto chunk = next_chunk()) {
        for (std::string_view rest = *chunk; !rest.empty();) {
            const std::string_view slice = rest.substr(0, SAVE_SLICE_BYTES);
            write_slice_fully(slice, write);
            rest.remove_prefix(slice.size());
        }
    }
    // Some file systems report a failed write only at close, so the result is checked. `release`
    // leaves -1 behind, which keeps the destructor from closing the number a second time when
    // `fail` throws.
    if (::close(file.release()) != 0) fail("finish writing", destination, errno);
}

}  // namespace app
