// Both entries started as a user starts them, from a fresh install folder: the browser entry online and
// offline against a generated database behind an independent HTTP server, its start-up errors, and the
// desktop entry under a virtual X display (start check, and a real window that is photographed and
// closed).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/number_format.h"
#include "data_service/catalogue.h"
#include "data_service/disk_cache.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/raw_http.h"
#include "support/refusing_port.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

// Last: Xlib defines macros (Bool, Status, None) that would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* WINDOW_TITLE = "Orvala Sendrin Seismic Viewer";
constexpr const char* CATALOGUE = "1_Earthquakes/Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";
// A loaded machine may need a while to start a program, a web engine or a display.
constexpr auto START_TIMEOUT = 90s;
constexpr auto EXIT_TIMEOUT = 60s;
constexpr auto RENDER_TIMEOUT = 180s;
// A screenshot of a drawn page has far more colours than an empty window.
constexpr long RENDERED_PAGE_MIN_COLOURS = 64;
constexpr int SETTLED_SHOTS = 2;
constexpr auto WATCHDOG_GIVES_UP_AFTER = 16s;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(pause);
    }
    return condition();
}

// The generated database, once for the whole suite. Its manifest announces version 1.02 of this
// build's date, so an online start shows the update notice.
class Database {
  public:
    static const fs::path& root() {
        static Database database;
        return database.folder_.path();
    }

    // Event identifiers of the records listing, newest first.
    static std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root() / "3_Records")) {
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
        }
        std::sort(names.rbegin(), names.rend());
        return names;
    }

    // The event list's label of `event`: the identifier and its catalogue magnitude.
    static std::string label(const std::string& event) {
        const auto magnitudes = data_service::catalogue_event_magnitudes(root() / CATALOGUE);
        const auto magnitude = data_service::find_magnitude(magnitudes, event);
        return magnitude ? event + " -M" + viewer::format_general(*magnitude) : event;
    }

  private:
    Database() {
        test_support::generate_fixture_database(folder_.path(), {"--small", "--manifest-version", "1.02"});
    }
    TempDir folder_;
};

// A fresh installation: the executables with assets/ and web/ beside them, and so its own disk cache.
class InstallFolder {
  public:
    InstallFolder() {
        const auto runtime = test_support::runtime_dir();
        for (const char* program : {"orvala-viewer-browser", "orvala-viewer"}) {
            if (fs::exists(runtime / program)) fs::copy_file(runtime / program, folder_ / program);
        }
        for (const char* folder : {"assets", "web"}) {
            fs::copy(runtime / folder, folder_ / folder, fs::copy_options::recursive);
        }
    }
    fs::path operator/(const fs::path& child) const { return folder_ / child; }
    fs::path cache() const { return folder_ / ".cache"; }

    // Copies the catalogue and the station files of `events` from the database into the disk cache.
    void cache_events(const std::vector<std::string>& events) const {
        const auto workbook = data_service::cached_workbook_path(cache());
        fs::create_directories(workbook.parent_path());
        fs::copy_file(Database::root() / CATALOGUE, workbook);
        for (const auto& event : events) {
            const auto folder = data_service::cached_event_paths(event, cache()).folder / "Stations";
            fs::create_directories(folder);
            fs::copy(Database::root() / "3_Records" / event / "Stations", folder,
                     fs::copy_options::recursive);
        }
    }

  private:
    TempDir folder_;
};

// A database address where nothing answers.
std::string unreachable_database() { return test_support::refusing_database_url(); }

// What a program has written so far; its output file appears only once the child has started.
std::string output_so_far(const ChildProcess& process) {
    try {
        return process.standard_output();
    } catch (const std::exception&) {
        return {};
    }
}

// The browser entry, running until the end of the test.
class BrowserEntry {
  public:
    BrowserEntry(const InstallFolder& install, std::map<std::string, std::string> environment) {
        environment.emplace("ORVALA_DISABLE_BROWSER", "1");
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{(install / "orvala-viewer-browser").string()}, environment);
        const std::regex serving(R"(Serving the viewer at http://127\.0\.0\.1:(\d+)/\n)");
        std::smatch match;
        const bool announced = wait_until(
            [&] {
                output_ = output_so_far(*process_);
                return std::regex_search(output_, match, serving) || !process_->running();
            },
            START_TIMEOUT);
        if (!announced || match.empty()) {
            throw std::runtime_error("the browser entry did not start: " + process_->standard_error());
        }
        port_ = std::stoi(match[1].str());
    }

    int port() const { return port_; }
    const std::string& output() const { return output_; }
    bool running() const { return process_->running(); }

    std::string page() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        const auto answer = client.Get("/");
        if (!answer || answer->status != 200) throw std::runtime_error("GET / failed");
        return answer->body;
    }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string output_;
    int port_ = 0;
};

