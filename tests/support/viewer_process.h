#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_support {

// Copies the build's browser entry with its assets/ and web/ into `install`, unless it is there already.
// The viewer keeps its disk cache beside its executable (install/.cache), so each copy has its own.
void install_browser_entry(const std::filesystem::path& install);

// The browser entry installed in `install` (install_browser_entry), started against the records database
// at `base_url` without opening a browser, serving on a free port; ended with the object.
class ViewerProcess {
  public:
    static constexpr std::chrono::seconds START_TIMEOUT{60};
    static constexpr int REQUEST_TIMEOUT_SECONDS = 120;

    // Throws std::runtime_error with the viewer's standard error when it does not serve in time.
    ViewerProcess(const std::filesystem::path& install, const std::string& base_url,
                  std::map<std::string, std::string> extra_environment = {});

    int port() const { return port_; }
    ChildProcess& process() { return *process_; }

    httplib::Result get(const std::string& path) const;
    // One binding call through the page's protocol: its output values, "<no_update>" standing for an
    // output left as it was. Throws std::runtime_error when the call does not answer 200.
    std::vector<nlohmann::json> call(const std::string& binding, nlohmann::json inputs, nlohmann::json states,
                                     const std::string& triggered) const;

  private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace test_support
