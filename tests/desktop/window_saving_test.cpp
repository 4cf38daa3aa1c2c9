// Saving in the desktop window under a virtual X display: the Save As helper of the save routes, and
// the window object reached from a page through the web view's script bridge, each with its GTK dialog
// answered by the test (ORVALA_SAVE_DIALOG_TEST_ANSWER). Photographs a dialog over the viewer's window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <signal.h>
#include <spng.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "desktop_launcher/desktop_api.h"
#include "desktop_launcher/window.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::read_text_file;
using test_support::TempDir;
using ::testing::HasSubstr;

constexpr auto START_TIMEOUT = 90s;
constexpr auto EXIT_TIMEOUT = 60s;
constexpr const char* PNG_FILTER = "PNG image (*.png)|*.png|All files (*.*)|*.*";
constexpr const char* ZIP_NAME = "Événement package.zip";

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::string output_so_far(const ChildProcess& process) {
    try {
        return process.standard_output();
    } catch (const std::exception&) {
        return {};
    }
}

// A virtual X display for the whole test program; Xvfb picks a free display number itself.
class VirtualDisplay {
  public:
    static const std::string& name() {
        static VirtualDisplay display;
        return display.name_;
    }

  private:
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
        name_ = ":" + match[1].str();
    }
    ChildProcess server_;
    std::string name_;
};

fs::path artifacts() {
    const fs::path folder = test_support::runtime_dir() / "test-artifacts";
    fs::create_directories(folder);
    return folder;
}

void screenshot(const fs::path& file) {
    ChildProcess shot({"import", "-window", "root", file.string()}, {{"DISPLAY", VirtualDisplay::name()}});
    shot.wait(EXIT_TIMEOUT);
}

// Width, height and the number of pixels that are not white of a PNG file.
struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t drawn = 0;
};

PngFacts png_facts(const fs::path& file) {
    const std::string bytes = read_text_file(file);
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, bytes.data(), bytes.size());
    spng_ihdr header{};
    PngFacts facts;
    std::size_t size = 0;
    if (spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
        std::vector<unsigned char> pixels(size);
        if (spng_decode_image(context, pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            facts.width = header.width;
            facts.height = header.height;
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
                if (pixels[i + 3] > 0 && (pixels[i] < 245 || pixels[i + 1] < 245 || pixels[i + 2] < 245))
                    ++facts.drawn;
            }
        }
    }
    spng_ctx_free(context);
    return facts;
}

TEST(SaveDialogHelper, AnswersWithTheChosenPathOrNothing) {
    const std::string program = (test_support::runtime_dir() / "orvala-save-dialog").string();
    TempDir folder;
    struct Case {
        std::string answer;
        std::string name;
        std::string output;
    };
    const std::vector<Case> cases = {
        // The PNG filter adds its extension to a name typed without one; characters outside ASCII pass.
        {(folder / "Événement").string(), "chart.png", (folder / "Événement.png").string()},
        {folder.path().string(), "Spectres d'été.png", (folder / "Spectres d'été.png").string()},
        {"cancel", "chart.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ChildProcess dialog({program}, {{"DISPLAY", VirtualDisplay::name()},
                                        {"GSETTINGS_BACKEND", "memory"},
                                        {"ORVALA_SAVE_NAME", c.name},
                                        {"ORVALA_SAVE_FILTER", PNG_FILTER},
                                        {"ORVALA_SAVE_DIALOG_TEST_ANSWER", c.answer},
                                        {"ORVALA_SAVE_DIALOG_TEST_DELAY_MS", "200"}});
        ASSERT_EQ(dialog.wait(START_TIMEOUT), 0) << dialog.standard_error();
        EXPECT_EQ(dialog.standard_output(), c.output);
    }

    ChildProcess without_display({program}, {{"DISPLAY", ":65000"}, {"ORVALA_SAVE_NAME", "a.png"}});
    EXPECT_NE(without_display.wait(START_TIMEOUT), 0);
    EXPECT_THAT(without_display.standard_error(), HasSubstr("no graphical display"));
}

