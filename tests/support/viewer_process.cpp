#include "support/viewer_process.h"

#include <stdexcept>
#include <utility>

#include "support/fixture_database.h"

namespace test_support {

namespace fs = std::filesystem;

void install_browser_entry(const fs::path& install) {
    if (fs::exists(install / BROWSER_ENTRY_FILE)) return;
    const fs::path runtime = runtime_dir();
    fs::create_directories(install);
    fs::copy_file(runtime / BROWSER_ENTRY_FILE, install / BROWSER_ENTRY_FILE);
    for (const char* folder : {"assets", "web"})
        fs::copy(runtime / folder, install / folder, fs::copy_options::recursive);
}

ViewerProcess::ViewerProcess(const fs::path& install, const std::string& base_url,
                             std::map<std::string, std::string> extra_environment)
    : port_(free_local_port()) {
    install_browser_entry(install);
    extra_environment["ORVALA_BASE_URL"] = base_url;
    extra_environment["ORVALA_PORT"] = std::to_string(port_);
    extra_environment["ORVALA_DISABLE_BROWSER"] = "1";
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{(install / BROWSER_ENTRY_FILE).string()},
                                       std::move(extra_environment), install);
    if (!wait_for_port(port_, START_TIMEOUT)) {
        throw std::runtime_error("the viewer did not start: " + process_->standard_error());
    }
}

httplib::Result ViewerProcess::get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(REQUEST_TIMEOUT_SECONDS, 0);
    return client.Get(path.c_str());
}

std::vector<nlohmann::json> ViewerProcess::call(const std::string& binding, nlohmann::json inputs,
                                                nlohmann::json states, const std::string& triggered) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(REQUEST_TIMEOUT_SECONDS, 0);
    const nlohmann::json body = {
        {"inputs", std::move(inputs)}, {"states", std::move(states)}, {"triggered", triggered}};
    const auto reply = client.Post(("/_web/binding/" + binding).c_str(), body.dump(), "application/json");
    if (!reply || reply->status != 200) {
        throw std::runtime_error(binding + " failed: " + (reply ? reply->body : "no reply"));
    }
    std::vector<nlohmann::json> values;
    const nlohmann::json answer = nlohmann::json::parse(reply->body);
    for (const nlohmann::json& output : answer.at("outputs")) {
        values.push_back(output.contains("no_update") ? nlohmann::json("<no_update>") : output.at("value"));
    }
    return values;
}

}  // namespace test_support
