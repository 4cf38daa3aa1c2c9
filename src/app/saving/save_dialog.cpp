#include "app/saving/save_dialog.h"

#include "app/saving/save_names.h"
#include "common/error.h"

namespace app {

namespace {

constexpr std::string_view BLANKS = " \t\r\n";

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(BLANKS) - first + 1));
}

}  // namespace

std::optional<std::filesystem::path> desktop_save_destination(std::string_view suggested_name) {
    const std::string name = clean_save_name(suggested_name);
    const DialogChildResult child = run_save_dialog_child(name, save_dialog_filter(name));
    if (child.exit_status != 0) {
        const std::string error = trimmed(child.error);
        throw viewer::Error(error.empty() ? std::string(save_dialog_failure_message()) : error);
    }
    const std::string chosen = trimmed(child.output);
    if (chosen.empty()) return std::nullopt;
    // The child speaks UTF-8, which is also what u8path-style construction expects on Windows.
    return std::filesystem::path(std::u8string(chosen.begin(), chosen.end()));
}

}  // namespace app
