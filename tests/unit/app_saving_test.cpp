// The pieces of desktop saving: proposed names and filters, extended-length paths, the sliced writer,
// data-URL decoding, Content-Disposition names, the source check, the block-wise download, and saving
// an answer of the viewer's own server behind a dialog that takes its time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/saving/content_disposition.h"
#include "app/saving/data_url.h"
#include "app/saving/local_download.h"
#include "app/saving/local_source.h"
#include "app/saving/save_names.h"
#include "app/saving/save_operations.h"
#include "app/saving/save_routes.h"
#include "app/saving/windows_file.h"
#include "common/environment.h"
#include "common/error.h"
#include "support/raw_http.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "web/http_server.h"
#include "web_serving.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* PNG_FILTER = "PNG image (*.png)|*.png|All files (*.*)|*.*";
constexpr const char* ZIP_FILTER = "ZIP archive (*.zip)|*.zip|All files (*.*)|*.*";
constexpr const char* JPG_FILTER = "JPEG image (*.jpg)|*.jpg|All files (*.*)|*.*";
constexpr const char* JPEG_FILTER = "JPEG image (*.jpeg)|*.jpeg|All files (*.*)|*.*";
constexpr const char* ALL_FILTER = "All files (*.*)|*.*";

TEST(SaveNames, CleansTheProposedNameAndPicksItsFilter) {
    struct Case {
        std::string suggested;
        std::string cleaned;
        std::string filter;
    };
    const std::vector<Case> cases = {
        {"../../evil.png", "evil.png", PNG_FILTER},
        {"C:report.zip", "report.zip", ZIP_FILTER},
        {"C:\\Users\\x\\chart.JPG", "chart.JPG", JPG_FILTER},
        {"my:chart?.png", "my_chart_.png", PNG_FILTER},
        {"a<>b.png", "a_b.png", PNG_FILTER},
        {"a\"|*?b.jpeg", "a_b.jpeg", JPEG_FILTER},
        {"map .png.", "map .png", PNG_FILTER},
        {"...", "figure.png", PNG_FILTER},
        {"", "figure.png", PNG_FILTER},
        {"   ", "figure.png", PNG_FILTER},
        {"  .hidden. ", "hidden", ALL_FILTER},
        {"Event package.ZIP", "Event package.ZIP", ZIP_FILTER},
        {"a.tar.gz", "a.tar.gz", ALL_FILTER},
        {"folder/", "figure.png", PNG_FILTER},
        {"Événement 2024.png", "Événement 2024.png", PNG_FILTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("suggested: '" + c.suggested + "'");
        const std::string cleaned = app::clean_save_name(c.suggested);
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_EQ(app::save_dialog_filter(cleaned), c.filter);
    }
}

TEST(SaveNames, ExtensionStartsAtTheLastDotButNotAtTheFirstCharacter) {
    EXPECT_EQ(app::save_name_extension("a.b.PNG"), ".png");
    EXPECT_EQ(app::save_name_extension(".png"), "");
    EXPECT_EQ(app::save_name_extension("noextension"), "");
}

TEST(SaveNames, WindowDialogOffersPngOnlyForPngNames) {
    for (const char* name : {"chart.png", "CHART.PNG", "../odd name.Png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::window_dialog_file_type(name).description, "PNG image (*.png)");
        EXPECT_EQ(app::window_dialog_file_type(name).pattern, "*.png");
    }
    for (const char* name : {"photo.jpg", "package.zip", "png", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::window_dialog_file_type(name).description, "All files (*.*)");
        EXPECT_EQ(app::window_dialog_file_type(name).pattern, "*.*");
    }
}

TEST(ExtendedWindowsPath, PrefixesDrivePathsAndShares) {
    struct Case {
        std::wstring path;
        std::wstring extended;
    };
    const std::vector<Case> cases = {
        {L"C:\\Users\\a\\file.png", L"\\\\?\\C:\\Users\\a\\file.png"},
        {L"\\\\server\\share\\deep\\file.zip", L"\\\\?\\UNC\\server\\share\\deep\\file.zip"},
        {L"\\\\?\\C:\\already\\file.png", L"\\\\?\\C:\\already\\file.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::with_extended_prefix(c.path), c.extended);
    }
}

TEST(WindowsFile, ShortWritesContinueAndZeroWritesFail) {
    // The fake writer takes at most three bytes a call, and nothing once it holds nine.
    std::string written;
    const app::SliceWrite short_writes = [&](const char* data, std::size_t size) {
        const std::size_t taken = std::min<std::size_t>({size, 3, 9 - written.size()});
        written.append(data, taken);
        return taken;
    };
    app::write_slice_fully("abcdefgh", short_writes);
    EXPECT_EQ(written, "abcdefgh");
    try {
        app::write_slice_fully("ijkl", short_writes);
        FAIL() << "a write of zero bytes must fail";
    } catch (const viewer::Error& error) {
        EXPECT_STREQ(error.what(), "Windows wrote zero bytes to the selected file.");
    }
    EXPECT_EQ(written, "abcdefghi");
}

TEST(WindowsFile, WritesEveryChunkInOrderAndReplacesAnOldFile) {
    test_support::TempDir folder;
    const auto file = folder / "saved.bin";
    test_support::write_text_file(file, "an older and much longer content");
    const std::vector<std::string> chunks = {"first ", "", std::string(app::SAVE_SLICE_BYTES + 5, 'x'),
                                             " last"};
    std::size_t next = 0;
    app::write_windows_file(file, [&]() -> std::optional<std::string_view> {
        if (next == chunks.size()) return std::nullopt;
        return std::string_view(chunks[next++]);
    });
    EXPECT_EQ(test_support::read_text_file(file), chunks[0] + chunks[2] + chunks[3]);

    app::write_windows_file(file, std::string_view());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_THROW(app::write_windows_file(folder / "missing" / "x.png", "x"), viewer::Error);
}

TEST(DataUrl, DecodesTheBase64AfterTheFirstComma) {
    struct Case {
        std::string data_url;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"data:image/png;base64,QUJD", "ABC"}, {"data:image/png;base64,QQ==", "A"},
        {"data:image/png;base64,QUI=", "AB"},  {"data:,QU\r\nJD\n", "ABC"},
        {"no header at all,QU JD", "ABC"},     {"data:image/png;base64,", ""},
        {"data:x,QUJD,QUJD", "ABCABC"},  // a later comma is skipped like a line break
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_url);
        EXPECT_EQ(app::decode_data_url(c.data_url), c.bytes);
    }
}

TEST(DataUrl, RejectsAMissingCommaAndBadBase64) {
    try {
        app::decode_data_url("data:image/png;base64");
        FAIL() << "a data URL without a comma must fail";
    } catch (const viewer::Error& error) {
        EXPECT_STREQ(error.what(), "The generated image is empty.");
    }
    EXPECT_THROW(app::decode_data_url("data:,QUJ"), viewer::Error);  // imaging_base64_test has the rest
}

TEST(ContentDisposition, TakesTheExtendedNameFirst) {
    struct Case {
        std::string header;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"attachment; filename=\"2024-05-20_18-10-00_UTC.zip\"", "2024-05-20_18-10-00_UTC.zip"},
        {"attachment; filename=plain.png", "plain.png"},
        {"attachment; filename=\"a \\\"quoted\\\" name.png\"", "a \"quoted\" name.png"},
        {"attachment; filename=\"fallback.png\"; filename*=UTF-8''%C3%89v%C3%A9nement%201.png",
         "Événement 1.png"},
        {"attachment;filename*=utf-8''x%3By.zip; filename=\"other.zip\"", "x;y.zip"},
        {"inline", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(app::content_disposition_file_name(c.header), c.name);
    }
}

TEST(LocalSource, AcceptsOnlyThisServer) {
    constexpr int PORT = 8050;
    struct Case {
        std::string url;
        bool local;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8050/download-event/2024-05-20_18-10-00_UTC", true},
        {"http://LOCALHOST:8050/download-envelope/horizontal/0", true},
        {"https://localhost:8050/x", true},
        {"HTTP://127.0.0.1:8050/x?y=1#z", true},
        {"http://127.0.0.1:8051/x", false},
        {"http://localhost/x", false},
        {"http://example.com:8050/x", false},
        {"http://127.0.0.1.example.com:8050/x", false},
        {"http://127.0.0.1:8050@example.com/x", false},
        {"http://user@127.0.0.1:8050/x", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1:8050/x", false},
        {"/download-event/x", false},
        {"", false},
        {"http://[::1]:8050/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app::is_local_source(c.url, PORT), c.local);
    }
    EXPECT_TRUE(app::is_local_source("http://localhost/x", 80));
}

TEST(LocalDownload, ReadsTheBodyInBlocksAndKeepsTheDispositionName) {
    const std::string body = [] {
        std::string text(app::SAVE_SLICE_BYTES * 2 + 1234, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
        return text;
    }();
    test_support::ScriptedHttpServer server(
        [&](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/missing") {
                response.status = 404;
                return;
            }
            if (request.path == "/failing") {
                response.status = 500;
                response.set_content("cannot fetch 'x.asc':\nthe server answered with HTTP status 503",
                                     "text/plain");
                return;
            }
            response.set_header("Content-Disposition", "attachment; filename=\"event.zip\"");
            response.set_content(body, "application/zip");
        });
    app::LocalDownload download(server.base_url() + "file");
    EXPECT_EQ(download.file_name(), "event.zip");
    std::string received;
    std::size_t blocks = 0;
    while (const auto chunk = download.next_chunk()) {
        EXPECT_LE(chunk->size(), app::SAVE_SLICE_BYTES);
        received += *chunk;
        ++blocks;
    }
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
    EXPECT_GE(blocks, 3u);

    try {
        app::LocalDownload missing(server.base_url() + "missing");
        FAIL() << "an error status must fail";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("404"));
    }
    // A route that fails says why in its answer, and the failure passes it on in one line.
    try {
        app::LocalDownload failing(server.base_url() + "failing");
        FAIL() << "an error status must fail";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("500: cannot fetch 'x.asc': the server answered with HTTP status 503"));
    }
}

// Bytes that no shift or truncation of a copy would reproduce.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Points the system's temporary folder of this process at a folder of the test's own while it lives, so
// that what a save leaves there can be seen. Made before any thread that could read the environment, and
// after the test's other folders, which would otherwise be made inside it.
class ScratchFolder {
  public:
    ScratchFolder() {
        for (const char* name : VARIABLES) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
            viewer::set_environment_variable(name, folder_.path().string().c_str());
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        for (const auto& [name, value] : saved_) {
            if (value)
                viewer::set_environment_variable(name, value->c_str());
            else
                viewer::unset_environment_variable(name);
        }
    }
    std::vector<std::string> files() const { return names_in(folder_.path()); }

  private:
    static constexpr const char* VARIABLES[] = {"TMPDIR", "TMP", "TEMP"};
    test_support::TempDir folder_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A dialog stand-in that answers `answer` after `delay`, and notes that it was asked.
app::DestinationChooser answering(std::optional<fs::path> answer, std::chrono::seconds delay,
                                  std::atomic<int>* asked = nullptr) {
    return [answer, delay, asked](const std::string&) {
        if (asked != nullptr) ++*asked;
        std::this_thread::sleep_for(delay);
        return answer;
    };
}

// The viewer's own server sends a file and gives up on a write that does not move for a few seconds;
// the user may keep the dialog open far longer. Every file must land whole, however long the dialog
// stays open. The cases run side by side, so the test lasts about as long as its slowest dialog.
TEST(SaveLocalUrl, SavesTheWholeFileHoweverLongTheDialogStaysOpen) {
    test_support::TempDir served;
    test_support::TempDir target;
    const ScratchFolder scratch;
    struct Case {
        std::size_t size;
        std::chrono::seconds delay;
    };
    const std::vector<Case> cases = {{64 * 1024, 0s},       {64 * 1024, 10s},       {64 * 1024, 60s},
                                     {8 * 1024 * 1024, 0s}, {8 * 1024 * 1024, 10s}, {8 * 1024 * 1024, 60s}};
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        contents.push_back(random_bytes(cases[i].size, static_cast<unsigned>(i)));
        test_support::write_text_file(served / ("file" + std::to_string(i) + ".bin"), contents.back());
    }
    web::HttpServer server;
    server.mount("/files/", served.path());
    const web_test::Serving serving(server);

    std::vector<std::future<std::string>> saves;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        saves.push_back(std::async(std::launch::async, [&, i]() -> std::string {
            const std::string name = "file" + std::to_string(i) + ".bin";
            const auto saved =
                app::save_local_url("http://127.0.0.1:" + std::to_string(serving.port()) + "/files/" + name,
                                    "download", answering(target / name, cases[i].delay));
            return saved ? saved->string() : "cancelled";
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].size) + " bytes after a dialog of " +
                     std::to_string(cases[i].delay.count()) + " s");
        const fs::path expected = target / ("file" + std::to_string(i) + ".bin");
        try {
            EXPECT_EQ(saves[i].get(), expected.string());
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        const std::string saved = test_support::read_text_file(expected);
        EXPECT_EQ(saved.size(), contents[i].size());
        EXPECT_TRUE(saved == contents[i]) << "the saved file differs from the served one";
    }
    EXPECT_THAT(scratch.files(), ::testing::IsEmpty());
}

// Headers, then the dialog, then the body: the dialog does not wait for the body, and a cancel stops
// the transfer at once instead of reading the rest.
TEST(SaveLocalUrl, AsksWhileTheBodyIsOnItsWayAndACancelStopsTheTransfer) {
    test_support::TempDir target;
    const ScratchFolder scratch;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool rest_sent_after_dialog = false;
    bool client_left = false;
    test_support::ScriptedHttpServer server([&](const httplib::Request& request,
                                                httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"event.zip\"");
        if (request.path == "/held") {
            // The first half now, the second once the dialog has been asked (or never).
            response.set_content_provider(
                200000, "application/zip", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    const std::string half(100000, offset == 0 ? 'a' : 'b');
                    if (offset > 0) {
                        std::unique_lock lock(mutex);
                        rest_sent_after_dialog = changed.wait_for(lock, 30s, [&] { return asked; });
                    }
                    return sink.write(half.data(), half.size());
                });
            return;
        }
        // Without end, until the client goes (at a pace that keeps the scratch file small meanwhile).
        response.set_chunked_content_provider("application/zip", [&](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(10ms);
            const std::string piece(64 * 1024, 'e');
            if (sink.write(piece.data(), piece.size())) return true;
            std::lock_guard lock(mutex);
            client_left = true;
            changed.notify_all();
            return false;
        });
    });

    const auto saved = app::save_local_url(server.base_url() + "held", "x", [&](const std::string& name) {
        EXPECT_EQ(name, "event.zip");
        std::lock_guard lock(mutex);
        asked = true;
        changed.notify_all();
        return std::optional<fs::path>(target / name);
    });
    EXPECT_EQ(saved, target / "event.zip");
    EXPECT_TRUE(rest_sent_after_dialog);
    EXPECT_EQ(test_support::read_text_file(target / "event.zip"),
              std::string(100000, 'a') + std::string(100000, 'b'));

    std::atomic<int> dialogs{0};
    EXPECT_EQ(app::save_local_url(server.base_url() + "endless", "x", answering(std::nullopt, 1s, &dialogs)),
              std::nullopt);
    EXPECT_EQ(dialogs, 1);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return client_left; })) << "the transfer went on";
    lock.unlock();
    EXPECT_THAT(names_in(target.path()), ::testing::ElementsAre("event.zip"));
    EXPECT_THAT(scratch.files(), ::testing::IsEmpty());
}

