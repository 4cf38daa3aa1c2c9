#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view DEFAULT_IMAGE_NAME = "figure.png";
inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "download";

// The file name proposed in the save dialog of the save routes: the last component of the suggested
// name read as a Windows path (after any slash, backslash or drive letter), each run of the characters
// Windows forbids in names replaced by one "_", spaces and dots trimmed at both ends; "figure.png" when
// nothing is left.
std::string clean_save_name(std::string_view suggested);

// The extension of a cleaned name in lower case, from its last dot (".png"); "" when the only dot is
// the first character or there is none.
std::string save_name_extension(std::string_view name);

// The file-type filter of the save dialog for a cleaned name, in the Windows Forms form
// "description|pattern|description|pattern".
std::string save_dialog_filter(std::string_view name);

}  // namespace app

namespace app {

// The single file-type entry of the desktop window's own save dialog: PNG for a name ending in ".png"
// in any letter case, otherwise all files.
struct SaveFileType {
    std::string description;  // "PNG image (*.png)"
    std::string pattern;      // "*.png"
};
SaveFileType window_dialog_file_type(std::string_view suggested_name);

}  // namespace app
