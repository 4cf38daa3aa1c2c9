/*
 * Builds and recognises the names of temporary files and clears out those left behind; creating,
 * locking and renaming them is left to the platform code. The builder and the recogniser share the
 * length of the random part and must change together, or leftovers would no longer be found.
 */
#include "common/atomic_file.h"

#include <cctype>
#include <system_error>

#include "common/atomic_file_platform.h"

namespace viewer {

namespace {

// mkstemp's replacement characters: letters and digits.
constexpr std::size_t RANDOM_PART_LENGTH = 6;
// The longest file name the usual file systems hold, in bytes.
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// The file name as UTF-8, on every system (the temporary names are made from it as UTF-8 text).
std::string utf8_file_name(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

namespace detail {

std::string temporary_name_prefix(const std::filesystem::path& destination,
                                  std::string_view temporary_suffix) {
    std::string name = utf8_file_name(destination);
    // Counts the two dots, the random part and the suffix. With ".part" that is 2 + 6 + 5 = 13,
    // which leaves 242 bytes for the destination's name.
    const std::size_t fixed = 2 + RANDOM_PART_LENGTH + temporary_suffix.size();
    const std::size_t room = MAX_FILE_NAME_BYTES > fixed + 1 ? MAX_FILE_NAME_BYTES - fixed : 1;
    if (name.size() > room) {
        // The loop steps back while the first byte to be cut is a UTF-8 continuation byte. If a
        // three-byte character starts at 241 and room is 242, end becomes 241 and the whole
        // character goes.
        std::size_t end = room;
        while (end > 1 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    return "." + name + ".";
}

}  // namespace detail

bool is_temporary_file_name(std::string_view file_name, std::string_view temporary_suffix) {
    // "." + at least one character + "." + six letters or digits + suffix
    const std::size_t tail = 1 + RANDOM_PART_LENGTH + temporary_suffix.size();
    // With ".part" the tail is 12, so the shortest match has 14 characters, such as
    // ".a.Xy12Zb.part". This check also keeps the positions computed below within the name.
    if (file_name.size() < 2 + tail || file_name.front() != '.') return false;
    if (!file_name.ends_with(temporary_suffix)) return false;
    const std::string_view random_part =
        file_name.substr(file_name.size() - temporary_suffix.size() - RANDOM_PART_LENGTH, RANDOM_PART_LENGTH);
    for (const char c : random_part) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
    }
    return file_name[file_name.size() - tail] == '.';
}

int remove_abandoned_temporary_files(const std::filesystem::path& folder, std::string_view temporary_suffix) {
    int removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder that cannot be opened counts as having nothing to remove; the cleanup is optional.
    if (error) return 0;
    for (const auto& entry : entries) {
        const std::string name = utf8_file_name(entry.path());
        if (!is_temporary_file_name(name, temporary_suffix)) continue;
        if (!entry.is_regular_file(error)) continue;
        // The name alone does not prove a file abandoned, so the platform code decides.
        if (detail::remove_if_abandoned(entry.path())) ++removed;
    }
    return removed;
}

void write_file_atomically(const std::filesystem::path& destination, std::string_view bytes,
                           std::string_view temporary_suffix, Durability durability) {
    AtomicFileWriter writer(destination, temporary_suffix);
    writer.write(bytes);
    writer.commit(durability);
}

}  // namespace viewer
