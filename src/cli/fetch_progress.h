#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a fetch tells on standard error: on a terminal one line redrawn in place (event i of n, a bar and
// a percentage counted by the event's files in place, bytes arrived), never wider than the terminal,
// and a line with the rate when the event is done; otherwise one plain line per event, for logs.
namespace cli {

// The figures of the line being drawn.
struct ProgressFigures {
    std::size_t event_number = 0;  // from 1
    std::size_t event_count = 0;
    std::string name;
    std::optional<int> percent;  // none when the event's files are not known
    std::size_t files = 0;       // in place
    std::size_t files_expected = 0;
    double bytes = 0.0;  // arrived in this run
    std::optional<double> bytes_per_second;
};

// Longest line drawn: narrower than the terminal by one column (a line that fills the last column
// wraps on some terminals), and no wider than 80 columns on a wide one.
std::size_t progress_line_limit(std::optional<std::size_t> terminal_columns);
// The line for `figures` in at most `limit` characters, laid out for the widest figures of the event so
// that the bar stays put: the bytes, then the bar's width and the bar itself give way, and the name is
// cut last.
std::string progress_line(const ProgressFigures& figures, std::size_t limit);
// Whole percent of `done` out of `expected`, 100 only when all are done.
int percent_of(std::size_t done, std::size_t expected);

class FetchProgress {
  public:
    FetchProgress(std::size_t event_count, bool terminal, std::optional<std::size_t> terminal_columns = {});

    // `expected` are the files the download will have in place in `folder` when it ends (empty when
    // unknown: the folder's files are then counted).
    void start_event(std::size_t index, const std::string& name, const std::filesystem::path& folder,
                     std::vector<std::filesystem::path> expected);
    // The download's own report: the files in place are counted again.
    void update();
    void skipped(const std::string& name, const std::string& reason);
    void finished();
    void failed(const std::string& message);

  private:
    void draw(bool force);
    ProgressFigures figures() const;
    void count_files();

    std::size_t count_;
    bool terminal_;
    std::size_t limit_;
    std::size_t index_ = 0;
    std::string name_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> expected_;
    std::size_t files_before_ = 0;
    std::uintmax_t bytes_before_ = 0;
    std::uintmax_t bytes_ = 0;
    std::size_t files_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
    bool bar_shown_ = false;
};

// "1.5 MB", "820 kB", "12 B".
std::string byte_text(double bytes);

}  // namespace cli