// Where each text first appears in `page`, in order; npos for a missing one.
void expect_in_order(const std::string& page, const std::vector<std::string>& texts) {
    std::size_t previous = 0;
    for (const auto& text : texts) {
        const auto position = page.find(text);
        ASSERT_NE(position, std::string::npos) << "missing: " << text;
        EXPECT_GT(position, previous) << "out of order: " << text;
        previous = position;
    }
}

std::vector<std::string> labels(const std::vector<std::string>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) result.push_back(Database::label(event));
    return result;
}

TEST(BrowserEntry, OnlineStartServesTheRemoteEventsOnTheChosenPort) {
    test_support::StaticHttpServer server(Database::root());
    InstallFolder install;
    const int port = test_support::free_local_port();
    const BrowserEntry entry(install,
                             {{"ORVALA_PORT", std::string(" ").append(std::to_string(port)).append(" ")},
                              {"ORVALA_BASE_URL", server.base_url()}});

    EXPECT_EQ(entry.port(), port);
    const auto page = entry.page();
    const auto events = Database::events();
    EXPECT_THAT(page, HasSubstr("Online catalogue connected \u00B7 " + std::to_string(events.size()) +
                                " events available"));
    expect_in_order(page, labels(events));
    EXPECT_THAT(page, HasSubstr("class=\"update-notice\""));
    // The start refreshed the catalogue into the cache beside the executable.
    EXPECT_TRUE(fs::is_regular_file(data_service::cached_workbook_path(install.cache())));
}

TEST(BrowserEntry, OfflineStartServesTheCachedEvents) {
    InstallFolder install;
    const auto events = Database::events();
    ASSERT_GE(events.size(), 3u);
    const std::vector<std::string> cached{events[0], events[2]};
    install.cache_events(cached);

    const BrowserEntry entry(install, {{"ORVALA_BASE_URL", unreachable_database()}});

    const auto page = entry.page();
    EXPECT_THAT(page, HasSubstr("Offline mode \u00B7 2 cached events available"));
    expect_in_order(page, labels(cached));
    EXPECT_THAT(page, Not(HasSubstr(events[1])));
    EXPECT_THAT(page, HasSubstr("class=\"update-notice hidden\""));
    EXPECT_THAT(page, HasSubstr("class=\"status-offline\""));
}

TEST(BrowserEntry, OfflineStartWithADamagedCachedCatalogueServesAnEmptyList) {
    InstallFolder install;
    const auto events = Database::events();
    install.cache_events({events[0]});
    test_support::write_text_file(data_service::cached_workbook_path(install.cache()),
                                  "PK\x03\x04 cut short");

    const BrowserEntry entry(install, {{"ORVALA_BASE_URL", unreachable_database()}});

    const auto page = entry.page();
    EXPECT_THAT(page,
                HasSubstr("Offline mode \u00B7 no cached events are available yet (the cached catalogue "
                          "cannot be read: "));
    EXPECT_THAT(page, Not(HasSubstr(events[0])));
}

