// The browser entry ends itself once no page shows it. Each scenario starts the real program (offline,
// from a fresh install folder), plays one page's part over HTTP on real clocks, and times the end of
// the process against the moment that should cause it. The scenarios wait for seconds each, so they
// run side by side.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/loopback_socket.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::ChildProcess;

constexpr auto START_TIMEOUT = 90s;
// How late an end may come on a busy machine beyond the window the rules give, counted from the moment the
// viewer answered the request that caused it (it took the request somewhere between its sending and its
// answer; on a busy machine that alone may take seconds). The test command runs this test, with six
// sanitizer-built viewers at once, beside two builds: there ends came up to 20 s after their window. The
// late bound catches an end that does not come or comes far too late; the early one stays tight.
constexpr double LATE_SLACK_SECONDS = 30.0;
// How long a scenario waits for the end: its window and the slack.
constexpr auto END_TIMEOUT = 60s;
// Clock readings of the program and of the test differ by the time a request takes to arrive.
constexpr double EARLY_SLACK_SECONDS = 0.3;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One install folder for every scenario: offline starts read the cache but write nothing to it.
const fs::path& install_folder() {
    static test_support::TempDir folder;
    static const bool copied = [] {
        const auto runtime = test_support::runtime_dir();
        fs::copy_file(runtime / test_support::BROWSER_ENTRY_FILE, folder / test_support::BROWSER_ENTRY_FILE);
        for (const char* name : {"assets", "web"})
            fs::copy(runtime / name, folder / name, fs::copy_options::recursive);
        return true;
    }();
    (void)copied;
    return folder.path();
}

// A database address where nothing answers.
std::string unreachable_database() { return test_support::refusing_database_url(); }

// The browser entry, serving offline; its end is what the scenarios watch.
class Viewer {
  public:
    Viewer()
        : process_({(install_folder() / test_support::BROWSER_ENTRY_FILE).string()},
                   {{"ORVALA_DISABLE_BROWSER", "1"}, {"ORVALA_BASE_URL", unreachable_database()}}) {
        const std::regex serving(R"(Serving the viewer at http://127\.0\.0\.1:(\d+)/)");
        const auto deadline = Clock::now() + START_TIMEOUT;
        std::smatch match;
        while (Clock::now() < deadline) {
            std::string output;
            try {
                output = process_.standard_output();
            } catch (const std::exception&) {
            }
            if (std::regex_search(output, match, serving)) {
                port_ = std::stoi(match[1].str());
                return;
            }
            if (!process_.running()) break;
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the browser entry did not start: " + process_.standard_error());
    }

    // Status 204 or 400 and so on; 0 when no answer came.
    int post(const std::string& route, const std::string& id_query) {
        httplib::Client client("127.0.0.1", port_);
        const auto answer = client.Post("/lifecycle/" + route + id_query, "", "text/plain");
        return answer ? answer->status : 0;
    }
    int heartbeat(const std::string& id) { return post("heartbeat", "?id=" + id); }

    int stream_status_without_id() {
        httplib::Client client("127.0.0.1", port_);
        const auto answer = client.Get("/lifecycle/stream");
        return answer ? answer->status : 0;
    }

    // Seconds from `since` until the process ended, with its status; none when it still runs after
    // `timeout`.
    std::optional<std::pair<double, int>> end_after(Clock::time_point since, std::chrono::seconds timeout) {
        const int status = process_.wait(timeout);
        if (status == -1000) return std::nullopt;
        return std::pair{seconds_since(since), status};
    }

    bool running() { return process_.running(); }
    int port() const { return port_; }

  private:
    ChildProcess process_;
    int port_ = 0;
};

// A page's event stream on a raw connection, so that the test can drop it as a vanishing page does.
class RawStream {
  public:
    RawStream(int port, const std::string& id) {
        if (!socket_.connect(port)) throw std::runtime_error("cannot connect to the viewer");
        const std::string request = "GET /lifecycle/stream?id=" + id +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nAccept: text/event-stream\r\n\r\n";
        socket_.send(request.data(), request.size());
    }
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;
    ~RawStream() { drop(); }