// The save route of a running viewer with its real dialog child: the cleaned name is proposed, the
// chosen path (outside ASCII) comes back intact and the file is written there.
TEST(SaveRouteDialog, SavesThroughTheHelperProgram) {
    TempDir install;
    TempDir target;
    const fs::path runtime = test_support::runtime_dir();
    for (const char* program : {"orvala-viewer-browser", "orvala-save-dialog"}) {
        fs::copy_file(runtime / program, install / program);
    }
    for (const char* folder : {"assets", "web"})
        fs::copy(runtime / folder, install / folder, fs::copy_options::recursive);
    const fs::path chosen = target / "Été – carte";
    ChildProcess viewer({(install / "orvala-viewer-browser").string()},
                        {{"ORVALA_DISABLE_BROWSER", "1"},
                         {"ORVALA_BASE_URL", "http://127.0.0.1:9/"},
                         {"ORVALA_DESKTOP_WINDOW", "1"},
                         {"DISPLAY", VirtualDisplay::name()},
                         {"GSETTINGS_BACKEND", "memory"},
                         {"ORVALA_SAVE_DIALOG_TEST_ANSWER", chosen.string()},
                         {"ORVALA_SAVE_DIALOG_TEST_DELAY_MS", "200"}});
    const std::regex serving(R"(http://127\.0\.0\.1:(\d+)/)");
    std::smatch match;
    std::string output;
    ASSERT_TRUE(wait_until(
        [&] {
            output = output_so_far(viewer);
            return std::regex_search(output, match, serving);
        },
        START_TIMEOUT))
        << viewer.standard_error();

    httplib::Client client("127.0.0.1", std::stoi(match[1].str()));
    client.set_read_timeout(120, 0);
    const auto answer = client.Post(
        "/desktop-save-data", R"({"filename": "a/b:c.png", "data_url": "data:,QUJD"})", "application/json");
    ::kill(viewer.pid(), SIGTERM);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    const fs::path saved = target / "Été – carte.png";  // the PNG filter adds its extension
    EXPECT_EQ(Json::parse(answer->body), (Json{{"ok", true}, {"path", saved.string()}}));
    EXPECT_EQ(read_text_file(saved), "ABC");
}

// A page of a local test server that saves a drawn PNG and a package through window.DesktopApi, tries a
// foreign source, and posts what happened to /result.
constexpr const char* BRIDGE_PAGE = R"(<!doctype html><html><body><script>
(async () => {
    const results = {};
    try {
        const canvas = document.createElement('canvas');
        canvas.width = 64;
        canvas.height = 48;
        const context = canvas.getContext('2d');
        context.fillStyle = '#2563eb';
        context.fillRect(8, 8, 40, 30);
        results.png = await window.DesktopApi.save_data_url('chart.png', canvas.toDataURL('image/png'));
        results.zip = await window.DesktopApi.save_url('fallback.zip', location.origin + '/package');
        try {
            results.foreign = await window.DesktopApi.save_url('x.zip', 'http://example.com/x.zip');
        } catch (error) {
            results.foreign = error.message;
        }
        try {
            results.no_comma = await window.DesktopApi.save_data_url('y.png', 'data:image/png;base64');
        } catch (error) {
            results.no_comma = error.message;
        }
    } catch (error) {
        results.error = String((error && error.message) || error);
    }
    await fetch('/result', { method: 'POST', body: JSON.stringify(results) });
})();
</script></body></html>)";

// The package's bytes: a minimal empty ZIP archive (end of central directory only).
const std::string EMPTY_ZIP("PK\x05\x06" + std::string(18, '\0'), 22);

class WindowSaving : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("DISPLAY", VirtualDisplay::name().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("ORVALA_SAVE_DIALOG_TEST_ANSWER", target_.path().c_str(), 1);
        ::setenv("ORVALA_SAVE_DIALOG_TEST_DELAY_MS", "300", 1);
    }
    void TearDown() override {
        ::unsetenv("ORVALA_SAVE_DIALOG_TEST_ANSWER");
        ::unsetenv("ORVALA_SAVE_DIALOG_TEST_DELAY_MS");
    }

    static void quit_soon() {
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }

    TempDir target_;
    TempDir storage_;
};

