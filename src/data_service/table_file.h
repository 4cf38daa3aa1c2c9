#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace data_service {

// A table file opened for one read from start to end, with each system's own calls
// (table_file_posix.cpp, table_file_windows.cpp): a table is read in few system calls, and its size is
// taken from the open file, not from the path, which may name another file by now.
class TableFile {
  public:
    // Throws viewer::Error "cannot read table '<path>': <reason>" when the file cannot be opened.
    explicit TableFile(const std::filesystem::path& path);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // The size of the file when it was opened; 0 when it has none (a pipe). Only a guess of what a
    // read to the end will find.
    std::size_t size_when_opened() const { return size_; }

    // Reads up to `count` bytes into `buffer`; 0 at the end of the file. Throws viewer::Error, as the
    // constructor, when the read fails.
    std::size_t read(char* buffer, std::size_t count);

  private:
    [[noreturn]] void fail(std::error_code reason) const;

    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor or a HANDLE
    std::size_t size_ = 0;
};

}  // namespace data_service
