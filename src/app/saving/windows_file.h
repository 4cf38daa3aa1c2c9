#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Largest single write to a saved file, and the size of each read of a download.
inline constexpr std::size_t SAVE_SLICE_BYTES = 4 * 1024 * 1024;
inline constexpr std::string_view ZERO_BYTES_WRITTEN_MESSAGE =
    "Windows wrote zero bytes to the selected file.";

// The bytes of a file block by block, in order; nothing once the file is complete. A returned view stays
// valid until the next call.
using ChunkSource = std::function<std::optional<std::string_view>()>;

// The path absolute and normalised; on Windows with the extended-length prefix ("\\?\" or "\\?\UNC\")
// that lifts the classic 260-character limit. The location it names does not change.
std::filesystem::path extended_windows_path(const std::filesystem::path& path);

// The Windows prefixing of an absolute path with backslash separators, on any system (for tests and
// for extended_windows_path on Windows).
std::wstring with_extended_prefix(const std::wstring& absolute_path);

// Writes one slice through `write`, which returns how many bytes it wrote (throwing on failure): a
// short write continues with the rest, a write of zero bytes throws ZERO_BYTES_WRITTEN_MESSAGE.
using SliceWrite = std::function<std::size_t(const char* data, std::size_t size)>;
void write_slice_fully(std::string_view slice, const SliceWrite& write);

// Writes every block of `next_chunk` to `destination` (created, or emptied when it exists), in slices
// of at most SAVE_SLICE_BYTES. On Windows through CreateFileW and WriteFile with the extended-length
// path. Throws viewer::Error with the system's message; the file keeps what was written before a failure.
void write_windows_file(const std::filesystem::path& destination, const ChunkSource& next_chunk);
// The same for bytes that are already whole in memory.
void write_windows_file(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace app
