#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace data_service {

inline constexpr std::string_view USER_AGENT = "OrvalaSendrinWebViewer/1.0";
inline constexpr long REQUEST_TIMEOUT_SECONDS = 30;

struct HttpOptions {
    long timeout_seconds = REQUEST_TIMEOUT_SECONDS;  // for connecting and for each wait for data
};

// One HTTP connection kept open between requests (a curl easy handle): fetching several files of a
// host in a row costs one connection. Not for use by two threads at once.
class HttpSession {
public:
    explicit HttpSession(HttpOptions options = {});
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;
    ~HttpSession();

    // GET of the percent-encoded `url` with the viewer's User-Agent, redirects followed; the whole body.
    // Throws viewer::Error naming the URL for an unreachable host, a time-out, or an error status.
    std::string get(std::string_view url);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// _request: one GET through the calling thread's own session, so that consecutive requests of one
// thread (the files of one download) share a connection.
std::string request(std::string_view url);

}  // namespace data_service
