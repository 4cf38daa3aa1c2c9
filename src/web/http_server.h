#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct Request {
    std::string method;
    std::string path;
    std::vector<std::string> captures;  // the pattern's groups, in order
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(std::string_view name) const;  // "" when absent
};

// Writes one chunk of a streamed reply; false when the client has gone.
using ChunkWriter = std::function<bool(std::string_view chunk)>;

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is streamed (chunked) by calling this until it returns false or the client
    // goes; used for server-sent events.
    std::function<bool(const ChunkWriter&)> stream;
    // When set (by file()), the body is this file, read while it is sent; file_size is its length.
    std::filesystem::path file_path;
    std::uintmax_t file_size = 0;
    // Kept until the file has been sent or the reply dropped: a route can hold a lock on the file
    // through it, so that nobody replaces the file while it is read.
    std::shared_ptr<const void> file_hold;

    static Response json(int status, const std::string& json_text);
    static Response text(int status, std::string text);
    static Response empty(int status);  // e.g. 204
    // A file as attachment (download_name set) or inline; content type from the extension. Throws
    // viewer::Error when the path is not a readable regular file.
    static Response file(const std::filesystem::path& path, const std::string& download_name,
                         bool attachment);
};

// Content type of a file name by its extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view file_name);

using RouteHandler = std::function<Response(const Request&)>;

// What a POST route accepts as its body. A body over `max_bytes` is refused with 413 before it is read
// whole; with `media_type` set, a body of another Content-Type is refused with 415, so that a foreign
// page cannot send one without the browser asking the server first.
struct BodyRule {
    std::size_t max_bytes = 0;
    std::string media_type;  // empty: any
};

// How long a client may take to send a request, as a whole, before its connection is closed.
struct RequestDeadlines {
    std::chrono::milliseconds headers = std::chrono::seconds(10);     // request line and headers
    std::chrono::milliseconds body_floor = std::chrono::seconds(10);  // any body, however small
    std::uint64_t body_bytes_per_second = 1024 * 1024;                // and beyond it, by the body's size
};

struct ServerLimits {
    RequestDeadlines deadlines;
    // The body of a request to a route without a BodyRule of its own, or to no route (an exported
    // image travels as a data URL).
    std::size_t max_body_bytes = 128 * 1024 * 1024;
};

// The HTTP server on the loopback interface: cpp-httplib underneath, every connection on a thread of its
// own, so one request may wait on another of the same server. Every request, whatever its route, must
// name this server in its Host header and come from no page but its own (request_guard.h), or it is
// refused with 403. File replies answer a single byte range with 206. Every body, whatever its
// route and framing (length, chunks, compression), is held to a size limit, and every request to the
// deadlines of `limits`.
class HttpServer {
  public:
    explicit HttpServer(ServerLimits limits = {});
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // `pattern` is a regular expression over the whole path; its groups become Request::captures.
    void get(const std::string& pattern, RouteHandler handler);
    void post(const std::string& pattern, RouteHandler handler);
    void post(const std::string& pattern, RouteHandler handler, BodyRule rule);
    // Serves the files below `folder` under `url_prefix` ("/assets/"); nothing outside the folder.
    void mount(const std::string& url_prefix, const std::filesystem::path& folder);

    // Runs `action` on a thread of the server's own each time the server comes to rest: no route
    // running, and none ended within `quiet`. Once per rest, and only after a route has run. Call
    // before serve(), at most once.
    void when_idle(std::chrono::milliseconds quiet, std::function<void()> action);

    // Binds host:port (port 0: any free port); throws viewer::Error when the port cannot be bound.
    void bind(const std::string& host, int port);
    // Serves until stop(); call after bind(). Returns once every request in progress has ended. A
    // stop() that comes before serve() makes serve() return at once.
    void serve();
    // bind() then serve().
    void listen(const std::string& host, int port);
    // Ends serving; safe from any thread, including a request's own.
    void stop();
    bool is_running() const;
    // The bound port (the system's choice after bind(host, 0)); 0 before bind().
    int port() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
