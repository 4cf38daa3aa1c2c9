#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// What a fetch tells on standard error: on a terminal a bar redrawn in place (event i of n, files and
// bytes arrived, rate); otherwise one plain line per event, for logs.
namespace cli {

class FetchProgress {
  public:
    FetchProgress(std::size_t event_count, bool terminal);

    void start_event(std::size_t index, const std::string& name, const std::filesystem::path& folder);
    // The download's own report; the folder is looked at for the files and bytes now in place.
    void update(int percent);
    void skipped(const std::string& name);
    void finished();
    void failed(const std::string& message);

  private:
    void draw(int percent, bool force);
    std::string figures() const;
    void count_folder();

    std::size_t count_;
    bool terminal_;
    std::size_t index_ = 0;
    std::string name_;
    std::filesystem::path folder_;
    std::uintmax_t bytes_before_ = 0;
    std::size_t files_before_ = 0;
    std::uintmax_t bytes_ = 0;
    std::size_t files_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
    bool bar_shown_ = false;
};

// "1.5 MB", "820 kB", "12 B".
std::string byte_text(double bytes);

}  // namespace cli
