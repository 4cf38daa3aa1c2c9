// The two desktop save routes of a running browser entry, with desktop saving switched on and the Save
// As dialog replaced by a script that records what it was asked and gives the answer a test sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::read_text_file;
using test_support::TempDir;
using test_support::write_text_file;

constexpr auto START_TIMEOUT = 90s;
constexpr const char* PNG_FILTER = "PNG image (*.png)|*.png|All files (*.*)|*.*";
constexpr const char* JPEG_FILTER = "JPEG image (*.jpg)|*.jpg|All files (*.*)|*.*";
constexpr const char* ZIP_FILTER = "ZIP archive (*.zip)|*.zip|All files (*.*)|*.*";
constexpr std::uintmax_t LARGE_DOWNLOAD_BYTES = 200ull * 1024 * 1024;
constexpr long MEMORY_GROWTH_LIMIT_KB = 32 * 1024;

// Records the name and filter it was given; answers with the file "answer" (a path, or empty for a
// cancel), or fails with the text of the file "fail". A name with a folder of its own under "named"
// is answered after the seconds in its "delay" with its "answer", so that dialogs of different saves
// can be open at once.
constexpr const char* DIALOG_SCRIPT = R"sh(#!/bin/sh
printf '%s' "$ORVALA_SAVE_NAME" > "$SAVE_TEST_DIR/name"
printf '%s' "$ORVALA_SAVE_FILTER" > "$SAVE_TEST_DIR/filter"
named="$SAVE_TEST_DIR/named/$ORVALA_SAVE_NAME"
if [ -d "$named" ]; then sleep "$(cat "$named/delay")"; cat "$named/answer"; exit 0; fi
if [ -f "$SAVE_TEST_DIR/fail" ]; then cat "$SAVE_TEST_DIR/fail" >&2; exit 3; fi
cat "$SAVE_TEST_DIR/answer"
)sh";

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// One line of /proc/<pid>/status in kB ("VmHWM", "VmRSS").
long status_kilobytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

struct Answer {
    int status = 0;
    Json body;
};

// A browser entry in a fresh installation, offline, with its dialog replaced.
class SavingViewer {
  public:
    explicit SavingViewer(bool desktop_window) {
        const fs::path runtime = test_support::runtime_dir();
        fs::copy_file(runtime / test_support::BROWSER_ENTRY_FILE,
                      install_ / test_support::BROWSER_ENTRY_FILE);
        for (const char* folder : {"assets", "web"})
            fs::copy(runtime / folder, install_ / folder, fs::copy_options::recursive);
        const fs::path script = dialog_ / "dialog.sh";
        write_text_file(script, DIALOG_SCRIPT);
        fs::permissions(script, fs::perms::owner_all);
        answer("");

        std::map<std::string, std::string> environment = {
            {"ORVALA_DISABLE_BROWSER", "1"},
            {"ORVALA_BASE_URL", "http://127.0.0.1:9/"},
            {"ORVALA_SAVE_DIALOG_PROGRAM", script.string()},
            {"SAVE_TEST_DIR", dialog_.path().string()},
            // The viewer's temporary folder, to see what a save leaves there.
            {"TMPDIR", scratch_.path().string()},
        };
        if (desktop_window) environment.emplace("ORVALA_DESKTOP_WINDOW", "1");
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{(install_ / test_support::BROWSER_ENTRY_FILE).string()}, environment);
        const std::regex serving(R"(http://127\.0\.0\.1:(\d+)/)");
        std::smatch match;
        std::string output;
        const bool started = wait_until(
            [&] {
                try {
                    output = process_->standard_output();
                } catch (const std::exception&) {
                }
                return std::regex_search(output, match, serving) || !process_->running();
            },
            START_TIMEOUT);
        if (!started || match.empty())
            throw std::runtime_error("the viewer did not start: " + process_->standard_error());
        port_ = std::stoi(match[1].str());
    }

    int port() const { return port_; }
    pid_t pid() const { return process_->pid(); }
    std::string local(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    fs::path install(const std::string& child) const { return install_ / child; }
    fs::path saved(const std::string& name) const { return target_ / name; }

    void answer(const std::string& text) const { write_text_file(dialog_ / "answer", text); }
    // The dialog for the name `name` answers `text` after `delay`.
    void answer_named(const std::string& name, const std::string& text, std::chrono::seconds delay) const {
        write_text_file(dialog_ / "named" / name / "answer", text);
        write_text_file(dialog_ / "named" / name / "delay", std::to_string(delay.count()));
    }
    std::vector<std::string> scratch_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch_.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    void fail_dialog(const std::string& message) const { write_text_file(dialog_ / "fail", message); }
    bool dialog_shown() const { return fs::exists(dialog_ / "name"); }
    std::string asked_name() const { return read_text_file(dialog_ / "name"); }
    std::string asked_filter() const { return read_text_file(dialog_ / "filter"); }
    void forget_dialog() const {
        fs::remove(dialog_ / "name");
        fs::remove(dialog_ / "filter");
        fs::remove(dialog_ / "fail");
    }

    Answer post(const std::string& route, const std::string& body,
                const std::string& content_type = "application/json") const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(180, 0);
        const auto result = client.Post(route, body, content_type);
        if (!result) throw std::runtime_error("POST " + route + " failed");
        return {result->status, Json::parse(result->body)};
    }

  private:
    TempDir install_;
    TempDir dialog_;
    TempDir target_;
    TempDir scratch_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

