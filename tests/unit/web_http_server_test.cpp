/*
 * Drives web::HttpServer over real loopback connections, from routing and reply headers through
 * folder mounts, streams and shutdown to the checks on hosts, origins, bodies and deadlines. Most
 * tests register routes, wrap the server in a Serving object and send requests to the port it
 * reports; the stop and bind tests call bind, serve and stop themselves. The httplib client is
 * used where a parsed reply is enough, and raw sockets where the exact bytes sent or received
 * matter. Handlers run on other threads than the test body, so whatever they change and the test
 * reads is atomic or guarded by a mutex.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/error.h"
#include "support/loopback_socket.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "web/http_server.h"
#include "web_serving.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HasSubstr;
using web::Request;
using web::Response;
using web_test::CLIENT_TIMEOUT;
using web_test::Serving;

// The reply exactly as sent: the library's client decodes percent escapes in header values.
std::string raw_get(int port, const std::string& path) {
    test_support::LoopbackSocket socket;
    std::string reply;
    if (socket.connect(port)) {
        // Asking the server to close is what ends the receive loop below: it reads until receive
        // returns zero or less, which on a kept-alive connection would not happen right after the
        // reply.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        // A failed connect or a short send leaves the reply empty, so callers need at least one
        // check for text that must be present.
        if (socket.send(request.data(), request.size()) == static_cast<std::ptrdiff_t>(request.size())) {
            char buffer[4096];
            for (std::ptrdiff_t n; (n = socket.receive(buffer, sizeof buffer)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return reply;
}

TEST(WebHttpServer, RoutesPassCapturesQueryHeadersAndBody) {
    web::HttpServer server;
    // The two groups become request.captures in order, so /items/42/abc yields "42" and "abc". The
    // pattern has to cover the whole path, as the 404 for /items/42/abc/more below shows.
    server.get(R"(/items/(\d+)/([a-z]+))", [](const Request& request) {
        json query = json::object();
        for (const auto& [name, value] : request.query) query[name] = value;
        // The handler sends back what it was given as one JSON object, so the test can compare
        // every part of the parsed request in a single expectation.
        return Response::json(200, json{{"method", request.method},
                                        {"path", request.path},
                                        {"captures", request.captures},
                                        {"query", query},
                                        {"header", request.header("X-Viewer-Test")}}
                                       .dump());
    });
    server.post("/echo", [](const Request& request) { return Response::text(200, request.body); });
    Serving serving(server);
    auto client = serving.client();

    // The header goes out in lower case while the handler asks for "X-Viewer-Test", so this also
    // shows that the lookup ignores letter case. The query string must not show up in
    // request.path.
    const auto got = client.Get("/items/42/abc?station=ST01", {{"x-viewer-test", "yes"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(got->body), (json{{"method", "GET"},
                                            {"path", "/items/42/abc"},
                                            {"captures", {"42", "abc"}},
                                            {"query", {{"station", "ST01"}}},
                                            {"header", "yes"}}));

    const auto posted = client.Post("/echo", "payload", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "payload");

    // Three ways to miss: "x" is not a digit, "/more" is left over after the pattern, and "/other"
    // resembles no route at all.
    for (const char* path : {"/items/x/abc", "/items/42/abc/more", "/other"}) {
        SCOPED_TRACE(path);
        const auto missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
    }
}

TEST(WebHttpServer, RepliesOfEachKind) {
    web::HttpServer server;
    server.get("/json", [](const Request&) { return Response::json(400, R"({"ok":false})"); });
    server.get("/empty", [](const Request&) { return Response::empty(204); });
    server.get("/text", [](const Request&) {
        // The factory sets status, body and content type; headers added afterwards are sent as
        // well and do not replace the content type, which is checked separately below.
        Response response = Response::text(404, "No such event");
        response.headers.emplace_back("X-Extra", "1");
        return response;
    });
    // A viewer::Error that leaves a handler is turned into a 500 whose plain body is the error's
    // message, so the text of such errors reaches the client as written.
    server.get("/fails",
               [](const Request&) -> Response { throw viewer::Error("Unable to load the event."); });
    Serving serving(server);
    auto client = serving.client();

    const auto json_reply = client.Get("/json");
    ASSERT_TRUE(json_reply);
    EXPECT_EQ(json_reply->status, 400);
    EXPECT_EQ(json_reply->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json_reply->body, R"({"ok":false})");

    const auto empty = client.Get("/empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->body, "");

    const auto text = client.Get("/text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 404);
    EXPECT_EQ(text->body, "No such event");
    EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(text->get_header_value("X-Extra"), "1");

    const auto failed = client.Get("/fails");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "Unable to load the event.");
}

TEST(WebHttpServer, ContentTypesFollowTheExtensionInAnyCase) {
    // Only the last extension counts, compared without letter case: "MAP.JPEG" is a JPEG, while
    // "archive.tar.gz" is judged by ".gz". An extension outside the known ones, or none as in
    // "README", falls back to application/octet-stream.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"index.html", "text/html; charset=utf-8"},
        {"runtime.js", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"viewer_version.json", "application/json"},
        {"logo.png", "image/png"},
        {"Loghi.jpg", "image/jpeg"},
        {"MAP.JPEG", "image/jpeg"},
        {"paper.pdf", "application/pdf"},
        {"event.zip", "application/zip"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"star.svg", "image/svg+xml"},
        {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(web::content_type_for(name), type);
    }
}

TEST(WebHttpServer, FileRepliesAsAttachmentOrInline) {
    test_support::TempDir folder;
    // 307207 bytes, an odd size that does not end on a round block boundary. The fill repeats
    // every 251 bytes (0, 31, 62 and so on), which does not line up with power-of-two blocks, so a
    // block sent twice, dropped or swapped would change the comparison.
    std::string large(300 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
    test_support::write_text_file(folder / "package.bin", large);
    test_support::write_text_file(folder / "map.png", "PNG bytes");

    web::HttpServer server;
    // This handler and the two after it hold the folder by reference. The folder is declared
    // before the server and the Serving object, so it is destroyed after both.
    server.get("/zip", [&](const Request&) {
        return Response::file(folder / "package.bin", "2024-01-02 event.zip", true);
    });
    server.get("/inline", [&](const Request&) { return Response::file(folder / "map.png", "", false); });
    // The name carries a quote, a line break followed by what looks like a header of its own, and
    // a two-byte UTF-8 letter. Each needs different treatment in the quoted and in the
    // percent-encoded form of the file name.
    server.get("/awkward", [&](const Request&) {
        return Response::file(folder / "map.png", "a\"b\r\nSet-Cookie: x=1 \xc3\xa8.png", true);
    });
    Serving serving(server);
    auto client = serving.client();

    const auto zip = client.Get("/zip");
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->status, 200);
    // The type follows the download name "2024-01-02 event.zip", not the stored "package.bin". The
    // inline route passes an empty name, and there the type comes from the file itself, map.png.
    EXPECT_EQ(zip->get_header_value("Content-Type"), "application/zip");
    EXPECT_THAT(raw_get(serving.port(), "/zip"),
                HasSubstr("\r\nContent-Disposition: attachment; filename=\"2024-01-02 event.zip\"; "
                          "filename*=UTF-8''2024-01-02%20event.zip\r\n"));
    EXPECT_EQ(zip->get_header_value("Content-Length"), std::to_string(large.size()));
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print 300 KB of binary data.
    EXPECT_TRUE(zip->body == large);

    const auto shown = client.Get("/inline");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(shown->get_header_value("Content-Disposition"), "inline");
    EXPECT_EQ(shown->body, "PNG bytes");

    // Quotes, line breaks and non-ASCII bytes can neither split the header nor break its quoting.
    const std::string awkward = raw_get(serving.port(), "/awkward");
    // An empty reply would pass this check too; the next expectation, which needs the full header
    // line, is what proves that a reply came.
    EXPECT_THAT(awkward, testing::Not(HasSubstr("\nSet-Cookie")));
    // In the quoted form the quote, CR, LF and each of the two bytes of the accented letter become
    // one underscore, giving "a_b__Set-Cookie: x=1 __.png". The filename* form keeps them all as
    // percent escapes: %22, %0D%0A and %C3%A8.
    EXPECT_THAT(awkward,
                HasSubstr("\r\nContent-Disposition: attachment; filename=\"a_b__Set-Cookie: x=1 __.png\"; "
                          "filename*=UTF-8''a%22b%0D%0ASet-Cookie%3A%20x%3D1%20%C3%A8.png\r\n"));

    // The path is checked when the reply is built, not when it is sent: a missing file and a
    // folder both throw at once. Inside a route this would reach the client as a 500, like the
    // throwing route in RepliesOfEachKind.
    EXPECT_THROW(Response::file(folder / "missing.zip", "x.zip", true), viewer::Error);
    EXPECT_THROW(Response::file(folder.path(), "x.zip", true), viewer::Error);
}

TEST(WebHttpServer, MountServesOnlyRegularFilesInsideItsFolder) {
    test_support::TempDir root;
    test_support::write_text_file(root / "site" / "style.css", "body{}");
    test_support::write_text_file(root / "site" / "sub" / "app.js", "let a;");
    test_support::write_text_file(root / "site" / "with space.txt", "spaced");
    test_support::write_text_file(root / "secret.txt", "secret");
    std::filesystem::create_directory(root / "site" / "folder");
    // Links out of the folder; where the system cannot make them (mingw's library on Windows), those
    // two paths simply do not exist and must answer 404 all the same.
    std::error_code no_links;
    std::filesystem::create_symlink(root / "secret.txt", root / "site" / "link.txt", no_links);
    std::filesystem::create_directory_symlink(root.path(), root / "site" / "up", no_links);

    web::HttpServer server;
    // Only "site" is mounted. secret.txt lies one level above it, so any path below that returns
    // its content has left the mounted folder.
    server.mount("/site/", root / "site");
    Serving serving(server);
    auto client = serving.client();

    const std::vector<std::pair<std::string, std::string>> served{
        {"/site/style.css", "body{}"}, {"/site/sub/app.js", "let a;"}, {"/site/with%20space.txt", "spaced"}};
    for (const auto& [path, body] : served) {
        SCOPED_TRACE(path);
        const auto reply = client.Get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, body);
    }
    EXPECT_EQ(client.Get("/site/sub/app.js")->get_header_value("Content-Type"),
              "text/javascript; charset=utf-8");

    // %252e decodes once to the text "%2e" and must not be decoded again. %5c is a backslash, a
    // separator on Windows. A second slash leaves "/etc/passwd" after the prefix, and joining an
    // absolute path with std::filesystem replaces the base folder. "%00" would cut the name short
    // in a C string. "/site/./style.css" is refused although the file exists, and folders get
    // neither a listing nor an index page.
    for (const char* path : {"/site/../secret.txt", "/site/%2e%2e/secret.txt", "/site/%2E%2E%2Fsecret.txt",
                             "/site/sub/%2e%2e/%2e%2e/secret.txt", "/site/%252e%252e/secret.txt",
                             "/site/sub%5c..%5c..%5csecret.txt", "/site//etc/passwd", "/site/%2Fetc%2Fpasswd",
                             "/site/./style.css", "/site/link.txt", "/site/up/secret.txt", "/site/folder",
                             "/site/", "/site/missing.css", "/site/style.css%00.png"}) {
        SCOPED_TRACE(path);
        const auto reply = client.Get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
        // Several of the paths contain "secret" themselves, so this also demands that the 404 body
        // does not repeat the requested path.
        EXPECT_THAT(reply->body, testing::Not(HasSubstr("secret")));
    }
}

// Requests that can only finish together: each waits until all have arrived. A pool with fewer
// threads than requests would hold some back, and the waiting ones would give up.
TEST(WebHttpServer, EveryRequestRunsOnAThreadOfItsOwn) {
    constexpr int REQUESTS = 24;
    std::mutex mutex;
    std::condition_variable all_arrived;
    int arrived = 0;

    web::HttpServer server;
    server.get("/together", [&](const Request&) {
        std::unique_lock lock(mutex);
        ++arrived;
        all_arrived.notify_all();
        // wait_for gives up the mutex while it sleeps, which lets the other handlers in to count
        // themselves. The count never goes down, so a handler that wakes late still sees 24. The
        // result is the predicate's last value: false means the time ran out before all had
        // arrived.
        const bool met = all_arrived.wait_for(lock, CLIENT_TIMEOUT, [&] { return arrived >= REQUESTS; });
        return Response::text(200, met ? "met" : "alone");
    });
    server.get("/inner", [](const Request&) { return Response::text(200, "inner answer"); });
    Serving serving(server);
    // Registered only now because the handler makes its client from the Serving object. It calls
    // the same server while its own request is still open, so the inner request needs a second
    // thread to be answered.
    server.get("/outer", [&](const Request&) {
        auto client = serving.client();
        const auto inner = client.Get("/inner");
        return Response::text(200, inner ? "outer got " + inner->body : "outer got nothing");
    });

    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < REQUESTS; ++i) {
        // The async policy is needed: a deferred task would start only when its future is read,
        // one after the other, and the requests could never meet.
        replies.push_back(std::async(std::launch::async, [&] {
            auto client = serving.client();
            const auto reply = client.Get("/together");
            return reply ? reply->body : std::string("no reply");
        }));
    }
    for (auto& reply : replies) EXPECT_EQ(reply.get(), "met");

    const auto outer = serving.client().Get("/outer");
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->body, "outer got inner answer");
}

TEST(WebHttpServer, StreamsChunksUntilTheStreamEndsOrTheClientGoes) {
    std::atomic<bool> endless_saw_client_leave{false};
    web::HttpServer server;
    server.get("/events", [](const Request&) {
        Response response;
        response.content_type = "text/event-stream";
        response.headers.emplace_back("Cache-Control", "no-cache");
        // The counter lives on the heap because the stream function goes on being called after the
        // handler has returned. The lambda is not mutable, so it counts through the pointer, and
        // copies of the function would share one count.
        auto sent = std::make_shared<int>(0);
        // Returning true asks to be called again, false ends the stream. The third call writes
        // "data: 3", then 3 < 3 is false and the body is complete.
        response.stream = [sent](const web::ChunkWriter& write) {
            ++*sent;
            if (!write("data: " + std::to_string(*sent) + "\n\n")) return false;
            return *sent < 3;
        };
        return response;
    });
    server.get("/endless", [&](const Request&) {
        Response response;
        response.content_type = "text/event-stream";
        // The reference capture reaches only endless_saw_client_leave, which belongs to the test
        // body. A reference to a local of the handler would dangle, since the handler has returned
        // by the time this runs.
        response.stream = [&](const web::ChunkWriter& write) {
            std::this_thread::sleep_for(5ms);
            // A failed write is how the stream learns that the client has gone, so the flag is set
            // only on that path.
            if (write(": heartbeat\n\n")) return true;
            endless_saw_client_leave = true;
            return false;
        };
        return response;
    });
    Serving serving(server);
    auto client = serving.client();

    std::vector<std::string> chunks;
    // The pieces are joined before they are compared, because the client may hand over the data in
    // other portions than the server wrote.
    const auto events = client.Get("/events", [&](const char* data, std::size_t length) {
        chunks.emplace_back(data, length);
        return true;
    });
    ASSERT_TRUE(events);
    EXPECT_EQ(events->get_header_value("Content-Type"), "text/event-stream");
    EXPECT_EQ(events->get_header_value("Transfer-Encoding"), "chunked");
    std::string body;
    for (const auto& chunk : chunks) body += chunk;
    EXPECT_EQ(body, "data: 1\n\ndata: 2\n\ndata: 3\n\n");

    int received = 0;
    // The receiver returns true twice and false on the third call, which makes httplib's client
    // give up the request in the middle of the stream.
    client.Get("/endless", [&](const char*, std::size_t) { return ++received < 3; });
    // The server notices the departure only when a later heartbeat cannot be written, so the test
    // polls the flag up to a deadline instead of checking it once.
    const auto deadline = std::chrono::steady_clock::now() + CLIENT_TIMEOUT;
    while (!endless_saw_client_leave && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(endless_saw_client_leave);
}

// An event stream that lasts until the client goes or the server stops.
Response endless_stream(const Request&) {
    Response response;
    response.content_type = "text/event-stream";
    response.stream = [](const web::ChunkWriter& write) {
        std::this_thread::sleep_for(5ms);
        // The result of write is passed straight on: as long as it succeeds the stream is called
        // again, and the first failure ends it. Without the pause above this would send heartbeats
        // as fast as the connection takes them.
        return write(": heartbeat\n\n");
    };
    return response;
}

// A page keeps its event stream open for as long as it shows; the server must come to rest all the
// same once its requests have ended.
TEST(WebHttpServer, ComesToRestAfterEachBurstOfRequestsWhileAStreamStaysOpen) {
    std::mutex mutex;
    std::condition_variable changed;
    int rests = 0;
    bool stream_open = false;
    std::atomic<bool> leaving{false};

    web::HttpServer server;
    // The callback runs while the test body is reading the same count, hence the lock. With a
    // delay of 0ms each rest can be seen as soon as the server has no request left to finish.
    server.when_idle(0ms, [&] {
        const std::lock_guard lock(mutex);
        ++rests;
        changed.notify_all();
    });
    server.get("/stream", endless_stream);
    server.get("/work", [](const Request&) { return Response::text(200, "done"); });
    server.post("/work", [](const Request& request) { return Response::text(200, request.body); });
    Serving serving(server);
    // The predicate is evaluated with the mutex held, so it may read rests and stream_open
    // directly. It must not lock the mutex itself, since std::mutex cannot be locked twice by one
    // thread.
    const auto wait_for = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, CLIENT_TIMEOUT, done);
    };

    // Plays the open page on a thread of its own, because Get returns only when the stream ends.
    // Each heartbeat reports that the stream is open and then asks whether to stay; once leaving
    // is set, the next heartbeat ends the request.
    std::thread page([&] {
        serving.client().Get("/stream", [&](const char*, std::size_t) {
            const std::lock_guard lock(mutex);
            stream_open = true;
            changed.notify_all();
            return !leaving;
        });
    });
    // The stream's own request has come to rest: it counts once, like any other.
    ASSERT_TRUE(wait_for([&] { return stream_open && rests >= 1; }));
    int before = 0;
    {
        // The count is taken before the request is sent, so only a rest that comes later can
        // satisfy the wait. The braces release the mutex again before wait_for needs it.
        const std::lock_guard lock(mutex);
        before = rests;
    }
    const auto got = serving.client().Get("/work");
    ASSERT_TRUE(got);
    EXPECT_TRUE(wait_for([&] { return rests > before; }));
    {
        const std::lock_guard lock(mutex);
        before = rests;
    }
    const auto posted = serving.client().Post("/work", "body", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "body");
    EXPECT_TRUE(wait_for([&] { return rests > before; }));
    // Must come before the join: the page thread leaves its stream only after it has seen this
    // flag, and join would otherwise wait for as long as the stream lasts.
    leaving = true;
    page.join();
}

TEST(WebHttpServer, StopEndsServingFromAnyThreadAndEndsOpenStreams) {
    web::HttpServer server;
    server.get("/quit", [&](const Request&) {
        // Called from inside a request the server is still handling. Stopping must neither wait
        // for this handler, which would deadlock, nor lose its reply, which the client expects to
        // read as "stopping".
        server.stop();
        return Response::text(200, "stopping");
    });
    server.get("/endless", endless_stream);
    // Port 0 lets the system pick a free port, which port() reports afterwards. serve blocks until
    // the server is stopped, so it gets a thread of its own.
    server.bind("127.0.0.1", 0);
    auto serving = std::async(std::launch::async, [&] { server.serve(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);

    std::atomic<int> heartbeats{0};
    auto listener = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", server.port());
        // The receiver returns true on each heartbeat, so this client does not leave by itself and
        // only the stop can end its stream. The wait below makes sure the stream is really open
        // before /quit is sent.
        client.Get("/endless", [&](const char*, std::size_t) { return ++heartbeats > 0; });
    });
    while (heartbeats == 0) std::this_thread::sleep_for(1ms);

    httplib::Client client("127.0.0.1", server.port());
    const auto quit = client.Get("/quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->body, "stopping");
    // Both have to finish: serve must return, and the listener's Get must end although its stream
    // had no end of its own.
    EXPECT_EQ(serving.wait_for(CLIENT_TIMEOUT), std::future_status::ready);
    EXPECT_EQ(listener.wait_for(CLIENT_TIMEOUT), std::future_status::ready);
    EXPECT_FALSE(server.is_running());
}

TEST(WebHttpServer, StopBeforeServeMakesServeReturnAtOnce) {
    web::HttpServer server;
    server.bind("127.0.0.1", 0);
    // The stop has to be remembered: nothing is serving yet, and the serve call that follows must
    // return instead of waiting for a stop that has already been given. It runs on another thread
    // so that a blocked call shows up as a timeout here.
    server.stop();
    auto serving = std::async(std::launch::async, [&] { server.serve(); });
    EXPECT_EQ(serving.wait_for(CLIENT_TIMEOUT), std::future_status::ready);
}

TEST(WebHttpServer, BindingATakenPortFailsNamingThePort) {
    web::HttpServer first;
    // Binding alone takes the port; the first server never serves, yet the second one must already
    // fail on the same number.
    first.bind("127.0.0.1", 0);
    const int port = first.port();
    ASSERT_GT(port, 0);

    web::HttpServer second;
    try {
        second.bind("127.0.0.1", port);
        FAIL() << "a second server bound port " << port;
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr(std::to_string(port)));
    }
    // A server whose bind failed has nothing to listen on, and serve reports that with an
    // exception instead of returning quietly.
    EXPECT_THROW(second.serve(), viewer::Error);
}

}  // namespace

namespace {

using test_support::RawConnection;

// Builds the request by hand so that a test can send fields a client library would add or correct.
// An empty host leaves the Host line out altogether, and extra must consist of whole header lines,
// each ending in CR LF. Content-Length goes out only with POST, although the body is appended for
// any method.
std::string request_for(const std::string& method, const std::string& path, const std::string& host,
                        const std::string& extra, const std::string& body = "") {
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) request += "Host: " + host + "\r\n";
    request += extra;
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

// Everything a route could be asked by a page of another site, or by a name rebound to this address,
// is refused before the route runs; the page's own requests and requests of programs (no Origin) are
// served, a beacon's text/plain body included.
TEST(WebHttpServer, RefusesForeignHostsAndPagesOnEveryRoute) {
    test_support::TempDir folder;
    test_support::write_text_file(folder / "site" / "app.js", "let a;");
    std::atomic<int> ran{0};
    web::HttpServer server;
    server.get("/", [&](const Request&) {
        ++ran;
        return Response::text(200, "page");
    });
    server.post("/act", [&](const Request&) {
        ++ran;
        return Response::empty(204);
    });
    server.mount("/site/", folder / "site");
    Serving serving(server);
    // The port is part of the server's own name and is known only once it is serving, so the table
    // has to be built after that. Both the address and "localhost" count as own names.
    const std::string own = "127.0.0.1:" + std::to_string(serving.port());
    const std::string own_name = "localhost:" + std::to_string(serving.port());

    struct Case {
        std::string method;
        std::string path;
        std::string host;
        std::string extra;
        int status;
    };
    const std::string text_body = "Content-Type: text/plain;charset=UTF-8\r\n";
    // The 403 for /missing shows that the host is judged before a route is looked up; a 404 would
    // tell a foreign page which paths exist. A missing Host and "Origin: null" are refused like
    // foreign ones, while a missing Origin is accepted.
    const Case cases[] = {
        {"GET", "/", own, "", 200},
        {"GET", "/", own_name, "", 200},
        {"GET", "/site/app.js", own, "Origin: http://" + own + "\r\n", 200},
        {"POST", "/act", own, "Origin: http://" + own + "\r\n" + text_body, 204},
        {"POST", "/act", own_name, "Origin: http://" + own_name + "\r\n" + text_body, 204},
        {"POST", "/act", own, text_body, 204},
        {"GET", "/", "evil.example:" + std::to_string(serving.port()), "", 403},
        {"GET", "/", "evil.example", "", 403},
        {"GET", "/site/app.js", "evil.example", "", 403},
        {"GET", "/", "", "", 403},
        {"POST", "/act", "evil.example", text_body, 403},
        {"POST", "/act", own, "Origin: http://evil.example\r\n" + text_body, 403},
        {"POST", "/act", own, "Origin: null\r\n" + text_body, 403},
        {"GET", "/", own, "Origin: https://evil.example\r\n", 403},
        {"GET", "/missing", "evil.example", "", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " Host " + c.host + " " + c.extra);
        const int before = ran;
        // Each case gets a new connection. The GET cases send the byte "x" as well, without a
        // Content-Length, and on a shared connection it would be read as the beginning of the next
        // request.
        RawConnection connection(serving.port());
        ASSERT_TRUE(connection.send(request_for(c.method, c.path, c.host, c.extra, "x")));
        const auto reply = connection.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 403) {
            // Status alone would not show that the handler was skipped, so the counter must not
            // have moved. The mounted folder has no counter; for it, the status and body have to
            // do.
            EXPECT_EQ(ran, before);
            EXPECT_THAT(reply->body, HasSubstr("Forbidden"));
        }
    }
}

// The Host and Origin rules of RFC 9110/9112 as a browser or a client on this machine meets them: every
// field as sent counts, names compare without letter case, optional white space is no part of a value.
TEST(WebHttpServer, HostAndOriginFieldsFollowTheHttpRules) {
    std::atomic<int> ran{0};
    web::HttpServer server;
    server.get("/", [&](const Request&) {
        ++ran;
        return Response::text(200, "page");
    });
    server.post("/act", [&](const Request&) {
        ++ran;
        return Response::empty(204);
    });
    Serving serving(server);
    const std::string port = std::to_string(serving.port());
    const std::string own = "127.0.0.1:" + port;
    const std::string text_body = "Content-Type: text/plain\r\n";

    struct Case {
        const char* name;
        std::string method;
        std::string fields;  // header lines, each ending in CR LF
        int status;
    };
    // Two kinds of refusal are kept apart: 400 for a Host that is malformed, through control bytes
    // or a second Host field even if both are own, and 403 for well-formed fields that name
    // another origin. An empty Origin is refused on a POST but served on a GET. The NUL is added
    // as std::string(1, '\0') because a plain literal would end at it.
    const Case cases[] = {
        {"own host", "GET", "Host: " + own + "\r\n", 200},
        {"host name in capitals", "GET", "Host: LOCALHOST:" + port + "\r\n", 200},
        {"host with white space around", "GET", "Host:  \t" + own + " \t\r\n", 200},
        {"host without white space", "GET", "Host:" + own + "\r\n", 200},
        {"host field name in capitals", "GET", "HOST: " + own + "\r\n", 200},
        {"host with a NUL", "GET", "Host: " + own + std::string(1, '\0') + "\r\n", 400},
        {"host with a control character", "GET", "Host: " + own + "\x01\r\n", 400},
        {"two hosts, both own", "GET", "Host: " + own + "\r\nHost: " + own + "\r\n", 400},
        {"two hosts, foreign second", "GET", "Host: " + own + "\r\nhost: evil.example\r\n", 400},
        {"own origin", "POST", "Host: " + own + "\r\nOrigin: http://" + own + "\r\n" + text_body, 204},
        {"origin in capitals with white space", "POST",
         "Host: " + own + "\r\nOrigin:  HTTP://LOCALHOST:" + port + " \r\n" + text_body, 204},
        {"two origins, foreign second", "POST",
         "Host: " + own + "\r\nOrigin: http://" + own + "\r\nOrigin: http://evil.example\r\n" + text_body,
         403},
        {"two origins on a page request", "GET",
         "Host: " + own + "\r\nOrigin: http://" + own + "\r\norigin: http://evil.example\r\n", 403},
        {"empty origin on a post", "POST", "Host: " + own + "\r\nOrigin:\r\n" + text_body, 403},
        {"blank origin on a post", "POST", "Host: " + own + "\r\nOrigin:  \t \r\n" + text_body, 403},
        {"empty origin on a page request", "GET", "Host: " + own + "\r\nOrigin:\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = ran;
        std::string request = c.method + (c.method == "GET" ? " / " : " /act ") + "HTTP/1.1\r\n" + c.fields;
        if (c.method == "POST")
            request += "Content-Length: 1\r\n\r\nx";
        else
            request += "\r\n";
        RawConnection connection(serving.port());
        ASSERT_TRUE(connection.send(request));
        const auto reply = connection.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // A status below 300 must mean that the handler ran exactly once, any other that it did
        // not run: after a 204 the count is before + 1, after a 400 or 403 it is unchanged.
        EXPECT_EQ(ran, before + (c.status < 300 ? 1 : 0));
    }
}

TEST(WebHttpServer, PostBodyRuleRefusesLargeAndMistypedBodies) {
    constexpr std::size_t LIMIT = 1000;
    std::atomic<int> ran{0};
    web::HttpServer server;
    server.post(
        "/limited",
        [&](const Request& request) {
            ++ran;
            return Response::text(200, std::to_string(request.body.size()));
        },
        web::BodyRule{LIMIT, "application/json"});
    Serving serving(server);
    const int port = serving.port();

    struct Case {
        std::string request;
        int status;
    };
    // The two sizes sit on either side of the limit: 1000 bytes are still accepted and 1001 are
    // refused, so the limit itself is allowed.
    const std::string fits(LIMIT, ' ');
    const std::string over(LIMIT + 1, ' ');
    // Sends the body as a single chunk followed by the empty one that ends it. Chunk sizes are
    // written in hexadecimal, so 1000 bytes are announced as "3e8" and 1001 as "3e9". No total is
    // declared, and the server has to count for itself.
    const auto chunked = [&](const std::string& body) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return "POST /limited HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
               body + "\r\n0\r\n\r\n";
    };
    // Parameters after the media type do not matter, as the case with a charset shows. The three
    // types answered with 415 are those an HTML form can submit, and their bodies are well below
    // the limit, so it is the type that decides.
    const Case cases[] = {
        {test_support::raw_post_request(port, "/limited", "application/json", fits), 200},
        {test_support::raw_post_request(port, "/limited", "application/json; charset=utf-8", "{}"), 200},
        {chunked(fits), 200},
        {test_support::raw_post_request(port, "/limited", "application/json", over), 413},
        {chunked(over), 413},
        {test_support::raw_post_request(port, "/limited", "text/plain", "{}"), 415},
        {test_support::raw_post_request(port, "/limited", "application/x-www-form-urlencoded", "a=1"), 415},
        {test_support::raw_post_request(port, "/limited", "multipart/form-data; boundary=x", "--x--"), 415},
    };
    // A declared length far over the limit is refused before a byte of the body is read, and the
    // connection closed.
    const std::string huge_head = "POST /limited HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nContent-Type: application/json\r\nContent-Length: 50000000\r\n\r\n";
    // One kept-alive connection while bodies are read whole (a mistyped one is read and dropped), so the
    // next request still parses; a body over the limit is not read further and ends its connection with
    // one "Connection: close".
    auto kept = std::make_unique<RawConnection>(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 160));
        const int before = ran;
        ASSERT_TRUE(kept->send(c.request));
        const auto reply = kept->read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(ran, before + (c.status == 200 ? 1 : 0));
        // After a 413 the rest of the body is unread, and the next request could not be told apart
        // from it. The server therefore has to announce the close once and carry it out, and the
        // test goes on with a new connection.
        if (c.status == 413) {
            EXPECT_EQ(reply->headers.count("connection"), 1u);
            EXPECT_EQ(reply->header("connection"), "close");
            EXPECT_TRUE(kept->closed_by_server_within(10s));
            kept = std::make_unique<RawConnection>(port);
        }
    }
    // Also when the client asked to close: the library's own header is the one.
    for (const std::string& extra : {std::string(), std::string("Connection: close\r\n")}) {
        SCOPED_TRACE(extra);
        RawConnection connection(port);
        // Cuts off the final CR LF that makes the blank line, puts the extra header in its place
        // and closes the head again. With an empty extra the result is huge_head unchanged.
        ASSERT_TRUE(connection.send(huge_head.substr(0, huge_head.size() - 2) + extra + "\r\n"));
        const auto reply = connection.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 413);
        EXPECT_EQ(reply->headers.count("connection"), 1u);
        EXPECT_EQ(reply->header("connection"), "close");
    }
}

TEST(WebHttpServer, FileRangesAnswerOnePartOrTheWholeFileNeverMore) {
    test_support::TempDir folder;
    std::string content(1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    test_support::write_text_file(folder / "data.bin", content);
    web::HttpServer server;
    server.get("/file", [&](const Request&) { return Response::file(folder / "data.bin", "", false); });
    server.get("/text", [&](const Request&) { return Response::text(200, content); });
    Serving serving(server);

    // The first range and 199 more make 200 copies of the whole file, which would be 200000 bytes
    // if each were answered. The expected reply is the plain file of 1000 bytes.
    std::string overlapping = "bytes=0-999";
    for (int i = 0; i < 199; ++i) overlapping += ",0-999";
    struct Case {
        std::string path;
        std::string range;
        int status;
        std::string body;
        std::string content_range;
    };
    // Range ends are inclusive, so 0-10 is 11 bytes and -5 means the last five, 995 to 999. An end
    // past the file is cut to 999, but a start past it gives 416 with the size in Content-Range.
    // More than one range brings the whole file with 200, and text replies ignore Range even when
    // it could not be met.
    const Case cases[] = {
        {"/file", "bytes=0-10", 206, content.substr(0, 11), "bytes 0-10/1000"},
        {"/file", "bytes=990-", 206, content.substr(990), "bytes 990-999/1000"},
        {"/file", "bytes=-5", 206, content.substr(995), "bytes 995-999/1000"},
        {"/file", "bytes=500-5000", 206, content.substr(500), "bytes 500-999/1000"},
        {"/file", "bytes=5000-6000", 416, "", "bytes */1000"},
        {"/file", overlapping, 200, content, ""},
        {"/file", "bytes=0-1,3-4", 200, content, ""},
        {"/file", "", 200, content, ""},
        {"/text", "bytes=0-10", 200, content, ""},
        {"/text", "bytes=5000-6000", 200, content, ""},
    };
    // All on one kept-alive connection: a wrong length would desynchronise the replies that follow.
    RawConnection connection(serving.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range.substr(0, 40));
        const std::string extra = c.range.empty() ? "" : "Range: " + c.range + "\r\n";
        ASSERT_TRUE(connection.send(test_support::raw_get_request(serving.port(), c.path, extra)));
        const auto reply = connection.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // On failure only the size is printed, not the bodies. An empty expected Content-Range in
        // the next check stands for a reply without that header.
        EXPECT_TRUE(reply->body == c.body) << reply->body.size() << " bytes";
        EXPECT_EQ(reply->header("content-range"), c.content_range);
    }
}

}  // namespace

