/*
 * Implements the atomic writer with POSIX calls, using an flock on the temporary file as the sign
 * that its writer is alive. The constructor clears abandoned files, creates a new one, locks it
 * and checks that its name still leads to it. Writes then go to the descriptor, and commit sets
 * permissions, flushes, renames and closes, in that order. On failure, or when the writer is
 * dropped without commit, the temporary file is unlinked while the lock is still held.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/atomic_file.h"
#include "common/atomic_file_platform.h"
#include "common/error.h"

namespace viewer {

namespace {

constexpr mode_t PUBLISHED_FILE_MODE = 0644;
// A cleaner may remove a freshly created file in the instant before its writer locks it; the writer
// notices and tries another name.
constexpr int CREATE_ATTEMPTS = 8;

std::string describe_errno(int code) { return std::error_code(code, std::generic_category()).message(); }

// Owns one POSIX file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const noexcept { return fd_; }
    // The descriptor is forgotten even if closing fails, so its number, which the system may hand
    // out again, is not closed twice. Closing also releases the flock.
    int close() noexcept {
        int result = 0;
        if (fd_ >= 0) result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_ = -1;
};

bool same_file(const struct stat& a, const struct stat& b) {
    // An inode number is unique only within its device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `path` still names the file open as `fd`.
bool path_names_descriptor(const std::filesystem::path& path, int fd) {
    struct stat by_path {};
    struct stat by_descriptor {};
    // lstat does not follow a symbolic link, so a link put at the path does not pass for the open
    // file.
    return ::lstat(path.c_str(), &by_path) == 0 && ::fstat(fd, &by_descriptor) == 0 &&
           same_file(by_path, by_descriptor);
}

}  // namespace

namespace detail {

bool remove_if_abandoned(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses symbolic links and O_NONBLOCK keeps the open from waiting on a FIFO.
    // flock belongs to the open file, so this fresh open conflicts even with a writer in the same
    // process.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    // A live writer holds its lock until it has renamed or removed the file; a lock that can be taken
    // belongs to nobody.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // A writer may have renamed its file between the open and the lock. The lock is then free, but
    // the path may be gone or name a different file, which must not be unlinked.
    if (!path_names_descriptor(path, fd.get())) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace detail

struct AtomicFileWriter::Impl {
    std::filesystem::path destination;
    std::filesystem::path folder;
    std::filesystem::path temporary;
    FileDescriptor fd;
    std::uint64_t position = 0;
    bool committed = false;

    // Takes the error code as an argument because the calls in discard may overwrite errno.
    [[noreturn]] void fail(const std::string& what, int code) {
        discard();
        throw Error("cannot " + what + " '" + destination.string() + "': " + describe_errno(code));
    }

    void discard() noexcept {
        // Does nothing once the descriptor is closed, so the destructor may call it again after
        // fail. Unlinking comes before closing, since closing gives up the lock.
        if (fd.get() >= 0) {
            ::unlink(temporary.c_str());
            fd.close();
        }
    }
};

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& destination,
                                   std::string_view temporary_suffix)
    : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.destination = destination;
    // A bare file name has no parent path and means the current folder.
    impl.folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    remove_abandoned_temporary_files(impl.folder, temporary_suffix);

    const std::string prefix =
        (impl.folder / detail::temporary_name_prefix(destination, temporary_suffix)).string();
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        // Rebuilt for each attempt because mkostemps overwrites the X characters in place. It
        // needs the suffix length to find them.
        std::string pattern = prefix + "XXXXXX" + std::string(temporary_suffix);
        FileDescriptor fd(::mkostemps(pattern.data(), static_cast<int>(temporary_suffix.size()), O_CLOEXEC));
        if (fd.get() < 0) {
            const int code = errno;
            throw Error("cannot create a temporary file in '" + impl.folder.string() +
                        "': " + describe_errno(code));
        }
        if (::flock(fd.get(), LOCK_EX) != 0) {
            // The destructor does not run when the constructor throws, so the file is removed here
            // by hand.
            const int code = errno;
            ::unlink(pattern.c_str());
            throw Error("cannot lock the temporary file '" + pattern + "': " + describe_errno(code));
        }
        if (!path_names_descriptor(pattern, fd.get())) continue;  // taken for abandoned before the lock
        impl.temporary = pattern;
        impl.fd = std::move(fd);
        return;
    }
    throw Error("cannot create a temporary file in '" + impl.folder.string() + "': it keeps disappearing");
}

AtomicFileWriter::~AtomicFileWriter() {
    if (impl_ && !impl_->committed) impl_->discard();
}

void AtomicFileWriter::write(std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may accept fewer bytes than asked: if 4096 of 10000 are taken, the loop goes on with
    // the remaining 5904. An interruption by a signal is retried.
    while (left > 0) {
        const ssize_t written = ::write(impl_->fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            impl_->fail("write", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        impl_->position += static_cast<std::uint64_t>(written);
    }
}

void AtomicFileWriter::seek(std::uint64_t offset) {
    if (::lseek(impl_->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) impl_->fail("write", errno);
    // This is the write position, not the file size: after seeking back to patch a header it is
    // smaller than what has been written.
    impl_->position = offset;
}

std::uint64_t AtomicFileWriter::position() const { return impl_->position; }

void AtomicFileWriter::commit(Durability durability) {
    Impl& impl = *impl_;
    const int fd = impl.fd.get();
    // mkostemps creates the file readable by its owner alone. The mode is widened before the flush
    // and the rename, so readers never meet the final name with the narrow mode.
    if (::fchmod(fd, PUBLISHED_FILE_MODE) != 0) impl.fail("set permissions of", errno);
    if (durability == Durability::flushed && ::fsync(fd) != 0) impl.fail("flush", errno);
    // Both names lie in one folder, hence on one file system, which rename needs to replace the
    // destination in a single step.
    if (::rename(impl.temporary.c_str(), impl.destination.c_str()) != 0) impl.fail("replace", errno);
    // From here on the temporary name no longer exists. A later error is still thrown, but the
    // destination already holds the new file.
    impl.committed = true;
    // The lock lasts until the file has its final name, so no cleaner can take it for abandoned.
    const int close_result = impl.fd.close();
    if (close_result != 0)
        throw Error("cannot write '" + impl.destination.string() + "': " + describe_errno(errno));
    if (durability == Durability::flushed) {
        // The new folder entry itself must reach the disk, or a power cut could bring back the old name.
        FileDescriptor folder(::open(impl.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
            throw Error("cannot flush the folder '" + impl.folder.string() + "': " + describe_errno(errno));
        }
    }
}

const std::filesystem::path& AtomicFileWriter::destination() const { return impl_->destination; }
const std::filesystem::path& AtomicFileWriter::temporary_path() const { return impl_->temporary; }

}  // namespace viewer
