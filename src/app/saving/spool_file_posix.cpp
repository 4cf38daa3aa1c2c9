// The scratch file off Windows: mkstemp in the temporary folder, its name removed at once, positioned
// reads and writes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/saving/spool_file.h"
#include "common/error.h"

namespace app {

namespace {

constexpr const char* NAME_PATTERN = "orvala-save-XXXXXX";

[[noreturn]] void fail(const std::string& what, int code) {
    throw viewer::Error("cannot " + what + ": " + std::strerror(code));
}

}  // namespace

struct SpoolFile::Handle {
    // Stays -1 if the constructor throws before a file is open; 0 is a valid descriptor, hence the
    // >= 0 test.
    int fd = -1;
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

SpoolFile::SpoolFile() : handle_(std::make_unique<Handle>()) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) fail("find the temporary folder", error.value());
    std::string name = (folder / NAME_PATTERN).string();
    // mkostemp overwrites the six X's in place, so the buffer must be writable, and the unlink
    // below needs the changed name. O_CLOEXEC keeps the descriptor out of programs this process
    // executes.
    handle_->fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle_->fd < 0) fail("create a scratch file in '" + folder.string() + "'", errno);
    // Nameless from here on: nothing is left behind, whatever ends the program.
    ::unlink(name.c_str());
}

// Defined here because unique_ptr can delete Handle only where that type is complete.
SpoolFile::~SpoolFile() = default;

void SpoolFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // Writing at size_ leaves the descriptor's own offset alone, so appends and reads do not
        // disturb each other. If 6 of 10 bytes are accepted, size_ grows by 6 and the next pass
        // writes the other 4 there.
        const ssize_t written = ::pwrite(handle_->fd, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write the scratch file", errno);
        }
        // Without this a zero-byte write would repeat forever; it is reported as a full disk.
        if (written == 0) fail("write the scratch file", ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

std::size_t SpoolFile::read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::pread(handle_->fd, buffer, capacity, static_cast<off_t>(read_position_));
        // Zero means the end for now: the position stays put, so a later call can still return
        // bytes appended since.
        if (count >= 0) {
            read_position_ += static_cast<std::uint64_t>(count);
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) fail("read the scratch file", errno);
    }
}

}  // namespace app
