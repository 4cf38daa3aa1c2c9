#include "cli/fetch_progress.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/number_format.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int BAR_WIDTH = 24;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr double KILO = 1000.0;

void print(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string byte_text(double bytes) {
    if (bytes < KILO) return viewer::format_fixed(bytes, 0) + " B";
    if (bytes < KILO * KILO) return viewer::format_fixed(bytes / KILO, 0) + " kB";
    return viewer::format_fixed(bytes / (KILO * KILO), 1) + " MB";
}

FetchProgress::FetchProgress(std::size_t event_count, bool terminal) : count_(event_count), terminal_(terminal) {}

void FetchProgress::count_folder() {
    files_ = 0;
    bytes_ = 0;
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return;
    for (fs::recursive_directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        ++files_;
        bytes_ += it->file_size(error);
    }
}

void FetchProgress::start_event(std::size_t index, const std::string& name, const fs::path& folder) {
    index_ = index;
    name_ = name;
    folder_ = folder;
    count_folder();
    files_before_ = files_;
    bytes_before_ = bytes_;
    started_ = Clock::now();
    if (terminal_) {
        draw(0, true);
    } else {
        print("event " + std::to_string(index_ + 1) + " of " + std::to_string(count_) + ": " + name_ + "\n");
    }
}

std::string FetchProgress::figures() const {
    const std::size_t files = files_ > files_before_ ? files_ - files_before_ : 0;
    const double bytes = bytes_ > bytes_before_ ? static_cast<double>(bytes_ - bytes_before_) : 0.0;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::string text = std::to_string(files) + (files == 1 ? " file, " : " files, ") + byte_text(bytes);
    if (seconds > 0.0) text += ", " + byte_text(bytes / seconds) + "/s";
    return text;
}

void FetchProgress::draw(int percent, bool force) {
    const auto now = Clock::now();
    if (!force && now - drawn_ < REDRAW_INTERVAL) return;
    drawn_ = now;
    const int filled = std::clamp(percent, 0, 100) * BAR_WIDTH / 100;
    std::string bar = "[";
    bar.append(filled, '#').append(BAR_WIDTH - filled, '-').append("]");
    // "\r" returns to the line's start and "\x1b[K" clears what a longer line left behind.
    std::string line = "\r\x1b[Kevent ";
    line.append(std::to_string(index_ + 1)).append("/").append(std::to_string(count_)).append(" ").append(name_);
    line.append(" ").append(bar).append(" ").append(std::to_string(percent)).append("% ").append(figures());
    print(line);
    bar_shown_ = true;
}

void FetchProgress::update(int percent) {
    if (!terminal_) return;
    count_folder();
    draw(percent, false);
}

void FetchProgress::skipped(const std::string& name) {
    print((terminal_ && bar_shown_ ? "\r\x1b[K" : "") + name + ": already complete, skipped\n");
    bar_shown_ = false;
}

void FetchProgress::finished() {
    count_folder();
    print((terminal_ ? "\r\x1b[K" : "") + name_ + ": done (" + figures() + ")\n");
    bar_shown_ = false;
}

void FetchProgress::failed(const std::string& message) {
    print((terminal_ ? "\r\x1b[K" : "") + name_ + ": failed: " + message + "\n");
    bar_shown_ = false;
}

}  // namespace cli