Json failure(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

TEST(DesktopSaveRoutes, AnswerNotFoundOutsideTheDesktopWindow) {
    const SavingViewer viewer(/*desktop_window=*/false);
    for (const char* route : {"/desktop-save-data", "/desktop-save-url"}) {
        SCOPED_TRACE(route);
        const Answer answer = viewer.post(route, R"({"filename": "a.png", "data_url": "data:,QUJD"})");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, failure("Desktop saving is not active."));
    }
    EXPECT_FALSE(viewer.dialog_shown());
}

class DesktopSaving : public ::testing::Test {
  protected:
    SavingViewer viewer{/*desktop_window=*/true};
};

TEST_F(DesktopSaving, DataRouteSavesCancelsAndRefusesBadImages) {
    const fs::path target = viewer.saved("chart.png");
    write_text_file(target, "an older file that the save replaces");
    viewer.answer(target.string());
    Answer answer = viewer.post(
        "/desktop-save-data",
        R"({"filename": "../../my:chart.png", "data_url": "data:image/png;base64,iVBO\r\nRw0K"})");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (Json{{"ok", true}, {"path", target.string()}}));
    EXPECT_EQ(read_text_file(target), "\x89PNG\r\n");
    EXPECT_EQ(viewer.asked_name(), "my_chart.png");
    EXPECT_EQ(viewer.asked_filter(), PNG_FILTER);

    // Cancelled: nothing written.
    viewer.forget_dialog();
    viewer.answer("");
    answer = viewer.post("/desktop-save-data", R"({"filename": "x.png", "data_url": "data:,QUJD"})");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (Json{{"ok", true}, {"cancelled", true}}));

    // An empty image after its comma is an empty file.
    viewer.answer(viewer.saved("empty.png").string());
    answer =
        viewer.post("/desktop-save-data", R"({"filename": "e.png", "data_url": "data:image/png;base64,"})");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(fs::file_size(viewer.saved("empty.png")), 0u);

    // Not Base64: the dialog was answered, but no file appears.
    viewer.answer(viewer.saved("bad.png").string());
    answer = viewer.post("/desktop-save-data", R"({"data_url": "data:image/png;base64,QUJ"})");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body["ok"], false);
    EXPECT_FALSE(fs::exists(viewer.saved("bad.png")));
    EXPECT_EQ(viewer.asked_name(), "figure.png");

    // No comma, or a body that is not JSON (so no image at all): refused before any dialog.
    viewer.forget_dialog();
    for (const auto& [body, type] : std::vector<std::pair<std::string, std::string>>{
             {R"({"filename": "a.png", "data_url": "data:image/png;base64"})", "application/json"},
             {R"({"data_url": "data:,QUJD"})", "text/plain"},
             {"not json", "application/json"},
             {R"({"data_url": null, "filename": 0})", "application/json"},
             // Nested far beyond anything the page sends: refused without building the value.
             {R"({"data_url": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
              "application/json"}}) {
        SCOPED_TRACE(body);
        answer = viewer.post("/desktop-save-data", body, type);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, failure("The generated image is empty."));
    }
    EXPECT_FALSE(viewer.dialog_shown());

    // A dialog that fails passes its message on.
    viewer.fail_dialog("  the display went away\n");
    answer = viewer.post("/desktop-save-data", R"({"data_url": "data:,QUJD"})");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, failure("the display went away"));
}