// A client that sends a little at a time, never pausing long enough for one read to time out, has its
// connection closed at the request's deadline, whether it drips headers or a body; others are served
// meanwhile.
TEST(WebHttpServer, SlowClientsAreCutOffAtTheRequestDeadline) {
    web::ServerLimits limits;
    // Both limits are set to two seconds so that either kind of slow request is cut off within a
    // few rounds of the loop below. They have to be passed to the server's constructor.
    limits.deadlines.headers = 2s;
    limits.deadlines.body_floor = 2s;
    web::HttpServer server(limits);
    server.get("/", [](const Request&) { return Response::text(200, "page"); });
    server.post("/echo", [](const Request& request) { return Response::text(200, request.body); });
    Serving serving(server);
    const int port = serving.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    struct Case {
        const char* name;
        std::string head;
        std::string drip;
    };
    // The first head stops before the blank line, so each drip is one more valid header and the
    // request never completes. The second declares 1000 bytes and gets one per round, so at most
    // 20 arrive. Neither client is silent for much longer than a second.
    const Case cases[] = {
        {"headers", "GET / HTTP/1.1\r\n" + host, "X-Slow: 1\r\n"},
        {"body",
         "POST /echo HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\nContent-Length: 1000\r\n\r\n", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection slow(port);
        ASSERT_TRUE(slow.send(c.head));
        const auto start = std::chrono::steady_clock::now();
        bool cut_off = false;
        for (int line = 0; line < 20 && !cut_off; ++line) {
            // A send that fails already proves the connection closed, and then the wait is
            // skipped. Otherwise the wait of up to one second both watches for the close and sets
            // the pace, so 20 rounds last far longer than the two seconds allowed.
            cut_off = !slow.send(c.drip) || slow.closed_by_server_within(1s);
            // Checked in the first round, while the slow request is normally still within its
            // deadline: a second connection must get its page without waiting for the first.
            if (line == 0) {
                RawConnection user(port);
                ASSERT_TRUE(user.send(test_support::raw_get_request(port, "/")));
                const auto reply = user.read_reply();
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->body, "page");
            }
        }
        EXPECT_TRUE(cut_off);
        // Two seconds allowed; the rest is margin for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
    }
}