    // Everything received until `text` has arrived (or the connection ended).
    std::string read_until(const std::string& text) {
        char buffer[512];
        while (received_.find(text) == std::string::npos) {
            const auto count = socket_.receive(buffer, sizeof buffer);
            if (count <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        return received_;
    }

    void drop() { socket_.close(); }

  private:
    test_support::LoopbackSocket socket_;
    std::string received_;
};

// Sends a request that is the cause of an end; returns the moment before it was sent and the seconds until
// its answer.
template <typename Send>
std::pair<Clock::time_point, double> timed_cause(Send send) {
    const auto sent = Clock::now();
    send();
    return {sent, seconds_since(sent)};
}

struct Outcome {
    std::string scenario;
    // Seconds from the cause to the end of the process, and the status; none when it lived on.
    std::optional<std::pair<double, int>> end;
    // Seconds the viewer took to answer the request that was the cause (0 for a dropped connection).
    double answer_seconds = 0.0;
    // The window the rules give for the end; none when the process must live on.
    std::optional<std::pair<double, double>> window;
    std::string note;
};

// A page beats every 3 s for 4 s, then posts its close: the emptied tables end the process at the
// next watchdog pass.
Outcome last_close() {
    Viewer viewer;
    viewer.post("open", "?id=page");
    for (int beat = 0; beat < 2; ++beat) {
        std::this_thread::sleep_for(2s);
        viewer.heartbeat("page");
    }
    const auto [closed, answer] = timed_cause([&] { viewer.post("close", "?id=page"); });
    return {"last close", viewer.end_after(closed, END_TIMEOUT), answer, std::pair{0.0, 2.0}, {}};
}

// A page with only its stream vanishes: the failed write removes it and the watchdog ends the process.
Outcome dropped_stream() {
    Viewer viewer;
    RawStream stream(viewer.port(), "tab");
    const auto received = stream.read_until("data: alive\n\n");
    std::string note;
    for (const char* expected :
         {"HTTP/1.1 200", "Content-Type: text/event-stream", "Cache-Control: no-cache, no-transform",
          "X-Accel-Buffering: no", "data: alive\n\n"}) {
        if (received.find(expected) == std::string::npos)
            note += std::string("stream lacks '") + expected + "'; ";
    }
    std::this_thread::sleep_for(1500ms);
    const auto dropped = Clock::now();
    stream.drop();
    // A failing write notices the drop within two frames; the next watchdog pass follows within 2 s.
    return {"dropped stream", viewer.end_after(dropped, END_TIMEOUT), 0.0, std::pair{0.0, 4.0}, note};
}

// A page that stops reporting without a goodbye (its stream stays open) is given up 12 to 14 s after
// its last heartbeat.
Outcome silent_page() {
    Viewer viewer;
    RawStream stream(viewer.port(), "frozen");
    stream.read_until("data: alive\n\n");
    std::this_thread::sleep_for(1s);
    const auto [last_sign, answer] = timed_cause([&] { viewer.heartbeat("frozen"); });
    return {
        "page stops reporting", viewer.end_after(last_sign, END_TIMEOUT), answer, std::pair{12.0, 14.0}, {}};
}

// A close before any page was seen (without identifier) ends the process when its check runs.
Outcome close_before_any_page() {
    Viewer viewer;
    const auto [closed, answer] = timed_cause([&] { viewer.post("close", ""); });
    return {"close before any page", viewer.end_after(closed, END_TIMEOUT), answer, std::pair{8.0, 8.0}, {}};
}

// Two pages beat every 5 s and one closes: the other is seen within the check's cut-off and the
// process lives on past the check.
Outcome one_of_two_pages_closes() {
    Viewer viewer;
    viewer.post("open", "?id=first");
    viewer.post("open", "?id=second");
    std::this_thread::sleep_for(2s);
    viewer.heartbeat("first");
    const auto closed = Clock::now();
    viewer.post("close", "?id=second");
    // Heartbeats at 3, 8 and 13 s after the close: the check (8 s) and three watchdog passes see them.
    std::this_thread::sleep_for(3s);
    for (int beat = 0; beat < 3; ++beat) {
        viewer.heartbeat("first");
        std::this_thread::sleep_for(5s);
    }
    return {"one of two pages closes", viewer.end_after(closed, 0s), 0.0, std::nullopt, {}};
}

// Requests without an identifier count no page: open and heartbeat answer 204 and change nothing,
// the stream answers 400. With no page ever counted, no watchdog pass ends the process.
Outcome requests_without_identifier() {
    Viewer viewer;
    std::string note;
    const auto start = Clock::now();
    if (const int status = viewer.post("open", ""); status != 204)
        note += "open " + std::to_string(status) + "; ";
    if (const int status = viewer.post("heartbeat", "?id=%20%20"); status != 204)
        note += "heartbeat " + std::to_string(status) + "; ";
    if (const int status = viewer.stream_status_without_id(); status != 400)
        note += "stream " + std::to_string(status) + "; ";
    if (const int status = viewer.post("heartbeat", "?id=%09"); status != 204)
        note += "heartbeat " + std::to_string(status) + "; ";
    std::this_thread::sleep_for(16s);
    return {"requests without identifier", viewer.end_after(start, 0s), 0.0, std::nullopt, note};
}

TEST(Lifecycle, ProcessEndsWithinTheWindowsOfItsLastPage) {
    install_folder();
    const std::vector<std::function<Outcome()>> scenarios = {last_close,
                                                             dropped_stream,
                                                             silent_page,
                                                             close_before_any_page,
                                                             one_of_two_pages_closes,
                                                             requests_without_identifier};
    std::vector<std::future<Outcome>> running;
    for (const auto& scenario : scenarios) running.push_back(std::async(std::launch::async, scenario));

    for (auto& future : running) {
        const Outcome outcome = future.get();
        SCOPED_TRACE(outcome.scenario);
        EXPECT_EQ(outcome.note, "");
        if (!outcome.window) {
            EXPECT_FALSE(outcome.end) << "ended after " << outcome.end->first << " s";
            continue;
        }
        ASSERT_TRUE(outcome.end) << "still running";
        const auto [after, status] = *outcome.end;
        std::cout << outcome.scenario << ": ended " << after << " s after its cause (answered after "
                  << outcome.answer_seconds << " s)\n";
        EXPECT_EQ(status, 0);
        EXPECT_GE(after, outcome.window->first - EARLY_SLACK_SECONDS);
        EXPECT_LE(after - outcome.answer_seconds, outcome.window->second + LATE_SLACK_SECONDS);
    }
}

}  // namespace