TEST_F(WindowSaving, PageSavesThroughTheWindowObject) {
    httplib::Server server;
    std::promise<std::string> result;
    std::atomic<bool> answered{false};
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(BRIDGE_PAGE, "text/html; charset=utf-8");
    });
    server.Get("/package", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition",
                            "attachment; filename=\"package.zip\"; "
                            "filename*=UTF-8''%C3%89v%C3%A9nement%20package.zip");
        response.set_content(EMPTY_ZIP, "application/zip");
    });
    server.Post("/result", [&](const httplib::Request& request, httplib::Response& response) {
        if (!answered.exchange(true)) result.set_value(request.body);
        response.status = 204;
        quit_soon();
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    desktop_launcher::DesktopApi api(port);
    {
        desktop_launcher::DesktopWindow window(
            desktop_launcher::viewer_window_settings("http://127.0.0.1:" + std::to_string(port) + "/",
                                                     storage_.path()),
            api);
        api.set_window(&window);
        // A page that never reports would keep the loop running: give up after a while.
        const guint give_up = g_timeout_add_seconds(
            180,
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        window.run();
        g_source_remove(give_up);
        api.set_window(nullptr);
    }
    server.stop();
    serving.join();

    auto answer = result.get_future();
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << "the page reported nothing";
    const Json results = Json::parse(answer.get());
    EXPECT_EQ(results.value("error", ""), "");
    EXPECT_EQ(results["png"], true);
    EXPECT_EQ(results["zip"], true);
    EXPECT_EQ(results["foreign"], "Only files produced by the local viewer can be saved.");
    EXPECT_EQ(results["no_comma"], "The generated image is empty.");

    const PngFacts png = png_facts(target_ / "chart.png");
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 48u);
    EXPECT_EQ(png.drawn, 40u * 30u);
    // Proposed under the server's own name, which the dialog keeps.
    EXPECT_EQ(read_text_file(target_ / ZIP_NAME), EMPTY_ZIP);
}

// The browser entry from a copy of the runtime folder, offline: the viewer's own server.
class ServingViewer {
  public:
    ServingViewer() {
        const fs::path runtime = test_support::runtime_dir();
        fs::copy_file(runtime / "orvala-viewer-browser", install_ / "orvala-viewer-browser");
        for (const char* folder : {"assets", "web"})
            fs::copy(runtime / folder, install_ / folder, fs::copy_options::recursive);
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{(install_ / "orvala-viewer-browser").string()},
            std::map<std::string, std::string>{{"ORVALA_DISABLE_BROWSER", "1"},
                                               {"ORVALA_BASE_URL", "http://127.0.0.1:9/"}});
        const std::regex serving(R"(http://127\.0\.0\.1:(\d+)/)");
        std::smatch match;
        std::string output;
        if (!wait_until(
                [&] {
                    output = output_so_far(*process_);
                    return std::regex_search(output, match, serving);
                },
                START_TIMEOUT)) {
            throw std::runtime_error("the viewer did not start: " + process_->standard_error());
        }
        port_ = std::stoi(match[1].str());
    }
    ServingViewer(const ServingViewer&) = delete;
    ServingViewer& operator=(const ServingViewer&) = delete;
    ~ServingViewer() { ::kill(process_->pid(), SIGTERM); }

    int port() const { return port_; }
    std::string local(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    fs::path install(const std::string& child) const { return install_ / child; }

  private:
    TempDir install_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The viewer's real window with the window's Save As dialog over it, photographed for review; the
// dialog then saves an asset of the viewer's own server.
TEST_F(WindowSaving, DialogOverTheViewerWindow) {
    const ServingViewer viewer;
    const int port = viewer.port();
    ::setenv("ORVALA_SAVE_DIALOG_TEST_DELAY_MS", "6000", 1);

    desktop_launcher::DesktopApi api(port);
    std::promise<bool> saved;
    std::string failure;
    {
        desktop_launcher::DesktopWindow window(
            desktop_launcher::viewer_window_settings("http://127.0.0.1:" + std::to_string(port) + "/",
                                                     storage_.path()),
            api);
        api.set_window(&window);
        std::thread saver([&] {
            std::this_thread::sleep_for(8s);  // the page draws first
            std::thread photographer([] {
                std::this_thread::sleep_for(4s);
                screenshot(artifacts() / "save_dialog_over_window.png");
            });
            try {
                saved.set_value(
                    api.save_url("Institution logos.jpg",
                                 "http://localhost:" + std::to_string(port) + "/assets/Loghi.jpg"));
            } catch (const viewer::Error& error) {
                failure = error.what();
                saved.set_value(false);
            }
            photographer.join();
            quit_soon();
        });
        window.run();
        saver.join();
        api.set_window(nullptr);
    }
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(saved.get_future().get());
    EXPECT_EQ(read_text_file(target_ / "Institution logos.jpg"),
              read_text_file(viewer.install("assets/Loghi.jpg")));
    EXPECT_TRUE(fs::exists(artifacts() / "save_dialog_over_window.png"));
}

// The window object saves a large file of the viewer's server after a dialog that stayed open far
// longer than the server waits on a write that does not move: the file lands whole.
TEST_F(WindowSaving, LargeFileIsSavedWholeAfterALongDialog) {
    const ServingViewer viewer;
    std::string bytes(8 * 1024 * 1024, '\0');
    std::mt19937 generator(7);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    test_support::write_text_file(viewer.install("assets/large.bin"), bytes);
    ::setenv("ORVALA_SAVE_DIALOG_TEST_DELAY_MS", "10000", 1);

    desktop_launcher::DesktopApi api(viewer.port());
    bool saved = false;
    std::string failure;
    {
        desktop_launcher::DesktopWindow window(
            desktop_launcher::viewer_window_settings("about:blank", storage_.path()), api);
        api.set_window(&window);
        // The dialog must come to the window's own loop: the save starts once the loop runs.
        std::promise<void> loop_running;
        g_idle_add(
            [](gpointer promise) -> gboolean {
                static_cast<std::promise<void>*>(promise)->set_value();
                return G_SOURCE_REMOVE;
            },
            &loop_running);
        std::thread saver([&] {
            loop_running.get_future().wait();
            try {
                saved = api.save_url("large.bin", viewer.local("/assets/large.bin"));
            } catch (const viewer::Error& error) {
                failure = error.what();
            }
            quit_soon();
        });
        window.run();
        saver.join();
        api.set_window(nullptr);
    }
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(saved);
    const std::string written = read_text_file(target_ / "large.bin");
    EXPECT_EQ(written.size(), bytes.size());
    EXPECT_TRUE(written == bytes) << "the saved file differs from the served one";
}

}  // namespace