// However a body travels (declared length, chunks, compressed), the server's limit holds for it on
// every route, with or without a rule of its own, and for paths and methods without a route: it is
// refused, or the connection closed, and never reaches a route whole.
TEST(WebHttpServer, EveryBodyIsHeldToTheLimitHoweverItTravels) {
    constexpr std::size_t LIMIT = 1000;
    web::ServerLimits limits;
    // The limit is set for the whole server, and the /plain route below has no body rule of its
    // own, so this is the only limit that can refuse its requests.
    limits.max_body_bytes = LIMIT;
    std::atomic<int> ran{0};
    web::HttpServer server(limits);
    server.post("/plain", [&](const Request& request) {
        ++ran;
        return Response::text(200, std::to_string(request.body.size()));
    });
    Serving serving(server);
    const int port = serving.port();

    // The framing argument holds the header lines that say how the body is delimited, each ending
    // in CR LF; the last CR LF added here closes the head.
    const auto head = [&](const std::string& request_line, const std::string& framing) {
        return request_line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Type: text/plain\r\n" + framing + "\r\n";
    };
    // Each chunk is 4096 bytes, written as 1000 in hexadecimal, and the total is rounded up to
    // whole chunks. A total of 1 << 20 makes 256 chunks, about a thousand times the limit.
    const auto chunks = [](std::size_t total) {
        const std::string chunk(4096, 'x');
        std::string body;
        for (std::size_t sent = 0; sent < total; sent += chunk.size()) body += "1000\r\n" + chunk + "\r\n";
        return body + "0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        int status;  // a refusal: or the connection closed
    };
    // "3e8" is 1000, the limit exactly, sent as one chunk. The oversized bodies go to the route,
    // to a path without one and by methods without one, and the same limit must answer for them;
    // only PRI is turned away by its method, with 405.
    std::vector<Case> cases = {
        {"fits", test_support::raw_post_request(port, "/plain", "text/plain", std::string(LIMIT, 'x')), 200},
        {"fits in chunks",
         head("POST /plain", "Transfer-Encoding: chunked\r\n") + "3e8\r\n" + std::string(LIMIT, 'x') +
             "\r\n0\r\n\r\n",
         200},
        {"declared length",
         test_support::raw_post_request(port, "/plain", "text/plain", std::string(LIMIT + 1, 'x')), 413},
        {"chunks", head("POST /plain", "Transfer-Encoding: chunked\r\n") + chunks(1 << 20), 413},
        {"chunks to no route", head("POST /nothing", "Transfer-Encoding: chunked\r\n") + chunks(1 << 20),
         413},
        {"chunks by PUT", head("PUT /plain", "Transfer-Encoding: chunked\r\n") + chunks(1 << 20), 413},
        // The library would read this method's body whole before any route is asked.
        {"chunks by PRI", head("PRI /plain", "Transfer-Encoding: chunked\r\n") + chunks(1 << 20), 405},
    };
#ifdef CPPHTTPLIB_ZLIB_SUPPORT
    std::string packed;
    const std::string zeros(1 << 19, '\0');
    // The third argument marks this as the last piece, so the output is a complete gzip stream.
    httplib::detail::gzip_compressor().compress(zeros.data(), zeros.size(), true,
                                                [&](const char* data, std::size_t size) {
                                                    packed.append(data, size);
                                                    return true;
                                                });
    // The case rests on this: half a megabyte of zeros must pack to less than the limit, so that
    // the declared Content-Length is acceptable and only the unpacked size of 524288 bytes breaks
    // the rule.
    ASSERT_LT(packed.size(), LIMIT);
    cases.push_back({"compressed",
                     head("POST /plain", "Content-Encoding: gzip\r\nContent-Length: " +
                                             std::to_string(packed.size()) + "\r\n") +
                         packed,
                     413});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = ran;
        RawConnection connection(port);
        // The server may close the connection before all of an oversized body is sent.
        connection.send(c.request);
        const auto reply = connection.read_reply();
        if (c.status == 200) {
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(reply->body, std::to_string(LIMIT));
            EXPECT_EQ(ran, before + 1);
            continue;
        }
        // Closing a connection while data is still arriving can reset it and lose a reply already
        // on its way. A missing reply is therefore accepted, but only if the connection is really
        // closed, so a server that merely hangs still fails.
        if (reply) {
            EXPECT_EQ(reply->status, c.status);
        } else {
            EXPECT_TRUE(connection.closed_by_server_within(1s));
        }
        // Holds for each refused case, whether answered or just closed: no oversized body may have
        // started the handler, not even with a part of its data.
        EXPECT_EQ(ran, before);
    }
}
