// orvala-save-dialog: the viewer's Save As dialog on Linux, run as a child process by the save routes.
// Reads the proposed name from ORVALA_SAVE_NAME and the file-type filter (the Windows Forms form
// "description|pattern|description|pattern") from ORVALA_SAVE_FILTER; prints the chosen full path on
// standard output without a line end, or nothing when the user cancels; ends with status 0. A failure
// is told on standard error with a status other than 0.
//
// For tests under a virtual display, ORVALA_SAVE_DIALOG_TEST_ANSWER answers the shown dialog: a path
// to accept (a folder: the proposed name in it), or "cancel"; ORVALA_SAVE_DIALOG_TEST_DELAY_MS waits
// that long first (for a screenshot).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* NAME_VARIABLE = "ORVALA_SAVE_NAME";
constexpr const char* FILTER_VARIABLE = "ORVALA_SAVE_FILTER";
constexpr const char* TEST_ANSWER_VARIABLE = "ORVALA_SAVE_DIALOG_TEST_ANSWER";
constexpr const char* TEST_DELAY_VARIABLE = "ORVALA_SAVE_DIALOG_TEST_DELAY_MS";
constexpr const char* TEST_CANCEL = "cancel";
constexpr const char* TITLE = "Save As";
constexpr const char* DOWNLOADS_FOLDER = "Downloads";
constexpr const char* REPLACE_QUESTION = "A file named “%s” already exists. Do you want to replace it?";
constexpr const char* NO_DISPLAY_MESSAGE =
    "Cannot open the Save As dialog: no graphical display is available.";
constexpr std::string_view ANY_FILE_PATTERN = "*.*";

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// "*.png" also matching "*.PNG": GTK compares patterns in their letter case.
std::string any_case_pattern(std::string_view pattern) {
    std::string result;
    for (const char c : pattern) {
        if (g_ascii_isalpha(c)) {
            result += '[';
            result += g_ascii_tolower(c);
            result += g_ascii_toupper(c);
            result += ']';
        } else {
            result += c;
        }
    }
    return result;
}

struct Filter {
    GtkFileFilter* filter;
    std::string extension;  // ".png" for "*.png"; "" for all files
};

std::vector<Filter> add_filters(GtkFileChooser* chooser, const std::string& text) {
    std::vector<Filter> filters;
    const std::vector<std::string> parts = split(text, '|');
    for (std::size_t index = 0; index + 1 < parts.size(); index += 2) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, parts[index].c_str());
        std::string extension;
        for (const std::string& pattern : split(parts[index + 1], ';')) {
            if (pattern == ANY_FILE_PATTERN) {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            gtk_file_filter_add_pattern(filter, any_case_pattern(pattern).c_str());
            if (extension.empty() && pattern.starts_with("*.") &&
                pattern.find_first_of("*?", 1) == std::string::npos) {
                extension = pattern.substr(1);
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
        filters.push_back({filter, extension});
    }
    return filters;
}

std::optional<std::string> downloads_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code error;
    if (special != nullptr && std::filesystem::is_directory(special, error)) return std::string(special);
    const std::filesystem::path in_home = std::filesystem::path(g_get_home_dir()) / DOWNLOADS_FOLDER;
    if (std::filesystem::is_directory(in_home, error)) return in_home.string();
    return std::nullopt;
}

// A chosen name without an extension gets the one of the selected file type, as the Windows dialog
// adds it.
std::string with_filter_extension(GtkFileChooser* chooser, const std::vector<Filter>& filters,
                                  std::string path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) return path;
    GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
    for (const Filter& filter : filters) {
        if (filter.filter == selected && !filter.extension.empty()) return path + filter.extension;
    }
    return path;
}

bool confirm_replace(GtkWidget* parent, const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_YES_NO, REPLACE_QUESTION, name.c_str());
    const int answer = gtk_dialog_run(GTK_DIALOG(question));
    gtk_widget_destroy(question);
    return answer == GTK_RESPONSE_YES;
}

struct TestAnswer {
    GtkWidget* dialog;
    std::string answer;
};

gboolean give_test_answer(gpointer data) {
    auto* test = static_cast<TestAnswer*>(data);
    if (test->answer == TEST_CANCEL) {
        gtk_dialog_response(GTK_DIALOG(test->dialog), GTK_RESPONSE_CANCEL);
    } else {
        // A folder keeps the proposed name; a file path replaces it.
        std::error_code error;
        const bool folder = std::filesystem::is_directory(test->answer, error);
        const std::filesystem::path path =
            folder ? std::filesystem::path(test->answer) / "-" : std::filesystem::path(test->answer);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(test->dialog);
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        if (!folder) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        // As if the user pressed Save: the same checks run as for a click.
        gtk_widget_activate(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(test->dialog), GTK_RESPONSE_ACCEPT));
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs(NO_DISPLAY_MESSAGE, stderr);
        return 1;
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(TITLE, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::vector<Filter> filters = add_filters(chooser, environment_text(FILTER_VARIABLE));
    if (const auto folder = downloads_folder()) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    gtk_file_chooser_set_current_name(chooser, environment_text(NAME_VARIABLE).c_str());

    TestAnswer test{dialog, environment_text(TEST_ANSWER_VARIABLE)};
    if (!test.answer.empty()) {
        const unsigned delay =
            static_cast<unsigned>(std::strtoul(environment_text(TEST_DELAY_VARIABLE).c_str(), nullptr, 10));
        g_timeout_add(delay, give_test_answer, &test);
    }

    std::string chosen;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* file_name = gtk_file_chooser_get_filename(chooser);
        if (file_name == nullptr) continue;
        const std::string picked(file_name);
        g_free(file_name);
        const std::string path = with_filter_extension(chooser, filters, picked);
        // GTK asked about the name as typed; a name that grew an extension may name another file.
        if (path != picked && std::filesystem::exists(path) && !confirm_replace(dialog, path)) continue;
        chosen = path;
        break;
    }
    gtk_widget_destroy(dialog);
    std::fwrite(chosen.data(), 1, chosen.size(), stdout);
    std::fflush(stdout);
    return 0;
}
