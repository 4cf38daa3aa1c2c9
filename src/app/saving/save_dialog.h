#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Longest life of the save-dialog child: the user has this long to answer.
inline constexpr std::chrono::seconds SAVE_DIALOG_TIMEOUT{300};
// Test runs only: a program that replaces the platform's dialog child and keeps its contract.
inline constexpr const char* SAVE_DIALOG_PROGRAM_VARIABLE = "ORVALA_SAVE_DIALOG_PROGRAM";
// The child reads the proposed name and the filter from these, never from its command line.
inline constexpr const char* SAVE_NAME_VARIABLE = "ORVALA_SAVE_NAME";
inline constexpr const char* SAVE_FILTER_VARIABLE = "ORVALA_SAVE_FILTER";

// What the dialog child left behind.
struct DialogChildResult {
    int exit_status = 0;
    std::string output;  // the chosen path, without a line end; empty when cancelled
    std::string error;
};

// Platform part: runs the Save As dialog in a child process of its own, with the program's environment
// plus ORVALA_SAVE_NAME and ORVALA_SAVE_FILTER, and waits for it at most SAVE_DIALOG_TIMEOUT (then ends
// it and throws viewer::Error). Throws viewer::Error when the child cannot be started.
DialogChildResult run_save_dialog_child(const std::string& name, const std::string& filter);
// The message of a failed dialog child that said nothing on its standard error.
std::string_view save_dialog_failure_message();

// desktop_save_destination: asks the user where to save a file proposed as `suggested_name` (cleaned
// first, with the filter of its extension). The chosen path, or nothing when the user cancelled. Throws
// viewer::Error when the dialog cannot be shown or fails.
std::optional<std::filesystem::path> desktop_save_destination(std::string_view suggested_name);

}  // namespace app