TEST_F(DesktopSaving, UrlRouteSavesOnlyFilesOfThisServer) {
    const int other_port = viewer.port() == 65535 ? 65534 : viewer.port() + 1;
    for (const std::string& source :
         {std::string("http://example.com:") + std::to_string(viewer.port()) + "/assets/Loghi.jpg",
          "http://127.0.0.1:" + std::to_string(other_port) + "/assets/Loghi.jpg",
          "http://127.0.0.1:" + std::to_string(viewer.port()) + "@example.com/assets/Loghi.jpg",
          std::string("file:///etc/passwd"), std::string("/assets/Loghi.jpg"), std::string()}) {
        SCOPED_TRACE(source);
        const Answer answer =
            viewer.post("/desktop-save-url", Json{{"url", source}, {"filename", "x.jpg"}}.dump());
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, failure("Invalid download source."));
    }
    EXPECT_FALSE(viewer.dialog_shown());

    // A missing file fails before any dialog.
    Answer answer =
        viewer.post("/desktop-save-url", Json{{"url", viewer.local("/assets/missing.png")}}.dump());
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(answer.body["error"].get<std::string>(), ::testing::HasSubstr("404"));
    EXPECT_FALSE(viewer.dialog_shown());

    // "localhost" names this machine too; the name the page gives is proposed when the server gives none.
    const fs::path target = viewer.saved("Institution logos.jpg");
    viewer.answer(target.string());
    const std::string localhost = "http://localhost:" + std::to_string(viewer.port()) + "/assets/Loghi.jpg";
    answer = viewer.post("/desktop-save-url",
                         Json{{"url", localhost}, {"filename", "Institution logos.jpg"}}.dump());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (Json{{"ok", true}, {"path", target.string()}}));
    EXPECT_EQ(read_text_file(target), read_text_file(viewer.install("assets/Loghi.jpg")));
    EXPECT_EQ(viewer.asked_name(), "Institution logos.jpg");
    EXPECT_EQ(viewer.asked_filter(), JPEG_FILTER);

    viewer.answer("");
    answer = viewer.post("/desktop-save-url", Json{{"url", localhost}}.dump());
    EXPECT_EQ(answer.body, (Json{{"ok", true}, {"cancelled", true}}));
    EXPECT_EQ(viewer.asked_name(), "download");
}

// The "Download event" link in the window: the package is proposed under the name the server gives it,
// with the ZIP filter, and saved whole.
TEST_F(DesktopSaving, EventPackageIsProposedUnderItsOwnName) {
    const std::string event = "2024-05-20_01-02-03_UTC";
    write_text_file(viewer.install(".cache/events/" + event + "/Stations/ST01.txt"), "0.0 0.1 0.2 0.3\n");
    // The record of a finished download: offline, only a copy known to be whole is packaged.
    write_text_file(viewer.install(".cache/events/" + event + "/download_finished.txt"), "finished\n");
    const fs::path target = viewer.saved("package.zip");
    viewer.answer(target.string());

    const Answer answer =
        viewer.post("/desktop-save-url",
                    Json{{"url", viewer.local("/download-event/" + event)}, {"filename", ""}}.dump());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (Json{{"ok", true}, {"path", target.string()}}));
    EXPECT_EQ(viewer.asked_name(), event + ".zip");
    EXPECT_EQ(viewer.asked_filter(), ZIP_FILTER);
    const std::string saved = read_text_file(target);
    EXPECT_TRUE(saved.starts_with("PK\x03\x04")) << saved.substr(0, 16);
    EXPECT_NE(saved.find("Stations/ST01.txt"), std::string::npos);
}

