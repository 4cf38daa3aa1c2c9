#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace viewer {

// Whether a replaced file reaches the disk before its new name does.
enum class Durability {
    // The data and the folder entry are flushed around the rename: after a power cut the destination
    // holds the old file or the new one, never an empty or partial one.
    flushed,
    // Only the rename is atomic; fine for files that are fetched again when they come back empty.
    rename_only,
};

// A file written under a temporary name in its destination's folder and renamed over the destination by
// commit(), so that readers see the old file or the new one, whole, and never a partial one. Dropped
// without commit(), the temporary file is removed.
//
// The temporary name is "." + destination file name + "." + six random characters + `temporary_suffix`.
// A writer holds its temporary file exclusively while it lives. Creating a writer first removes the
// temporary files of this naming in the folder that no live writer holds: the ones a hard exit left.
class AtomicFileWriter {
  public:
    // Throws viewer::Error when the folder does not exist or the file cannot be created.
    explicit AtomicFileWriter(const std::filesystem::path& destination,
                              std::string_view temporary_suffix = ".part");
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Writes at the current position and moves past the bytes written.
    void write(std::string_view bytes);
    // Moves the write position (used to patch headers written earlier).
    void seek(std::uint64_t offset);
    std::uint64_t position() const;

    // Flushes as `durability` asks and renames the file over the destination. Throws viewer::Error
    // naming the destination on failure; the temporary file is then removed.
    void commit(Durability durability = Durability::flushed);

    const std::filesystem::path& destination() const;
    const std::filesystem::path& temporary_path() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Writes `bytes` to `destination` through an AtomicFileWriter. The destination's folder must exist.
void write_file_atomically(const std::filesystem::path& destination, std::string_view bytes,
                           std::string_view temporary_suffix = ".part",
                           Durability durability = Durability::flushed);

// True for a name that an AtomicFileWriter with `temporary_suffix` gives its temporary files.
bool is_temporary_file_name(std::string_view file_name, std::string_view temporary_suffix);

// Removes the temporary files with `temporary_suffix` in `folder` that no live writer holds. Returns how
// many were removed; a file that cannot be removed is left for the next time.
int remove_abandoned_temporary_files(const std::filesystem::path& folder, std::string_view temporary_suffix);

}  // namespace viewer
