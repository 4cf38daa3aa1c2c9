/*
 * Checks how the page shows shake-map envelope images and how their files are downloaded and kept
 * on disk. The first tests turn an index chosen on the page into an image address and a download
 * route, and an address into a file name. The others use a fixture that runs a local HTTP server
 * in place of the database and a temporary cache folder. They follow a copy from the first fetch
 * to later requests, counting requests to tell a disk answer from a new download, and cover
 * damaged copies, failed fetches and unknown names.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/downloads/envelopes.h"
#include "common/error.h"
#include "support/child_process.h"
#include "support/image_files.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using data_service::EnvelopeMaps;
using web::Json;

// Two horizontal maps but one vertical, so index 1 is valid in one direction and out of range in
// the other.
EnvelopeMaps two_by_two() {
    return {{{"PGA", "http://db.example/2_ShakeMap_Envelopes/Horizontal/Envelope_PGA_h.png"},
             {"Sa(1 s)", "http://db.example/2_ShakeMap_Envelopes/Horizontal/Envelope_Sa1s_h.jpg"}},
            {{"PGA", "http://db.example/2_ShakeMap_Envelopes/Vertical/Envelope_PGA_v.png"}}};
}

TEST(EnvelopeImages, ValidIndexGivesTheRemoteImageAndItsDownloadRoute) {
    const EnvelopeMaps maps = two_by_two();
    const struct {
        const char* name;
        Json horizontal;
        Json vertical;
        // The order is horizontal image, vertical image, horizontal route, vertical route. A
        // missing image is an empty string, while a missing route is null.
        std::vector<Json> expected;
    } cases[] = {
        {"both first",
         0,
         0,
         {maps.horizontal[0].url, maps.vertical[0].url, "/download-envelope/horizontal/0",
          "/download-envelope/vertical/0"}},
        {"each direction by itself",
         1,
         1,
         {maps.horizontal[1].url, "", "/download-envelope/horizontal/1", nullptr}},
        {"indices as text",
         "1",
         "0",
         {maps.horizontal[1].url, maps.vertical[0].url, "/download-envelope/horizontal/1",
          "/download-envelope/vertical/0"}},
        {"empty, negative, fractional", nullptr, -1, {"", "", nullptr, nullptr}},
        {"not a number", "PGA", 0.5, {"", "", nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outputs = app::update_envelope_images(maps, c.horizontal, c.vertical);
        // ASSERT guards the loop below, which reads four outputs by index.
        ASSERT_EQ(outputs.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(outputs[i].value(), c.expected[i]) << "output " << i;
    }
    // Offline start: no envelopes at all.
    const auto offline = app::update_envelope_images(EnvelopeMaps{}, 0, 0);
    for (const auto& output : offline) EXPECT_TRUE(output.value() == "" || output.value().is_null());
}

TEST(EnvelopeImages, FileNameIsTheLastSegmentOfThePath) {
    // A query is cut off, but "#" stays, since it may be part of a file name. A host without a
    // path gives an empty name. ".." comes back as it is, so the caller has to refuse it, as the
    // download test below checks.
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/2_ShakeMap_Envelopes/Horizontal/Envelope_PGA_h.png", "Envelope_PGA_h.png"},
        {"http://h/a/Envelope PGA large area.png", "Envelope PGA large area.png"},
        {"http://h/a/Envelope_PGA.png?version=2", "Envelope_PGA.png"},
        {"http://h/a/Envelope #2.png", "Envelope #2.png"},
        {"http://h/a/", ""},
        {"http://h/a/..", ".."},
        {"http://h", ""},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(app::envelope_file_name(url), name) << url;
}

// A small whole PNG picture.
const std::string& picture() {
    // Built once and kept for the whole run, so returning a reference is fine. The 4 × 4 × 3
    // values are one byte per colour of each pixel.
    static const std::string png =
        test_support::png_file(std::vector<std::uint8_t>(4 * 4 * 3, 200), 4, 4, test_support::PngColour::Rgb);
    return png;
}

// What the database below serves for `path`: a whole picture, followed by the path, so that a test can tell
// which file it holds (a picture may carry bytes after its end).
std::string served(const std::string& path) { return picture() + "bytes of " + path; }

// A database holding a few envelope files; counts the fetches and remembers the targets asked for.
class EnvelopeDownload : public ::testing::Test {
  protected:
    EnvelopeDownload()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              {
                  // The handler runs on a server thread while the test reads the list, so both
                  // sides take the lock; the inner block releases it before the answer is built.
                  std::lock_guard lock(mutex_);
                  targets_.push_back(request.target);
              }
              // The viewer keeps connections open; closing each one lets the server stop at once.
              response.set_header("Connection", "close");
              // The path arrives decoded, with plain spaces, whereas the target recorded above is
              // the text as it was sent.
              if (request.path.ends_with("missing.png")) {
                  response.status = 404;
                  return;
              }
              // Status 200 with a web page instead of a picture: the status alone does not reveal
              // the failure.
              if (request.path.ends_with("page.png")) {
                  response.set_content("<html><body>Moved</body></html>", "text/html");
                  return;
              }
              response.set_content(served(request.path), "image/png");
          }) {
        const std::string base = server_.base_url();
        // The tests address these entries by position: 0 is a plain name, 1 has spaces, 2 is
        // answered with 404, 3 and 4 give no usable file name, and 5 returns a page. New entries
        // belong at the end, and the test that uses index 6 as out of range must then follow.
        maps_.horizontal = {{"PGA", base + "env/Horizontal/Envelope_PGA_h.png"},
                            {"PGA", base + "env/Horizontal/Envelope PGA large area.png"},
                            {"PGA", base + "env/Horizontal/missing.png"},
                            {"PGA", base + "env/Horizontal/.."},
                            {"PGA", base + "env/Horizontal/"},
                            {"PGA", base + "env/Horizontal/page.png"}};
        maps_.vertical = {{"PGA", base + "env/Vertical/Envelope_PGA_v.png"}};
    }

    // Gives nullopt when direction and index name no envelope file, and throws when the file
    // cannot be fetched or is no picture.
    std::optional<fs::path> copy(const std::string& direction, const std::string& index) {
        return app::envelope_copy(maps_, cache_.path(), direction, index);
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    static std::string read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    test_support::TempDir cache_;
    EnvelopeMaps maps_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    // Declared last, so the lock and the list exist before the handler can run, and the server is
    // destroyed before them.
    test_support::ScriptedHttpServer server_;
};

TEST_F(EnvelopeDownload, FetchedOnceThenServedFromTheDiskCopy) {
    const auto first = copy("vertical", "0");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, cache_ / "envelopes" / "vertical" / "Envelope_PGA_v.png");
    EXPECT_EQ(read(*first), served("/env/Vertical/Envelope_PGA_v.png"));
    ASSERT_EQ(copy("vertical", "0"), first);
    // Still one request after two calls: the second answer came from the disk.
    EXPECT_EQ(server_.requests(), 1);
    // Nothing but the copy is left in the folder (the temporary file was renamed into place).
    EXPECT_EQ(std::distance(fs::directory_iterator(first->parent_path()), fs::directory_iterator()), 1);
}

TEST_F(EnvelopeDownload, ZeroByteCopyIsFetchedAgainAndAFullOneIsKept) {
    const fs::path folder = cache_ / "envelopes" / "horizontal";
    fs::create_directories(folder);
    // Opening and closing the stream leaves an empty file, like a download that broke off at once.
    std::ofstream(folder / "Envelope_PGA_h.png").close();
    ASSERT_TRUE(copy("horizontal", "0"));
    EXPECT_EQ(read(folder / "Envelope_PGA_h.png"), served("/env/Horizontal/Envelope_PGA_h.png"));
    EXPECT_EQ(server_.requests(), 1);

    // The ending differs from what the server sends, so a needless second fetch would show in the
    // contents as well as in the count.
    test_support::write_text_file(folder / "Envelope_PGA_h.png", picture() + "kept as it is");
    ASSERT_TRUE(copy("horizontal", "0"));
    EXPECT_EQ(read(folder / "Envelope_PGA_h.png"), picture() + "kept as it is");
    EXPECT_EQ(server_.requests(), 1);
}

// A copy damaged after its download would be served for ever: it is fetched once more in its place. When
// that cannot be done, or the database's own copy is no picture, the error names the file.
TEST_F(EnvelopeDownload, DamagedCopyIsFetchedAgainOrNamed) {
    const fs::path folder = cache_ / "envelopes" / "horizontal";
    const std::string whole = served("/env/Horizontal/Envelope_PGA_h.png");
    const struct {
        const char* name;
        std::string damaged;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a page in its place", "<html><body>502 Bad Gateway</body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_text_file(folder / "Envelope_PGA_h.png", c.damaged);
        // The server counts on across the cases, so the difference is checked.
        const int before = server_.requests();
        ASSERT_TRUE(copy("horizontal", "0"));
        EXPECT_EQ(read(folder / "Envelope_PGA_h.png"), whole);
        EXPECT_EQ(server_.requests(), before + 1);
    }

    // Catches the viewer's own error type; another exception would escape and fail the test.
    const auto error_of = [this](const std::string& index) {
        try {
            copy("horizontal", index);
        } catch (const viewer::Error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error_of("5"), "The envelope image 'page.png' of the database is damaged.");
    // Asked twice on purpose: the first failure must not leave the page behind as a copy that
    // changes the second answer.
    EXPECT_EQ(error_of("5"), "The envelope image 'page.png' of the database is damaged.");

    // The database gone: the damaged copy is not served, and the answer says which file and why.
    test_support::write_text_file(folder / "Envelope_PGA_h.png", "<html></html>");
    // Only the part before "/env/" is swapped for a port that refuses connections. The file name
    // stays, so the lookup still meets the damaged copy on disk.
    for (auto& entry : maps_.horizontal) {
        entry.url.replace(0, entry.url.find("/env/"),
                          "http://127.0.0.1:" + std::to_string(test_support::refusing_local_port()));
    }
    const std::string offline = error_of("0");
    EXPECT_TRUE(offline.starts_with(
        "The envelope image 'Envelope_PGA_h.png' in the cache is damaged and cannot be fetched again: "))
        << offline;
    // The failed attempt leaves the old file as it was.
    EXPECT_EQ(read(folder / "Envelope_PGA_h.png"), "<html></html>");
}

TEST_F(EnvelopeDownload, NameWithASpaceIsFetchedEncodedAndSavedPlain) {
    const auto saved = copy("horizontal", "1");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->filename(), "Envelope PGA large area.png");
    // The spaces are encoded for the request, but the file on disk keeps the plain name.
    EXPECT_EQ(targets(), std::vector<std::string>{"/env/Horizontal/Envelope%20PGA%20large%20area.png"});
    EXPECT_EQ(read(*saved), served("/env/Horizontal/Envelope PGA large area.png"));
}

TEST_F(EnvelopeDownload, FailedFetchRaisesAndWritesNothing) {
    EXPECT_ANY_THROW(copy("horizontal", "2"));
    const fs::path folder = cache_ / "envelopes" / "horizontal";
    // A missing folder and an empty one are both accepted; a partial or temporary file is not.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(EnvelopeDownload, WhatDoesNotNameAnEnvelopeFileFindsNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"diagonal", "0"},
        {"Horizontal", "0"},
        {"horizontal", "6"},
        {"vertical", "1"},
        {"horizontal", "99999999999999999999"},  // beyond any whole number
        {"horizontal", "3"},                     // the URL ends in ".."
        {"horizontal", "4"},                     // the URL ends in "/"
    };
    // Directions are case-sensitive, and indices 6 and 1 lie just past the end of their lists. The
    // very long number must be turned down without an overflow error.
    for (const auto& [direction, index] : cases) {
        SCOPED_TRACE(direction + "/" + index);
        EXPECT_FALSE(copy(direction, index));
    }
    // No request and no folder: the names are checked before the network or the disk is touched.
    EXPECT_EQ(server_.requests(), 0);
    EXPECT_FALSE(fs::exists(cache_ / "envelopes"));
}

}  // namespace
