#include "data_service/database_urls.h"

#include <cstdlib>
#include <mutex>
#include <regex>

#include "common/error.h"

namespace data_service {

namespace {

std::string validated(std::string url, const std::string& origin) {
    static const std::regex shape(R"(^https?://[^/\s]+(/\S*)?/$)", std::regex::icase);
    if (!std::regex_match(url, shape)) {
        throw viewer::Error("The records database address " + origin + " '" + url +
                            "' is not an http(s) URL ending in '/'.");
    }
    return url;
}

std::mutex base_url_mutex;
std::string& current_base_url() {
    static std::string url = [] {
        const char* from_environment = std::getenv("ORVALA_BASE_URL");
        if (from_environment != nullptr && *from_environment != '\0') {
            return validated(from_environment, "in ORVALA_BASE_URL");
        }
        return validated(ORVALA_DEFAULT_BASE_URL, "built into the program");
    }();
    return url;
}

}  // namespace

std::string base_url() {
    std::lock_guard lock(base_url_mutex);
    return current_base_url();
}

void set_base_url(std::string url) {
    auto checked = validated(std::move(url), "given");
    std::lock_guard lock(base_url_mutex);
    current_base_url() = std::move(checked);
}

std::string records_url() { return base_url() + "3_Records/"; }
std::string workbook_url() { return base_url() + "1_Earthquakes/" + std::string(WORKBOOK_FILE_NAME); }
std::string envelopes_url() { return base_url() + "2_ShakeMap_Envelopes/"; }
std::string viewer_download_page() { return base_url() + "4_Viewer/"; }

std::string manifest_url() { return base_url() + "4_Viewer/viewer_version.json"; }

}  // namespace data_service