TEST(BrowserEntry, KeptAliveClientIsServedQuicklyAndForeignRequestsRefused) {
    using test_support::RawConnection;
    constexpr int REQUESTS = 10;
    InstallFolder install;
    const auto events = Database::events();
    install.cache_events({events[0]});
    const BrowserEntry entry(install, {{"ORVALA_BASE_URL", unreachable_database()}});
    const int port = entry.port();
    const std::string pick =
        R"({"inputs":[")" + events[0] + R"("],"states":[],"triggered":"event-dropdown.value"})";
    const std::string select =
        test_support::raw_post_request(port, "/_web/binding/select_event", "application/json", pick);
    const std::string poll = test_support::raw_get_request(port, "/load-progress/" + events[0]);

    RawConnection kept(port);
    ASSERT_TRUE(kept.send(select));
    const auto selected = kept.read_reply(60s);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->status, 200);
    EXPECT_THAT(selected->body, HasSubstr("cached event loaded (offline mode): " + events[0]));

    const auto served = [&](RawConnection& connection, const std::string& request) {
        EXPECT_TRUE(connection.send(request));
        const auto reply = connection.read_reply(60s);
        return reply && reply->status == 200;
    };
    for (int i = 0; i < REQUESTS; ++i) EXPECT_TRUE(served(kept, poll)) << "poll " << i;
    // A pick again on the kept connection: the event from memory.
    EXPECT_TRUE(served(kept, select));

    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string nested = R"({"inputs":[)" + std::string(200'000, '[') + std::string(200'000, ']') +
                               R"(],"states":[],"triggered":null})";
    struct Case {
        std::string what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"rebound name", "GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n", 403},
        {"foreign page",
         test_support::raw_post_request(port, "/_web/binding/select_event", "application/json", pick,
                                        "Origin: http://evil.example\r\n"),
         403},
        {"text/plain", test_support::raw_post_request(port, "/_web/binding/select_event", "text/plain", pick),
         415},
        {"nested 200,000 deep",
         test_support::raw_post_request(port, "/_web/binding/select_event", "application/json", nested), 400},
        {"the page's own",
         test_support::raw_post_request(port, "/_web/binding/select_event", "application/json", pick,
                                        "Origin: http://" + own + "\r\n"),
         200},
        {"part of a file", test_support::raw_get_request(port, "/assets/style.css", "Range: bytes=0-9\r\n"),
         206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.request));
        const auto reply = connection.read_reply(60s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 206) EXPECT_EQ(reply->body.size(), 10u);
    }
    EXPECT_TRUE(entry.running());
    EXPECT_THAT(entry.page(), HasSubstr("event-dropdown"));
}

TEST(BrowserEntry, OpensTheDefaultBrowserOnThePage) {
    // A stand-in for xdg-open that records the address it is given.
    TempDir bin;
    const auto record = bin / "opened.txt";
    test_support::write_text_file(bin / "xdg-open",
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    InstallFolder install;

    // Only "1" keeps the browser closed.
    const BrowserEntry entry(install, {{"ORVALA_DISABLE_BROWSER", "0"},
                                       {"ORVALA_BASE_URL", unreachable_database()},
                                       {"PATH", bin.path().string() + ":" + std::getenv("PATH")}});

    const std::string address = "http://127.0.0.1:" + std::to_string(entry.port()) + "/";
    EXPECT_TRUE(wait_until(
        [&] { return fs::exists(record) && test_support::read_text_file(record) == address + "\n"; },
        START_TIMEOUT));
}

TEST(BrowserEntry, StartErrorsAreReportedBeforeServing) {
    // A port that another program holds.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string held_port = std::to_string(ntohs(address.sin_port));

    struct Case {
        std::string description;
        std::map<std::string, std::string> environment;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a database address that is not http",
         {{"ORVALA_BASE_URL", "ftp://records.example/"}},
         "The records database address in ORVALA_BASE_URL 'ftp://records.example/' is not an http(s) URL "
         "ending in "
         "'/'."},
        {"a database address without its final slash",
         {{"ORVALA_BASE_URL", "http://records.example/root"}},
         "is not an http(s) URL ending in '/'."},
        {"a port that is not a number",
         {{"ORVALA_BASE_URL", unreachable_database()}, {"ORVALA_PORT", "80x"}},
         "ORVALA_PORT: '80x' is not a port number from 1 to 65535."},
        {"a port that is taken",
         {{"ORVALA_BASE_URL", unreachable_database()}, {"ORVALA_PORT", held_port}},
         held_port},
    };
    InstallFolder install;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto environment = c.environment;
        environment.emplace("ORVALA_DISABLE_BROWSER", "1");
        ChildProcess entry({(install / "orvala-viewer-browser").string()}, environment);
        const int status = entry.wait(EXIT_TIMEOUT);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, -1000) << "still running";
        EXPECT_THAT(entry.standard_error(), HasSubstr(c.message));
        EXPECT_THAT(entry.standard_output(), Not(HasSubstr("Serving")));
    }
    ::close(held);
}

// ------------------------------------------------------------------------------------------------
// The desktop entry under Xvfb.

// A virtual X display for the length of a test. Xvfb picks a free display number itself and writes
// it to its standard output once it accepts clients.
class VirtualDisplay {
  public:
    VirtualDisplay()
        : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}) {
        const std::regex announced(R"((\d+)\n)");
        std::smatch match;
        std::string output;
        wait_until(
            [&] {
                output = output_so_far(server_);
                return std::regex_search(output, match, announced) || !server_.running();
            },
            START_TIMEOUT);
        if (match.empty()) throw std::runtime_error("Xvfb did not start: " + server_.standard_error());
        name_ = std::string(":").append(match[1].str());
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // Ended politely, so that it removes its socket and lock files.
    ~VirtualDisplay() {
        ::kill(server_.pid(), SIGTERM);
        server_.wait(EXIT_TIMEOUT);
    }
    const std::string& name() const { return name_; }

  private:
    ChildProcess server_;
    std::string name_;
};

