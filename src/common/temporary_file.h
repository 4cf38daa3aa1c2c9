#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace viewer {

// A new, uniquely named file in a folder ("<prefix>XXXXXX<suffix>"), open for writing. It is written
// piece by piece and only then put in place under its final name by one rename; a file that is
// destroyed without being committed is closed and removed, so nothing half-written ever appears under
// the final name. Throws viewer::Error naming the file on every failure.
class TemporaryFile {
  public:
    TemporaryFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();

    void write(std::string_view bytes);
    // Closes the file and renames it to `destination`, replacing a file already there.
    void commit(const std::filesystem::path& destination);

    const std::filesystem::path& path() const { return path_; }

  private:
    void discard() noexcept;

    std::filesystem::path path_;
    std::intptr_t native_ = -1;  // the platform's file handle; -1 once closed
    bool committed_ = false;
};

}  // namespace viewer
