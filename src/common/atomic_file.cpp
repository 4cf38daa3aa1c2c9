#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "common/error.h"

namespace viewer {

namespace {

// Owns one POSIX file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const noexcept { return fd_; }
    int close() noexcept {
        int result = 0;
        if (fd_ >= 0) result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string describe_errno(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

void write_file_atomically(const std::filesystem::path& destination, std::string_view bytes,
                           std::string_view temporary_suffix) {
    const auto folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    std::string hidden_name = ".";
    hidden_name += destination.filename().string();
    hidden_name += ".XXXXXX";
    std::string pattern = (folder / hidden_name).string();
    const int suffix_length = static_cast<int>(temporary_suffix.size());
    pattern += temporary_suffix;
    FileDescriptor fd(::mkstemps(pattern.data(), suffix_length));
    if (fd.get() < 0) {
        throw Error("cannot create a temporary file in '" + folder.string() + "': " + describe_errno(errno));
    }
    const std::filesystem::path temporary = pattern;
    auto fail = [&](const std::string& what) {
        const int code = errno;
        fd.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw Error("cannot " + what + " '" + destination.string() + "': " + describe_errno(code));
    };
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fchmod(fd.get(), 0644) != 0) fail("set permissions of");
    if (fd.close() != 0) fail("write");
    if (::rename(temporary.c_str(), destination.c_str()) != 0) fail("replace");
}

}  // namespace viewer
