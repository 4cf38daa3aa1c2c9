#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace app {

// A nameless scratch file in the system's temporary folder: written from its start, then read back from
// its start. Nobody else can open it, and it is gone once the object is, also after a crash (POSIX: the
// name is removed as soon as the file is open; Windows: the file is deleted when its handle closes).
class SpoolFile {
  public:
    // Throws viewer::Error when no file can be made in the temporary folder.
    SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile();

    // Appends `bytes` at the end. Throws viewer::Error with the system's message (a full disk).
    void append(std::string_view bytes);

    // Reads on from where the last read ended (the start, the first time), at most `capacity` bytes;
    // 0 at the end. Throws viewer::Error with the system's message.
    std::size_t read(char* buffer, std::size_t capacity);

    struct Handle;  // the platform's open file

  private:
    std::unique_ptr<Handle> handle_;
    std::uint64_t size_ = 0;
    std::uint64_t read_position_ = 0;
};

}  // namespace app
