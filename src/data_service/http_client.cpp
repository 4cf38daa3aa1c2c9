#include "data_service/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "common/error.h"
#include "data_service/url.h"

namespace data_service {

namespace {

// A transfer slower than this many bytes a second for the whole time-out counts as a server that
// stopped answering; the time-out then applies to each wait for data, not to the whole transfer.
constexpr long LOWEST_SPEED_BYTES_PER_SECOND = 1;
constexpr const char* ALLOWED_PROTOCOLS = "http,https";
constexpr int FIRST_ERROR_STATUS = 400;

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw viewer::Error("cannot initialise the HTTP client");
        }
    });
}

std::atomic<long> request_timeout_seconds{REQUEST_TIMEOUT_SECONDS};

}  // namespace

// Owns one curl easy handle and what its callbacks write into.
struct HttpSession::Handle {
    CURL* curl = nullptr;
    std::string body;
    std::string status_reason;  // the reason phrase of the last status line received
    char error_text[CURL_ERROR_SIZE] = {};

    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

namespace {

size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    body->append(data, size * count);
    return size * count;
}

// Keeps the reason phrase of each status line ("HTTP/1.1 404 Not Found"); after redirects the last
// one belongs to the final answer.
size_t read_header(char* data, size_t size, size_t count, void* user) {
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        auto* reason = static_cast<std::string*>(user);
        reason->clear();
        const auto code_start = line.find(' ');
        const auto reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        if (reason_start != std::string_view::npos) {
            auto text = line.substr(reason_start + 1);
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
            reason->assign(text);
        }
    }
    return size * count;
}

template <typename Value>
void set_option(CURL* curl, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK) {
        throw viewer::Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code));
    }
}

std::string describe_failure(CURLcode code, const char* detail_text, long timeout_seconds) {
    const std::string detail = *detail_text != '\0' ? detail_text : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "the server did not answer within " + std::to_string(timeout_seconds) + " seconds (" + detail + ")";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "cannot find the server (" + detail + ")";
        case CURLE_COULDNT_CONNECT:
            return "cannot connect to the server (" + detail + ")";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return "the connection closed before the whole answer arrived (" + detail + ")";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "only http and https addresses can be fetched (" + detail + ")";
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects (" + detail + ")";
        default:
            return detail;
    }
}

}  // namespace

HttpSession::HttpSession(HttpOptions options) : options_(options), handle_(std::make_unique<Handle>()) {
    initialise_curl_once();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr) throw viewer::Error("cannot create an HTTP client");
    CURL* curl = handle_->curl;
    set_option(curl, CURLOPT_NOSIGNAL, 1L);
    set_option(curl, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    set_option(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    set_option(curl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    set_option(curl, CURLOPT_CONNECTTIMEOUT, options_.timeout_seconds);
    set_option(curl, CURLOPT_LOW_SPEED_LIMIT, LOWEST_SPEED_BYTES_PER_SECOND);
    set_option(curl, CURLOPT_LOW_SPEED_TIME, options_.timeout_seconds);
    set_option(curl, CURLOPT_WRITEFUNCTION, append_body);
    set_option(curl, CURLOPT_WRITEDATA, &handle_->body);
    set_option(curl, CURLOPT_HEADERFUNCTION, read_header);
    set_option(curl, CURLOPT_HEADERDATA, &handle_->status_reason);
    set_option(curl, CURLOPT_ERRORBUFFER, handle_->error_text);
}

HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;
HttpSession::~HttpSession() = default;

std::string HttpSession::get(std::string_view url) {
    if (!handle_) throw viewer::Error("cannot fetch '" + std::string(url) + "': the HTTP session was moved away");
    const std::string encoded = percent_encode_url(url);
    Handle& handle = *handle_;
    handle.body.clear();
    handle.status_reason.clear();
    handle.error_text[0] = '\0';
    set_option(handle.curl, CURLOPT_HTTPGET, 1L);
    set_option(handle.curl, CURLOPT_URL, encoded.c_str());

    const CURLcode code = curl_easy_perform(handle.curl);
    if (code != CURLE_OK) {
        handle.body.clear();
        throw viewer::Error("cannot fetch '" + std::string(url) + "': " +
                            describe_failure(code, handle.error_text, options_.timeout_seconds));
    }
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_ERROR_STATUS) {
        handle.body.clear();
        std::string message = "cannot fetch '" + std::string(url) + "': the server answered with HTTP status " +
                              std::to_string(status);
        if (!handle.status_reason.empty()) message += " (" + handle.status_reason + ")";
        throw viewer::Error(message);
    }
    std::string body;
    body.swap(handle.body);
    return body;
}

std::string request(std::string_view url) {
    // One session per thread: request threads of the server never share a handle, and the files of
    // one download, fetched on one thread, reuse its connection.
    thread_local std::optional<HttpSession> session;
    const HttpOptions wanted = request_options();
    if (!session || !(session->options() == wanted)) session.emplace(wanted);
    return session->get(url);
}

void set_request_options(HttpOptions options) { request_timeout_seconds.store(options.timeout_seconds); }

HttpOptions request_options() { return HttpOptions{request_timeout_seconds.load()}; }

}  // namespace data_service
