#include "web/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "common/text.h"
#include "web/byte_range.h"
#include "web/deadline_server.h"
#include "web/idle_trigger.h"
#include "web/listen_socket.h"
#include "web/request_guard.h"
#include "web/static_files.h"

namespace web {
namespace {

// Connections kept open by a page that loads many files and calls bindings in a row.
constexpr std::size_t KEEP_ALIVE_MAX_REQUESTS = 100;
constexpr std::size_t FILE_CHUNK_BYTES = 64 * 1024;
// A kept-alive connection that sends nothing for this long is closed, so idle sockets cannot hold
// threads; the page reconnects at once when it needs to.
constexpr time_t KEEP_ALIVE_IDLE_SECONDS = 3;
// Connections served at once. More wait in the listen queue until one ends: the page needs a handful,
// plus one for each open event stream.
constexpr int MAX_CONNECTIONS = 256;
// Room in the listen queue for a burst of new connections (the kernel may lower it).
constexpr int LISTEN_BACKLOG = 1024;
// While the connection limit is reached, how often the accepting thread looks whether serving ended.
constexpr auto SLOT_WAIT_STEP = std::chrono::milliseconds(100);

std::string regex_escape(std::string_view text) {
    static constexpr std::string_view SPECIAL = R"(\^$.|?*+()[]{})";
    std::string out;
    for (const char c : text) {
        if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Counts the connections in progress so that serving can end only after the last one has, and so that
// no more than a set number are served at once.
class ActiveTasks {
  public:
    void begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // Waits until fewer than `limit` are in progress, or `stopping` is set, then counts one more.
    void begin_within(int limit, const std::atomic<bool>& stopping) {
        std::unique_lock lock(mutex_);
        while (count_ >= limit && !stopping) idle_.wait_for(lock, SLOT_WAIT_STEP);
        ++count_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        --count_;
        idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

// One detached thread per connection: a long event stream or a request that waits on another request
// of the same server never holds up the others, as a fixed pool would. At the connection limit the
// accepting thread waits for a free slot and new clients wait in the listen queue.
class ThreadPerTaskQueue final : public httplib::TaskQueue {
  public:
    ThreadPerTaskQueue(ActiveTasks& tasks, const std::atomic<bool>& stopping)
        : tasks_(tasks), stopping_(stopping) {}

    void enqueue(std::function<void()> task) override {
        tasks_.begin_within(MAX_CONNECTIONS, stopping_);
        try {
            std::thread([this, task]() mutable { run(task); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: serve the connection on the accepting thread rather than drop it.
            run(task);
        }
    }

    void shutdown() override { tasks_.wait_idle(); }

  private:
    void run(std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            // A connection that fails ends alone; the server goes on.
        }
        tasks_.end();
    }

    ActiveTasks& tasks_;
    const std::atomic<bool>& stopping_;
};

Response refusal_response(Refusal refusal) {
    switch (refusal) {
        case Refusal::BadHost:
            return Response::text(400, "Bad request: a request must carry one valid Host header");
        case Refusal::ForeignHost:
            return Response::text(403, "Forbidden: this server answers only requests addressed to it");
        case Refusal::ForeignOrigin:
            break;
    }
    return Response::text(403, "Forbidden: requests from other web pages are refused");
}

Request to_request(const httplib::Request& source, const std::smatch& matches) {
    Request request;
    request.method = source.method;
    request.path = source.path;
    for (std::size_t i = 1; i < matches.size(); ++i) request.captures.push_back(matches[i].str());
    for (const auto& [name, value] : source.params) request.query.emplace(name, value);
    for (const auto& [name, value] : source.headers)
        request.headers.emplace(viewer::to_lower_ascii(name), value);
    request.body = source.body;
    return request;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const auto found = headers.find(viewer::to_lower_ascii(name));
    return found == headers.end() ? std::string() : found->second;
}

// A route that takes a body, matched by this server rather than the library, so that every body
// passes through one bounded reader.
struct BodyRoute {
    std::regex pattern;
    RouteHandler handler;
    BodyRule rule;
};

struct HttpServer::Impl {
    ServerLimits limits;
    DeadlineServer server;
    std::vector<BodyRoute> post_routes;
    ActiveTasks tasks;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> serving{false};
    std::atomic<bool> library_stopped{false};
    bool bound = false;
    int port = 0;
    std::optional<socket_t> listening_socket;
    std::unique_ptr<IdleTrigger> idle;

    explicit Impl(ServerLimits server_limits) : limits(server_limits), server(server_limits.deadlines) {
        server.new_task_queue = [this] { return new ThreadPerTaskQueue(tasks, stop_requested); };
        server.set_socket_options([this](socket_t socket) {
            reuse_address_only(socket);
            listening_socket = socket;
        });
        server.set_keep_alive_max_count(KEEP_ALIVE_MAX_REQUESTS);
        server.set_keep_alive_timeout(KEEP_ALIVE_IDLE_SECONDS);
        // Replies leave in several writes (head, then body); without this, a kept-alive client's delayed
        // acknowledgement holds the second write back by about 40 ms.
        server.set_tcp_nodelay(true);
        server.set_payload_max_length(limits.max_body_bytes);
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return guard(request, response);
        });
        // The library reads a body for a method without a route of its own, or for a route without a
        // content reader, whole and without bound when it comes in chunks. Every method that may carry
        // a body therefore has a reader here, for every path.
        server.Post(".*", read_body([this](const httplib::Request& source) { return post_route(source); }));
        const auto no_route = read_body([this](const httplib::Request&) { return default_route(); });
        server.Put(".*", no_route);
        server.Patch(".*", no_route);
        server.Delete(".*", no_route);
    }

    using RouteChoice = std::pair<const BodyRoute*, std::smatch>;

    RouteChoice default_route() const { return {nullptr, std::smatch()}; }

    RouteChoice post_route(const httplib::Request& source) const {
        for (const BodyRoute& route : post_routes) {
            std::smatch matches;
            if (std::regex_match(source.path, matches, route.pattern)) return {&route, std::move(matches)};
        }
        return default_route();
    }

    httplib::Server::HandlerResponse guard(const httplib::Request& request, httplib::Response& response) {
        // Ranges are answered by file_reply alone; the library would otherwise cut every reply again,
        // whatever its status, and answer overlapping ranges with a body many times the file's size.
        const_cast<httplib::Request&>(request).ranges.clear();
        // The headers are in; from here on the request is held to the time of a small body, and a route
        // that reads a larger one grants it more.
        DeadlineServer::expect_body(0);
        // The library reads the body of this method whole, whatever its size, without asking a route.
        if (request.method == "PRI") {
            DeadlineServer::close_after_reply(request);
            reply(Response::text(405, "Method not allowed"), request, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The fields as sent, not as the library keeps them: it would hide a second Host or Origin, and
        // one it cannot read.
        if (DeadlineServer::request_head_too_large()) {
            DeadlineServer::close_after_reply(request);
            reply(Response::text(431, "The request's header fields are too large"), request, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string_view head = DeadlineServer::request_head();
        const auto refusal =
            refusal_for(field_values(head, "Host"), field_values(head, "Origin"), request.method, port);
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        reply(refusal_response(*refusal), request, response);
        return httplib::Server::HandlerResponse::Handled;
    }

    void reply(const Response& response, const httplib::Request& request, httplib::Response& target) {
        target.status = response.status;
        for (const auto& [name, value] : response.headers) target.set_header(name, value);
        if (response.stream) {
            stream_reply(response, target);
        } else if (!response.file_path.empty()) {
            file_reply(response, request, target);
        } else if (!response.body.empty() || !response.content_type.empty()) {
            target.set_content(response.body, response.content_type);
        }
    }

    void stream_reply(const Response& response, httplib::Response& target) {
        target.set_chunked_content_provider(
            response.content_type, [this, stream = response.stream](std::size_t, httplib::DataSink& sink) {
                bool client_gone = false;
                const ChunkWriter write = [&](std::string_view chunk) {
                    if (stop_requested || client_gone || !sink.is_writable()) return false;
                    if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) client_gone = true;
                    return !client_gone;
                };
                if (!stream(write)) {
                    if (!client_gone) sink.done();
                    return !client_gone;
                }
                return !client_gone && !stop_requested;
            });
    }

    // A file being sent: the stream is closed before the route's hold on the file is let go.
    struct OpenFile {
        OpenFile(std::shared_ptr<const void> file_hold, const std::filesystem::path& path)
            : hold(std::move(file_hold)), stream(path, std::ios::binary) {}
        std::shared_ptr<const void> hold;
        std::ifstream stream;
    };

    static void file_reply(const Response& response, const httplib::Request& request,
                           httplib::Response& target) {
        auto source = std::make_shared<OpenFile>(response.file_hold, response.file_path);
        std::ifstream* const file = &source->stream;
        if (!*file) {
            target.status = 500;
            target.set_content("cannot open '" + response.file_path.string() + "'",
                               "text/plain; charset=utf-8");
            return;
        }
        const std::string size_text = std::to_string(response.file_size);
        target.set_header("Accept-Ranges", "bytes");
        RangeAnswer range;
        if (response.status == 200 && request.method == "GET")
            range = answer_range(request.get_header_value("Range"), response.file_size);
        if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
            target.status = 416;
            target.set_header("Content-Range", "bytes */" + size_text);
            target.set_content("", "");
            return;
        }
        std::uintmax_t first = 0;
        std::uintmax_t length = response.file_size;
        if (range.kind == RangeAnswer::Kind::Part) {
            first = range.first;
            length = range.length;
            target.status = 206;
            target.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(first + length - 1) + "/" + size_text);
        }
        target.set_content_provider(
            static_cast<std::size_t>(length), response.content_type,
            [source, file, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string buffer(std::min(length, FILE_CHUNK_BYTES), '\0');
                file->seekg(static_cast<std::streamoff>(first + offset));
                file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto read = static_cast<std::size_t>(file->gcount());
                // A file that shrank while it is sent cannot meet its announced
                // length: drop the connection.
                if (read == 0) return false;
                return sink.write(buffer.data(), read);
            });
    }

    httplib::Server::Handler wrap(RouteHandler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& request,
                                                    httplib::Response& response) {
            const IdleTrigger::Work work(idle.get());
            run(handler, to_request(request, request.matches), request, response);
        };
    }

    void run(const RouteHandler& handler, const Request& request, const httplib::Request& source,
             httplib::Response& response) {
        try {
            reply(handler(request), source, response);
        } catch (const std::exception& error) {
            reply(Response::text(500, error.what()), source, response);
        } catch (...) {
            reply(Response::text(500, "Internal server error"), source, response);
        }
    }

    // Reads the body for the route that `choose` picks (none: not found) under that route's rule, or
    // the server's limit without one.
    template <typename Choose>
    httplib::Server::HandlerWithContentReader read_body(Choose choose) {
        return [this, choose](const httplib::Request& source, httplib::Response& response,
                              const httplib::ContentReader& read_content) {
            const IdleTrigger::Work work(idle.get());
            const auto [route, matches] = choose(source);
            const BodyRule rule = route ? route->rule : BodyRule{limits.max_body_bytes, {}};
            // A body is refused as soon as it is known to pass the limit: a declared length before a byte
            // of it is read, one that comes in chunks or compressed at the first byte past the limit.
            // Nothing more of it is kept; the connection ends after the answer, and what the client still
            // sends meanwhile is dropped so that it sees the answer.
            const bool wrong_type = route && !rule.media_type.empty() &&
                                    !has_media_type(source.get_header_value("Content-Type"), rule.media_type);
            const bool has_length = source.has_header("Content-Length");
            const auto declared = source.get_header_value<std::uint64_t>("Content-Length");
            const bool declared_over = has_length && declared > rule.max_bytes;
            DeadlineServer::expect_body(has_length ? std::min<std::uint64_t>(declared, rule.max_bytes)
                                                   : rule.max_bytes);
            Request request = to_request(source, matches);
            const bool keep = route && !wrong_type;
            std::uint64_t received = 0;
            const bool read_whole = !declared_over && read_content([&](const char* data, std::size_t length) {
                received += length;
                if (received > rule.max_bytes) return false;
                if (keep) request.body.append(data, length);
                return true;
            });
            DeadlineServer::expect_body(0);
            const bool over_limit = declared_over || received > rule.max_bytes;
            if (over_limit) {
                DeadlineServer::close_after_reply_unread(source);
            } else if (!read_whole) {
                // Cut off or malformed on the way: the connection cannot carry another request.
                DeadlineServer::close_after_reply(source);
            }
            if (wrong_type) {
                reply(Response::text(415, "The body must be of type " + rule.media_type), source, response);
            } else if (over_limit) {
                reply(Response::text(413,
                                     "The body is larger than " + std::to_string(rule.max_bytes) + " bytes"),
                      source, response);
            } else if (!read_whole) {
                reply(Response::text(400, "The body did not arrive whole"), source, response);
            } else if (!route) {
                reply(Response::text(404, "Not found"), source, response);
            } else {
                run(route->handler, request, source, response);
            }
        };
    }
};

HttpServer::HttpServer(ServerLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() {
    stop();
    impl_->tasks.wait_idle();
}

void HttpServer::get(const std::string& pattern, RouteHandler handler) {
    impl_->server.Get(pattern, impl_->wrap(std::move(handler)));
}

void HttpServer::post(const std::string& pattern, RouteHandler handler) {
    post(pattern, std::move(handler), BodyRule{impl_->limits.max_body_bytes, {}});
}

void HttpServer::post(const std::string& pattern, RouteHandler handler, BodyRule rule) {
    impl_->post_routes.push_back({std::regex(pattern), std::move(handler), std::move(rule)});
}

void HttpServer::mount(const std::string& url_prefix, const std::filesystem::path& folder) {
    get(regex_escape(url_prefix) + "(.*)", [folder](const Request& request) {
        const auto file = resolve_static_file(folder, request.captures.at(0));
        if (!file) return Response::text(404, "Not found");
        return Response::file(*file, {}, false);
    });
}

void HttpServer::when_idle(std::chrono::milliseconds quiet, std::function<void()> action) {
    if (impl_->idle) throw viewer::Error("the local server already has an action for its rests");
    impl_->idle = std::make_unique<IdleTrigger>(quiet, std::move(action));
}

void HttpServer::bind(const std::string& host, int port) {
    if (impl_->bound)
        throw viewer::Error("the local server is already bound to port " + std::to_string(impl_->port));
    errno = 0;
    int bound_port = port;
    if (port == 0) {
        bound_port = impl_->server.bind_to_any_port(host);
    } else if (!impl_->server.bind_to_port(host, port)) {
        bound_port = -1;
    }
    if (bound_port <= 0) {
        const int reason = errno;
        std::string message = "Cannot serve on " + host + " port " + std::to_string(port);
        if (reason != 0) message += ": " + std::string(std::strerror(reason));
        throw viewer::Error(message);
    }
    if (impl_->listening_socket) widen_listen_backlog(*impl_->listening_socket, LISTEN_BACKLOG);
    impl_->bound = true;
    impl_->port = bound_port;
}

void HttpServer::serve() {
    if (!impl_->bound) throw viewer::Error("the local server must be bound before it serves");
    impl_->serving = true;
    if (!impl_->stop_requested) impl_->server.listen_after_bind();
    impl_->serving = false;
}

void HttpServer::listen(const std::string& host, int port) {
    bind(host, port);
    serve();
}

void HttpServer::stop() {
    impl_->stop_requested = true;
    // The library ignores a stop that comes before its loop has started; wait for the loop instead of
    // losing the request.
    while (impl_->serving && !impl_->server.is_running()) std::this_thread::yield();
    // The library's stop may run only once: a second one would close an already closed socket.
    if (!impl_->library_stopped.exchange(true)) impl_->server.stop();
}

bool HttpServer::is_running() const { return impl_->server.is_running(); }

int HttpServer::port() const { return impl_->port; }

}  // namespace web