// A body that does not arrive whole fails the save after the dialog, and no file is created: a
// truncated event package must not look like a saved one.
TEST(SaveLocalUrl, ABodyCutOffHalfwayFailsWithoutCreatingTheFile) {
    test_support::TempDir target;
    const ScratchFolder scratch;
    test_support::ScriptedHttpServer server([](const httplib::Request&, httplib::Response& response) {
        // Promises 2 MB, sends one and closes the connection.
        response.set_content_provider(2'000'000, "application/zip",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return false;
                                          const std::string half(1'000'000, 'h');
                                          return sink.write(half.data(), half.size());
                                      });
    });
    const std::string url = server.base_url() + "package.zip";
    for (const auto delay : {0s, 2s}) {
        SCOPED_TRACE("dialog of " + std::to_string(delay.count()) + " s");
        std::atomic<int> dialogs{0};
        try {
            app::save_local_url(url, "package.zip", answering(target / "package.zip", delay, &dialogs));
            ADD_FAILURE() << "a body cut off halfway must fail the save";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("cannot fetch '" + url + "'"));
            EXPECT_THAT(error.what(), HasSubstr("1000000 bytes remaining"));
        }
        EXPECT_EQ(dialogs, 1);
        EXPECT_FALSE(fs::exists(target / "package.zip"));
    }
    EXPECT_THAT(scratch.files(), ::testing::IsEmpty());
}