// The few Xlib calls the test needs, loaded at run time so the test program does not link X11.
class X11 {
  public:
    explicit X11(const std::string& display) {
        library_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) throw std::runtime_error("cannot load libX11.so.6");
        load(open_display_, "XOpenDisplay");
        load(close_display_, "XCloseDisplay");
        load(query_tree_, "XQueryTree");
        load(fetch_name_, "XFetchName");
        load(free_, "XFree");
        load(attributes_, "XGetWindowAttributes");
        load(normal_hints_, "XGetWMNormalHints");
        load(intern_atom_, "XInternAtom");
        load(send_event_, "XSendEvent");
        load(flush_, "XFlush");
        // Windows come and go while the test walks the tree (the page's processes make and drop their
        // own): a request about one that has just gone fails with BadWindow, and Xlib's default handler
        // would end the whole test program for it. Such a window simply is not the one looked for.
        XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
        load(set_error_handler, "XSetErrorHandler");
        set_error_handler([](Display*, XErrorEvent*) { return 0; });
        display_ = open_display_(display.c_str());
        if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;
    ~X11() {
        if (display_ != nullptr) close_display_(display_);
        ::dlclose(library_);
    }

    // The first window titled `title` that is mapped and viewable: GTK names a window when it makes it
    // and gives it its size hints and contents only before it maps it.
    std::optional<Window> find_viewable(const std::string& title) {
        return find_below(DefaultRootWindow(display_), title);
    }

    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return attributes_(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    std::pair<int, int> size(Window window) {
        XWindowAttributes attributes{};
        attributes_(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }

    std::optional<std::pair<int, int>> minimum_size(Window window) {
        XSizeHints hints{};
        long supplied = 0;
        if (normal_hints_(display_, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return {};
        return std::pair{hints.min_width, hints.min_height};
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = intern_atom_(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(intern_atom_(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        send_event_(display_, window, False, NoEventMask, &event);
        flush_(display_);
    }

  private:
    template <typename Function>
    void load(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(::dlsym(library_, name));
        if (function == nullptr) throw std::runtime_error(std::string("libX11 lacks ") + name);
    }

    std::optional<Window> find_below(Window parent, const std::string& title) {
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (query_tree_(display_, parent, &root, &up, &children, &count) == 0) return {};
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (fetch_name_(display_, children[i], &name) != 0 && name != nullptr) {
                if (title == name && viewable(children[i])) found = children[i];
                free_(name);
            }
            if (!found) found = find_below(children[i], title);
        }
        if (children != nullptr) free_(children);
        return found;
    }

    void* library_ = nullptr;
    Display* display_ = nullptr;
    Display* (*open_display_)(const char*) = nullptr;
    int (*close_display_)(Display*) = nullptr;
    Status (*query_tree_)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*fetch_name_)(Display*, Window, char**) = nullptr;
    int (*free_)(void*) = nullptr;
    Status (*attributes_)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*normal_hints_)(Display*, Window, XSizeHints*, long*) = nullptr;
    Atom (*intern_atom_)(Display*, const char*, Bool) = nullptr;
    Status (*send_event_)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush_)(Display*) = nullptr;
};

// The whole screen as a PNG file; the number of distinct colours in it.
long screenshot(const std::string& display, const fs::path& file) {
    ChildProcess shot({"import", "-window", "root", file.string()}, {{"DISPLAY", display}});
    if (shot.wait(EXIT_TIMEOUT) != 0) return 0;
    ChildProcess count({"identify", "-format", "%k", file.string()});
    if (count.wait(EXIT_TIMEOUT) != 0) return 0;
    try {
        return std::stol(count.standard_output());
    } catch (const std::exception&) {
        return 0;
    }
}

// The loopback port on which process `pid` listens: its socket inodes matched against the kernel's
// table of listening TCP sockets. 0 when there is none.
int listening_port(pid_t pid) {
    std::set<std::string> inodes;
    for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::istringstream table(test_support::read_text_file("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        constexpr const char* LISTENING = "0A";
        constexpr std::string_view LOOPBACK_HEX = "0100007F:";
        if (state == LISTENING && local.rfind(LOOPBACK_HEX, 0) == 0 && inodes.count(inode) > 0)
            return std::stoi(local.substr(LOOPBACK_HEX.size()), nullptr, 16);
    }
    return 0;
}

struct Shot {
    bool settled = false;
    long colours = 0;
};

// Photographs the screen every 2 s into `picture` until a drawn page (first its own markup, then the
// charts and lists its scripts draw) stays the same for a few shots, or `entry` ends.
Shot settled_page(const std::string& display, ChildProcess& entry, const fs::path& picture) {
    long colours = 0;
    int unchanged = 0;
    const bool settled = wait_until(
        [&] {
            const long now = screenshot(display, picture);
            unchanged = now == colours ? unchanged + 1 : 0;
            colours = now;
            return (colours >= RENDERED_PAGE_MIN_COLOURS && unchanged >= SETTLED_SHOTS) || !entry.running();
        },
        RENDER_TIMEOUT, 2s);
    return {settled && entry.running(), colours};
}

class DesktopEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(install_ / "orvala-viewer")) GTEST_SKIP() << "the desktop entry is not built";
    }
    std::vector<std::string> program() const { return {(install_ / "orvala-viewer").string()}; }

    InstallFolder install_;
    TempDir home_;
};

TEST_F(DesktopEntry, StartCheckEndsWithSuccessAndNoWindow) {
    VirtualDisplay display;
    const auto data_root = home_ / "viewer data";
    ChildProcess entry(program(), {{"DISPLAY", display.name()},
                                   {"ORVALA_DESKTOP_SMOKE_TEST", "1"},
                                   {"ORVALA_DESKTOP_DATA_DIR", data_root.string()},
                                   {"ORVALA_BASE_URL", unreachable_database()}});
    EXPECT_EQ(entry.wait(START_TIMEOUT), 0) << entry.standard_error();
    // The storage folder is made only for a window.
    EXPECT_FALSE(fs::exists(data_root));
}

TEST_F(DesktopEntry, WindowShowsThePageUntilItIsClosed) {
    test_support::StaticHttpServer server(Database::root());
    VirtualDisplay display;
    // Only "1" selects the start check; blanks in ORVALA_DESKTOP_DATA_DIR mean the default data root.
    ChildProcess entry(program(), {{"DISPLAY", display.name()},
                                   {"ORVALA_DESKTOP_SMOKE_TEST", "yes"},
                                   {"ORVALA_DESKTOP_DATA_DIR", "   "},
                                   {"LOCALAPPDATA", home_.path().string()},
                                   {"ORVALA_BASE_URL", server.base_url()}});

    X11 x11(display.name());
    std::optional<Window> window;
    ASSERT_TRUE(
        wait_until([&] { return (window = x11.find_viewable(WINDOW_TITLE)).has_value() || !entry.running(); },
                   START_TIMEOUT, 200ms) &&
        window)
        << "no window titled " << WINDOW_TITLE << "; " << entry.standard_error();
    EXPECT_EQ(x11.size(*window), std::pair(1500, 940));
    EXPECT_EQ(x11.minimum_size(*window), std::optional(std::pair(1080, 700)));
    EXPECT_TRUE(fs::is_directory(home_ / "OrvalaSendrinDesktopViewer" / "WebView"));

    const auto artifacts = test_support::runtime_dir() / "test-artifacts";
    fs::create_directories(artifacts);
    const auto picture = artifacts / "desktop_window.png";
    const Shot shot = settled_page(display.name(), entry, picture);
    EXPECT_TRUE(shot.settled) << "the window did not show a settled page (" << shot.colours
                              << " colours); see " << picture;
    ASSERT_TRUE(entry.running()) << "the viewer ended before its page settled (" << shot.colours
                                 << " colours); " << entry.standard_error();

    // The window's page reports to the viewer like a browser tab. A close from some other page sets
    // off the check that ends the viewer unless a page was seen within the last 7 s: the window's page
    // keeps it running, and does so past the watchdog's cut-off as well.
    const int port = listening_port(entry.pid());
    ASSERT_NE(port, 0) << "the desktop entry listens on no loopback port";
    httplib::Client viewer("127.0.0.1", port);
    const auto closed = viewer.Post("/lifecycle/close?id=some-other-page", "", "text/plain");
    ASSERT_TRUE(closed && closed->status == 204);
    std::this_thread::sleep_for(WATCHDOG_GIVES_UP_AFTER);
    ASSERT_TRUE(entry.running()) << "the viewer ended with its window open";

    x11.close(*window);
    EXPECT_EQ(entry.wait(EXIT_TIMEOUT), 0) << entry.standard_error();
}

}  // namespace
