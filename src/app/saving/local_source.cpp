#include "app/saving/local_source.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <string>

#include "common/text.h"

namespace app {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// One part of a parsed URL; empty when the URL has none.
std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    const CurlText owned(text);
    return std::string(owned.get());
}

}  // namespace

bool is_local_source(std::string_view url, int server_port) {
    // curl's own parser reads the address exactly as the download will, so tricks such as user names
    // ("http://127.0.0.1@other.example/") cannot make the check and the request disagree.
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return false;
    const std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;

    const std::string scheme = viewer::to_lower_ascii(url_part(parsed.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return false;
    const std::string host = viewer::to_lower_ascii(url_part(parsed.get(), CURLUPART_HOST));
    if (host != "127.0.0.1" && host != "localhost") return false;
    if (!url_part(parsed.get(), CURLUPART_USER).empty()) return false;

    const std::string port_text = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    int port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    return error == std::errc() && end == port_text.data() + port_text.size() && port == server_port;
}

}  // namespace app