TEST_F(DesktopSaving, LargeDownloadIsStreamedToDisk) {
    // A sparse file: quick to make, and read back as zeros.
    const fs::path source = viewer.install("assets/large.bin");
    { std::ofstream(source, std::ios::binary); }
    fs::resize_file(source, LARGE_DOWNLOAD_BYTES);
    const fs::path target = viewer.saved("large.bin");
    viewer.answer(target.string());

    const long peak_before = status_kilobytes(viewer.pid(), "VmHWM");
    const Answer answer =
        viewer.post("/desktop-save-url", Json{{"url", viewer.local("/assets/large.bin")}}.dump());
    const long peak_after = status_kilobytes(viewer.pid(), "VmHWM");
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(fs::file_size(target), LARGE_DOWNLOAD_BYTES);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks in quarantine, so resident memory says nothing there.
    (void)peak_before;
    (void)peak_after;
#else
    EXPECT_LT(peak_after - peak_before, MEMORY_GROWTH_LIMIT_KB)
        << "peak resident memory went from " << peak_before << " kB to " << peak_after << " kB";
#endif
}

// The server gives up on a write that does not move for a few seconds, while the user may keep the
// dialog open for minutes: whatever the dialog takes, the saved file is the served one, byte for byte.
// The saves run side by side, so the test lasts about as long as its slowest dialog.
TEST_F(DesktopSaving, UrlRouteSavesWholeFilesHoweverLongTheDialogStaysOpen) {
    struct Case {
        std::size_t size;
        std::chrono::seconds delay;
    };
    const std::vector<Case> cases = {{64 * 1024, 0s},       {64 * 1024, 10s},       {64 * 1024, 60s},
                                     {8 * 1024 * 1024, 0s}, {8 * 1024 * 1024, 10s}, {8 * 1024 * 1024, 60s}};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        names.push_back("slow-dialog-" + std::to_string(i) + ".bin");
        std::mt19937 generator(static_cast<unsigned>(i));
        std::string bytes(cases[i].size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
        write_text_file(viewer.install("assets/" + names[i]), bytes);
        viewer.answer_named(names[i], viewer.saved(names[i]).string(), cases[i].delay);
    }
    // One more whose dialog is cancelled after a while: nothing is saved, nothing is left behind.
    write_text_file(viewer.install("assets/cancelled.bin"), std::string(8 * 1024 * 1024, 'c'));
    viewer.answer_named("cancelled.bin", "", 10s);

    const auto save = [&](const std::string& name) {
        return std::async(std::launch::async, [&viewer = viewer, name] {
            return viewer.post("/desktop-save-url",
                               Json{{"url", viewer.local("/assets/" + name)}, {"filename", name}}.dump());
        });
    };
    std::vector<std::future<Answer>> saves;
    for (const std::string& name : names) saves.push_back(save(name));
    std::future<Answer> cancelled = save("cancelled.bin");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].size) + " bytes after a dialog of " +
                     std::to_string(cases[i].delay.count()) + " s");
        const Answer answer = saves[i].get();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, (Json{{"ok", true}, {"path", viewer.saved(names[i]).string()}}));
        const std::string saved = read_text_file(viewer.saved(names[i]));
        EXPECT_EQ(saved.size(), cases[i].size);
        EXPECT_TRUE(saved == read_text_file(viewer.install("assets/" + names[i])))
            << "the saved file differs from the served one";
    }
    EXPECT_EQ(cancelled.get().body, (Json{{"ok", true}, {"cancelled", true}}));
    EXPECT_FALSE(fs::exists(viewer.saved("cancelled.bin")));
    EXPECT_THAT(viewer.scratch_files(), ::testing::IsEmpty());
}

}  // namespace