// Each save route takes the largest body the page sends it and refuses a larger one as soon as that is
// known: a declared length before any of the body comes, one in chunks at the first bytes past the
// limit, with the connection still open; the refusal carries one "Connection: close".
TEST(SaveRoutes, BodiesPastTheRoutesLimitAreRefusedAtOnce) {
    web::HttpServer server;
    app::register_save_routes(server);
    web_test::Serving serving(server);
    const int port = serving.port();
    const auto head = [port](const std::string& route, const std::string& framing) {
        return "POST " + route + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Type: application/json\r\n" + framing + "\r\n";
    };
    const auto open_chunk = [](std::size_t size) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        return line + std::string(size, ' ') + "\r\n";
    };
    struct Case {
        const char* name;
        std::string request;  // never ends its body
        int status;
    };
    const Case cases[] = {
        {"an image's declared length", head("/desktop-save-data", "Content-Length: 100000000\r\n"), 413},
        {"an address's declared length", head("/desktop-save-url", "Content-Length: 1000000\r\n"), 413},
        {"an address in endless chunks",
         head("/desktop-save-url", "Transfer-Encoding: chunked\r\n") + open_chunk(100 * 1024), 413},
        // Within the limits the route answers: saving is not active outside the desktop window.
        {"an image that fits", head("/desktop-save-data", "Content-Length: 2\r\n") + "{}", 404},
        {"an address that fits",
         head("/desktop-save-url", "Transfer-Encoding: chunked\r\n") + open_chunk(1000) + "0\r\n\r\n", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.request));
        // Far more than an answer that does not wait for the body takes, far less than the body's
        // deadline.
        const auto reply = connection.read_reply(5s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 413) EXPECT_EQ(reply->headers.count("connection"), 1u);
    }
}

}  // namespace
