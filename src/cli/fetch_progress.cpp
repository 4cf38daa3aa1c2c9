/*
 * Measures a download by looking at its files on disk and reports it on standard error.
 * start_event stores the event's name, folder and expected files and takes a first count as the
 * baseline; update and finished count again, figures() derives the percentage, bytes and rate, and
 * progress_line fits them into the line's limit. start_event therefore has to come before update,
 * finished and failed, while skipped is given all it prints. On a terminal the line is redrawn in
 * place, and a log gets plain lines.
 */
#include "cli/fetch_progress.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "common/number_format.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t WIDEST_LINE = 80;
constexpr std::size_t WIDEST_BAR = 24;  // between the brackets
constexpr std::size_t NARROWEST_BAR = 8;
constexpr std::size_t WIDEST_BYTES = 11;  // ", 9999.9 MB"
constexpr std::string_view FILES_WORD = " files";
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr double KILO = 1000.0;
// "\r" returns to the line's start and "\x1b[K" clears what a longer line left behind.
constexpr const char* CLEAR_LINE = "\r\x1b[K";

void print(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string bar(int percent, std::size_t width) {
    // Rounds down, so the last cell fills only at 100: 99 percent of 24 cells gives 23. The clamp
    // also keeps `width - filled` from wrapping below zero.
    const std::size_t filled = static_cast<std::size_t>(std::clamp(percent, 0, 100)) * width / 100;
    std::string text = "[";
    text.append(filled, '#').append(width - filled, '-').append("]");
    return text;
}

// Gives "3/12 files", or "3 files" when the total is not known. The noun follows the total if
// there is one, hence "0/1 file".
std::string files_text(const ProgressFigures& figures) {
    std::string text = std::to_string(figures.files);
    if (figures.files_expected > 0) text += "/" + std::to_string(figures.files_expected);
    return text + (figures.files_expected == 1 || (figures.files_expected == 0 && figures.files == 1)
                       ? " file"
                       : " files");
}

}  // namespace

std::string byte_text(double bytes) {
    if (bytes < KILO) return viewer::format_fixed(bytes, 0) + " B";
    if (bytes < KILO * KILO) return viewer::format_fixed(bytes / KILO, 0) + " kB";
    return viewer::format_fixed(bytes / (KILO * KILO), 1) + " MB";
}

std::size_t progress_line_limit(std::optional<std::size_t> terminal_columns) {
    const std::size_t columns = std::min(terminal_columns.value_or(WIDEST_LINE), WIDEST_LINE);
    // A terminal of 120 columns, or of unknown width, gives 80 - 1 = 79. Widths of 0 and 1 give 1,
    // as subtracting from 0 would wrap to a huge limit.
    return columns > 1 ? columns - 1 : 1;
}

int percent_of(std::size_t done, std::size_t expected) {
    if (expected == 0) return 0;
    if (done >= expected) return 100;
    // The division cuts off the fraction, so 199 of 200 gives 99 and not 100.
    return static_cast<int>(done * 100 / expected);
}

std::string progress_line(const ProgressFigures& figures, std::size_t limit) {
    const std::string head = "event " + std::to_string(figures.event_number) + "/" +
                             std::to_string(figures.event_count) + " " + figures.name;
    const std::string percent =
        figures.percent ? " " + std::to_string(*figures.percent) + "%" : std::string();
    const std::string files = " " + files_text(figures);
    const std::string bytes = ", " + byte_text(figures.bytes);
    // The layout and the bar's width are chosen for the widest the figures get during the event, so that
    // they stay put from one redraw to the next.
    const std::size_t count_digits = std::to_string(std::max(figures.files, figures.files_expected)).size();
    const std::size_t widest_percent = figures.percent ? std::string(" 100%").size() : 0;
    // With 3 of 12 files the room kept is that of " 12/12 files": 2 + 2 * 2 + 6 = 12 characters.
    // With no total to go by, the current text is measured instead.
    const std::size_t widest_files = figures.files_expected > 0
                                         ? std::string(" /").size() + 2 * count_digits + FILES_WORD.size()
                                         : files.size();
    // Tries the line with the bytes first, then without them, before the bar is given up.
    for (const bool with_bytes : {true, false}) {
        const std::size_t widest =
            head.size() + widest_percent + widest_files + (with_bytes ? WIDEST_BYTES : 0);
        const std::string tail = percent + files + (with_bytes ? bytes : "");
        // The 3 stands for the space before the bar and its two brackets. With a limit of 79, a
        // widest text of 60 leaves a bar of 16; one of 69 would need 80, so the bytes go, and the
        // remaining 58 leave room for a bar of 18.
        if (figures.percent && widest + 3 + NARROWEST_BAR <= limit) {
            const std::size_t width = std::min(WIDEST_BAR, limit - widest - 3);
            return head + " " + bar(*figures.percent, width) + tail;
        }
        if (!figures.percent && widest <= limit) return head + tail;
    }
    // Measured with the current figures, not the widest, so a line may still fit here that was
    // refused above.
    const std::string bare = head + percent + files;
    if (bare.size() <= limit) return bare;
    // Too narrow even for that: the figures stay and the name is cut.
    const std::string figures_text = percent + files;
    if (figures_text.size() >= limit) return figures_text.substr(0, limit);
    return head.substr(0, limit - figures_text.size()) + figures_text;
}

