/*
 * Turns a suggested file name into one fit to propose, and picks the file-type filter that goes
 * with it. A name is first cut to its last path component, then cleaned and trimmed. The filter
 * lookup takes the extension of such a cleaned name and falls back to all files.
 */
#include "app/saving/save_names.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace app {

namespace {

constexpr std::string_view FORBIDDEN_NAME_CHARACTERS = "<>:\"/\\|?*";
constexpr std::string_view TRIMMED_AT_ENDS = " .";
constexpr std::string_view ALL_FILES_FILTER = "All files (*.*)|*.*";
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> FILTERS = {{
    {".png", "PNG image (*.png)|*.png|All files (*.*)|*.*"},
    {".jpg", "JPEG image (*.jpg)|*.jpg|All files (*.*)|*.*"},
    {".jpeg", "JPEG image (*.jpeg)|*.jpeg|All files (*.*)|*.*"},
    {".zip", "ZIP archive (*.zip)|*.zip|All files (*.*)|*.*"},
}};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view last_windows_component(std::string_view name) {
    const auto separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    // Runs after the separator cut, so it catches drive-relative names: "C:plot.png" becomes
    // "plot.png" here, where the colon would otherwise turn into "_".
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
    return name;
}

}  // namespace

std::string clean_save_name(std::string_view suggested) {
    std::string replaced;
    bool in_forbidden_run = false;
    for (const char c : last_windows_component(suggested)) {
        const bool forbidden = FORBIDDEN_NAME_CHARACTERS.find(c) != std::string_view::npos;
        if (!forbidden)
            replaced += c;
        else if (!in_forbidden_run)
            replaced += '_';
        // Remembering the previous character collapses a run: "a<>b.png" gives "a_b.png", while
        // "a<b>c" gives "a_b_c".
        in_forbidden_run = forbidden;
    }
    const auto first = replaced.find_first_not_of(TRIMMED_AT_ENDS);
    if (first == std::string::npos) return std::string(DEFAULT_IMAGE_NAME);
    const auto last = replaced.find_last_not_of(TRIMMED_AT_ENDS);
    return replaced.substr(first, last - first + 1);
}

std::string save_name_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return viewer::to_lower_ascii(name.substr(dot));
}

std::string save_dialog_filter(std::string_view name) {
    const std::string extension = save_name_extension(name);
    for (const auto& [known, filter] : FILTERS) {
        // The comparison is exact and includes the dot; it ignores case only because the extension
        // arrives lowered, so "Plot.PNG" finds ".png".
        if (extension == known) return std::string(filter);
    }
    return std::string(ALL_FILES_FILTER);
}

}  // namespace app

namespace app {

SaveFileType window_dialog_file_type(std::string_view suggested_name) {
    // Tests the ending alone, so a bare ".png" counts as PNG here although save_name_extension
    // returns "" for it.
    if (viewer::to_lower_ascii(suggested_name).ends_with(".png")) return {"PNG image (*.png)", "*.png"};
    return {"All files (*.*)", "*.*"};
}

}  // namespace app
