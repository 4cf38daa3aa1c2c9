/*
 * Chooses the local server's port, builds the page address and polls that address until the server
 * answers. browser_entry_port takes the port from ORVALA_PORT through parse_port, or asks for a
 * free one. wait_until_ready sets up one curl request with readiness_request and repeats it until
 * a try succeeds or the deadline passes.
 */
#include "app/startup/local_server.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "common/error.h"
#include "common/monotonic_clock.h"
#include "common/text.h"

namespace app {

namespace {

constexpr int MIN_PORT = 1;
constexpr int MAX_PORT = 65535;
constexpr std::size_t MAX_PORT_DIGITS = 5;
constexpr long MILLISECONDS_PER_SECOND = 1000;
constexpr const char* NOT_STARTED_MESSAGE = "The local viewer did not start in time.";

struct CurlDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Returning the full byte count tells libcurl the data was taken; a smaller count would abort the
// transfer as a write error.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

CurlHandle readiness_request(const std::string& address) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init());
    if (!handle) throw viewer::Error("Cannot create an HTTP request to check the local viewer.");
    CURL* curl = handle.get();
    const long try_timeout_ms = static_cast<long>(READY_TRY_TIMEOUT_SECONDS * MILLISECONDS_PER_SECOND);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Makes a status of 400 or above a failed try; otherwise an error page would count as ready.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // The page is on this machine: a proxy from the environment must not be asked for it.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The time-out bounds each step of a try: connecting, and every wait for data.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, try_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds: a constant below 1.0 would truncate to 0, which turns the
    // low-speed check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(READY_TRY_TIMEOUT_SECONDS));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    return handle;
}

}  // namespace

int available_local_port() { return available_port(); }

std::string page_address(int port) {
    return "http://" + std::string(LOOPBACK_HOST) + ":" + std::to_string(port) + "/";
}

int parse_port(std::string_view text) {
    const auto digits = viewer::trim(text);
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    // Leading zeros are allowed; only the significant digits can overflow.
    const auto significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    // Five digits at most keep std::stoi from overflowing: "00080" leaves "80" and gives 80,
    // "99999" converts but fails the range check, and "000" leaves nothing, counts as 0 and is
    // refused too.
    if (all_digits && significant.size() <= MAX_PORT_DIGITS) {
        const int port = significant.empty() ? 0 : std::stoi(std::string(significant));
        if (port >= MIN_PORT && port <= MAX_PORT) return port;
    }
    throw viewer::Error("'" + std::string(text) + "' is not a port number from 1 to 65535.");
}

int browser_entry_port() {
    const char* value = std::getenv("ORVALA_PORT");
    if (value == nullptr || viewer::trim(value).empty()) return available_local_port();
    try {
        return parse_port(value);
    } catch (const viewer::Error& error) {
        throw viewer::Error(std::string("ORVALA_PORT: ") + error.what());
    }
}

void wait_until_ready(const std::string& address, double timeout_seconds) {
    const double deadline = viewer::monotonic_seconds() + timeout_seconds;
    const auto request = readiness_request(address);
    // The deadline is checked only between tries, so a try begun just before it may still succeed
    // after it. A time-out of zero or less sends no request and throws.
    while (viewer::monotonic_seconds() < deadline) {
        if (curl_easy_perform(request.get()) == CURLE_OK) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(READY_RETRY_PAUSE_SECONDS));
    }
    throw viewer::Error(NOT_STARTED_MESSAGE);
}

}  // namespace app
