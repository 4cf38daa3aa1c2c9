#include "web/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "web/static_files.h"

namespace web {
namespace {

// Connections kept open by a page that loads many files and calls bindings in a row.
constexpr std::size_t KEEP_ALIVE_MAX_REQUESTS = 100;
constexpr std::size_t FILE_CHUNK_BYTES = 64 * 1024;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string regex_escape(std::string_view text) {
    static constexpr std::string_view SPECIAL = R"(\^$.|?*+()[]{})";
    std::string out;
    for (const char c : text) {
        if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Counts the requests in progress so that serving can end only after the last one has.
class ActiveTasks {
  public:
    void begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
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
// of the same server never holds up the others, as a fixed pool would.
class ThreadPerTaskQueue final : public httplib::TaskQueue {
  public:
    explicit ThreadPerTaskQueue(ActiveTasks& tasks) : tasks_(tasks) {}

    void enqueue(std::function<void()> task) override {
        tasks_.begin();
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
};

// Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second server bind a port that
// is already serving, so the bind error the start-up relies on would never come.
void exclusive_socket_options(socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

Request to_request(const httplib::Request& source) {
    Request request;
    request.method = source.method;
    request.path = source.path;
    for (std::size_t i = 1; i < source.matches.size(); ++i)
        request.captures.push_back(source.matches[i].str());
    for (const auto& [name, value] : source.params) request.query.emplace(name, value);
    for (const auto& [name, value] : source.headers) request.headers.emplace(lower_ascii(name), value);
    request.body = source.body;
    return request;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const auto found = headers.find(lower_ascii(name));
    return found == headers.end() ? std::string() : found->second;
}

struct HttpServer::Impl {
    httplib::Server server;
    ActiveTasks tasks;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> serving{false};
    std::atomic<bool> library_stopped{false};
    bool bound = false;
    int port = 0;

    Impl() {
        server.new_task_queue = [this] { return new ThreadPerTaskQueue(tasks); };
        server.set_socket_options(exclusive_socket_options);
        server.set_keep_alive_max_count(KEEP_ALIVE_MAX_REQUESTS);
    }

    void reply(const Response& response, httplib::Response& target) {
        target.status = response.status;
        for (const auto& [name, value] : response.headers) target.set_header(name, value);
        if (response.stream) {
            stream_reply(response, target);
        } else if (!response.file_path.empty()) {
            file_reply(response, target);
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

    static void file_reply(const Response& response, httplib::Response& target) {
        auto file = std::make_shared<std::ifstream>(response.file_path, std::ios::binary);
        if (!*file) {
            target.status = 500;
            target.set_content("cannot open '" + response.file_path.string() + "'",
                               "text/plain; charset=utf-8");
            return;
        }
        target.set_content_provider(static_cast<std::size_t>(response.file_size), response.content_type,
                                    [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        std::string buffer(std::min(length, FILE_CHUNK_BYTES), '\0');
                                        file->seekg(static_cast<std::streamoff>(offset));
                                        file->read(buffer.data(),
                                                   static_cast<std::streamsize>(buffer.size()));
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
            try {
                reply(handler(to_request(request)), response);
            } catch (const std::exception& error) {
                reply(Response::text(500, error.what()), response);
            } catch (...) {
                reply(Response::text(500, "Internal server error"), response);
            }
        };
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() {
    stop();
    impl_->tasks.wait_idle();
}

void HttpServer::get(const std::string& pattern, RouteHandler handler) {
    impl_->server.Get(pattern, impl_->wrap(std::move(handler)));
}

void HttpServer::post(const std::string& pattern, RouteHandler handler) {
    impl_->server.Post(pattern, impl_->wrap(std::move(handler)));
}

void HttpServer::mount(const std::string& url_prefix, const std::filesystem::path& folder) {
    get(regex_escape(url_prefix) + "(.*)", [folder](const Request& request) {
        const auto file = resolve_static_file(folder, request.captures.at(0));
        if (!file) return Response::text(404, "Not found");
        return Response::file(*file, {}, false);
    });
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