FetchProgress::FetchProgress(std::size_t event_count, bool terminal,
                             std::optional<std::size_t> terminal_columns)
    : count_(event_count), terminal_(terminal), limit_(progress_line_limit(terminal_columns)) {}

// Starts from zero each time and reads the disk afresh, so it can be called at any moment and also
// notices files that have gone.
void FetchProgress::count_files() {
    files_ = 0;
    bytes_ = 0;
    std::error_code error;
    if (expected_.empty()) {
        if (!fs::is_directory(folder_, error)) return;
        // The overloads with an error code do not throw: a folder that cannot be read further ends
        // the walk, and what was counted until then stands.
        for (fs::recursive_directory_iterator it(folder_, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file(error)) continue;
            ++files_;
            bytes_ += it->file_size(error);
        }
        return;
    }
    for (const fs::path& file : expected_) {
        const auto size = fs::file_size(file, error);
        // An expected file that is missing or empty is not in place yet, which is normal during a
        // download.
        if (error || size == 0) continue;
        ++files_;
        bytes_ += size;
    }
}

void FetchProgress::start_event(std::size_t index, const std::string& name, const fs::path& folder,
                                std::vector<fs::path> expected) {
    index_ = index;
    name_ = name;
    folder_ = folder;
    expected_ = std::move(expected);
    count_files();
    // The baseline for what this run brings. Bytes are shown as the growth since then, but the
    // percentage counts all files in place, so an event resumed with 5 of 10 files starts at 50.
    files_before_ = files_;
    bytes_before_ = bytes_;
    started_ = Clock::now();
    if (terminal_) {
        draw(true);
    } else {
        print("event " + std::to_string(index_ + 1) + " of " + std::to_string(count_) + ": " + name_ + "\n");
    }
}

ProgressFigures FetchProgress::figures() const {
    ProgressFigures figures;
    figures.event_number = index_ + 1;
    figures.event_count = count_;
    figures.name = name_;
    if (!expected_.empty()) figures.percent = percent_of(files_, expected_.size());
    figures.files = files_;
    figures.files_expected = expected_.size();
    // The sizes are unsigned, so if files were removed since the start the difference would wrap
    // to a huge number; it is shown as 0 instead.
    figures.bytes = bytes_ > bytes_before_ ? static_cast<double>(bytes_ - bytes_before_) : 0.0;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    if (seconds > 0.0) figures.bytes_per_second = figures.bytes / seconds;
    return figures;
}

void FetchProgress::draw(bool force) {
    const auto now = Clock::now();
    // Limits redraws to one in 100 ms however often the download reports. start_event forces its
    // draw, so the new event's line appears at once.
    if (!force && now - drawn_ < REDRAW_INTERVAL) return;
    drawn_ = now;
    print(CLEAR_LINE + progress_line(figures(), limit_));
    bar_shown_ = true;
}

void FetchProgress::update() {
    // A log shows nothing between start and end, so the disk is not searched for it here.
    if (!terminal_) return;
    count_files();
    draw(false);
}

void FetchProgress::skipped(const std::string& name, const std::string& reason) {
    // The line is cleared only if a bar still stands there.
    print((terminal_ && bar_shown_ ? CLEAR_LINE : "") + name + ": " + reason + ", skipped\n");
    bar_shown_ = false;
}

void FetchProgress::finished() {
    // Needed for the closing figures: update does not count for a log, and files may have arrived
    // since its last call.
    count_files();
    const ProgressFigures done = figures();
    const std::size_t arrived = files_ > files_before_ ? files_ - files_before_ : 0;
    std::string summary =
        std::to_string(arrived) + (arrived == 1 ? " file, " : " files, ") + byte_text(done.bytes);
    if (done.bytes_per_second) summary += ", " + byte_text(*done.bytes_per_second) + "/s";
    print((terminal_ ? CLEAR_LINE : "") + name_ + ": done (" + summary + ")\n");
    bar_shown_ = false;
}

void FetchProgress::failed(const std::string& message) {
    // The message takes the bar's place, and its newline leaves it standing when the next event
    // draws.
    print((terminal_ ? CLEAR_LINE : "") + name_ + ": failed: " + message + "\n");
    bar_shown_ = false;
}

}  // namespace cli
