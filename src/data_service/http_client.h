#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace data_service {

inline constexpr std::string_view USER_AGENT = "OrvalaSendrinWebViewer/1.0";
inline constexpr long REQUEST_TIMEOUT_SECONDS = 30;
inline constexpr long MAX_REDIRECTS = 10;

struct HttpOptions {
    long timeout_seconds = REQUEST_TIMEOUT_SECONDS;  // for connecting and for each wait for data
    bool operator==(const HttpOptions&) const = default;
};

// One HTTP connection kept open between requests (a curl easy handle): fetching several files of a
// host in a row costs one connection. Not for use by two threads at once.
class HttpSession {
public:
    explicit HttpSession(HttpOptions options = {});
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;
    ~HttpSession();

    // GET of the percent-encoded `url` with the viewer's User-Agent, redirects followed; the whole body.
    // Throws viewer::Error naming the URL for an unreachable host, a time-out, an error status (400 and
    // above), a body cut off before its end, or a scheme other than http and https (also on redirects).
    std::string get(std::string_view url);

    const HttpOptions& options() const { return options_; }

private:
    struct Handle;
    HttpOptions options_;
    std::unique_ptr<Handle> handle_;
};

// _request: one GET through the calling thread's own session, so that consecutive requests of one
// thread (the files of one download) share a connection.
std::string request(std::string_view url);

// Replaces the options of request() on every thread from its next call on (tests of slow servers, which
// must not wait the full time-out).
void set_request_options(HttpOptions options);
HttpOptions request_options();

}  // namespace data_service
