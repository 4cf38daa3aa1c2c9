#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data_service/table_file.h"

namespace data_service {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

TableFile::TableFile(const std::filesystem::path& path) : path_(path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) fail(last_error());
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        size_ = static_cast<std::size_t>(status.st_size);
    }
}

TableFile::~TableFile() { ::close(static_cast<int>(handle_)); }

std::size_t TableFile::read(char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail(last_error());
    }
}

}  // namespace data_service
