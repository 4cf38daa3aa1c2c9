/*
 * Puts absolute paths into extended-length form, pushes a slice through a writer that may accept
 * only part of it, and feeds bytes held in memory to the block-by-block file writer.
 */
#include "app/saving/windows_file.h"

#include <algorithm>
#include <string>

#include "common/error.h"

namespace app {

namespace {

constexpr std::wstring_view EXTENDED_PREFIX = L"\\\\?\\";
constexpr std::wstring_view EXTENDED_UNC_PREFIX = L"\\\\?\\UNC\\";
constexpr std::wstring_view UNC_START = L"\\\\";

}  // namespace

std::wstring with_extended_prefix(const std::wstring& absolute_path) {
    // Must precede the UNC test, which also matches: "\\?\C:\a" would become "\\?\UNC\?\C:\a".
    if (absolute_path.starts_with(EXTENDED_PREFIX)) return absolute_path;
    if (absolute_path.starts_with(UNC_START)) {
        // Drops the leading backslashes: "\\server\share\a" becomes "\\?\UNC\server\share\a".
        const auto share = absolute_path.find_first_not_of(L'\\');
        return std::wstring(EXTENDED_UNC_PREFIX) +
               (share == std::wstring::npos ? std::wstring() : absolute_path.substr(share));
    }
    return std::wstring(EXTENDED_PREFIX) + absolute_path;
}

void write_slice_fully(std::string_view slice, const SliceWrite& write) {
    while (!slice.empty()) {
        const std::size_t written = write(slice.data(), slice.size());
        if (written == 0) throw viewer::Error(std::string(ZERO_BYTES_WRITTEN_MESSAGE));
        // Capped because remove_prefix is undefined beyond the view's length, should `write`
        // report too much.
        slice.remove_prefix(std::min(written, slice.size()));
    }
}

void write_windows_file(const std::filesystem::path& destination, std::string_view bytes) {
    // Makes the source yield one block, even an empty one, and then report the end.
    bool given = false;
    write_windows_file(destination, [&]() -> std::optional<std::string_view> {
        if (given) return std::nullopt;
        given = true;
        return bytes;
    });
}

}  // namespace app
