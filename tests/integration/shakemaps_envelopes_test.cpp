// The estimated-shaking maps and the ShakeMap envelopes as the page gets them: the browser entry runs
// in a temporary install folder against a generated database behind an independent HTTP server and is
// driven through the page's binding protocol and its download route.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/text.h"
#include "imaging/image_decoding.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/image_files.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "support/viewer_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::StaticHttpServer;
using test_support::TempDir;

constexpr std::string_view PNG_URI_PREFIX = "data:image/png;base64,";
constexpr const char* SPACED_ENVELOPE = "Envelope_PGA_large area.png";

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gathers six bits per character and emits a byte whenever at least eight are pending. For "TWFu",
// T (19) and W (22) give twelve bits; the upper eight are 77, 'M', and four stay for the next
// character. Decoding stops at the first character outside the alphabet, so '=' padding ends it
// and leftover bits are dropped.
std::string base64_decode(std::string_view text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto found =
            std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
        if (found == std::string_view::npos) break;
        bits = (bits << 6) | static_cast<std::uint32_t>(found);
        // The count is raised in the condition and lowered in the shift, so the shift equals the
        // bits still pending afterwards. Bits already emitted stay above them in the accumulator;
        // the mask and the unsigned overflow discard them.
        if ((count += 6) >= 8) bytes.push_back(static_cast<char>((bits >> (count -= 8)) & 0xFF));
    }
    return bytes;
}

// The browser entry installed in its own folder (its disk cache in install/.cache), on a free port.
class Viewer : public test_support::ViewerProcess {
  public:
    using ViewerProcess::ViewerProcess;
    // This overload hides the base class's call, hence the qualified name inside. It passes an
    // empty array as the base's third argument, which none of these tests vary.
    std::vector<Json> call(const std::string& binding, Json inputs, const std::string& triggered) const {
        return ViewerProcess::call(binding, std::move(inputs), Json::array(), triggered);
    }
};

// The database is generated once for the suite, while each test gets its own install folder,
// server and viewer, so cached files or a stopped server in one test do not reach the next.
// Members are destroyed in reverse order: the viewer goes before the server and the folder it
// uses.
class ShakemapsAndEnvelopes : public ::testing::Test {
  protected:
    // Two events: the older keeps its maps, the newer has none published. One horizontal envelope has
    // a space in its name.
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_->path(), {"--small", "--events", "2"});
        for (const auto& entry : fs::directory_iterator(database_->path() / "3_Records"))
            events_.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting by name fixes which event is at(0),
        // with maps, and which is at(1), without.
        std::sort(events_.begin(), events_.end());
        fs::remove_all(database_->path() / "3_Records" / events_.at(1) / "Estimated_shaking");
        const fs::path horizontal = database_->path() / "2_ShakeMap_Envelopes" / "Horizontal";
        // Whichever envelope is listed first supplies the content, so the copy has the same bytes
        // as another envelope and only its name tells them apart.
        fs::copy_file(fs::directory_iterator(horizontal)->path(), horizontal / SPACED_ENVELOPE);
    }
    static void TearDownTestSuite() { database_.reset(); }

    void SetUp() override {
        server_ = std::make_unique<StaticHttpServer>(database_->path());
        // The server has to exist first, because the viewer is started with its base URL.
        viewer_ = std::make_unique<Viewer>(install_.path(), server_->base_url());
    }

    static fs::path remote(const std::string& relative) { return database_->path() / relative; }

    static inline std::unique_ptr<TempDir> database_;
    static inline std::vector<std::string> events_;
    TempDir install_;
    std::unique_ptr<StaticHttpServer> server_;
    std::unique_ptr<Viewer> viewer_;
};

TEST_F(ShakemapsAndEnvelopes, EventMapsShowInCardAndDialogAsRgbPngsOfTheCachedFiles) {
    const std::string& name = events_.at(0);
    const std::vector<Json> selection =
        viewer_->call("select_event", Json::array({name}), "event-dropdown.value");
    // Element 3 of the reply is the map list. At least two maps are needed for the first and last
    // index below to differ.
    const Json& maps = selection.at(3);
    ASSERT_GE(maps.size(), 2u);

    // The map list follows the file names compared in lower case.
    const fs::path cached_maps = install_ / ".cache" / "events" / name / "Estimated_shaking";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(cached_maps)) files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return viewer::less_in_lower_case(a.filename().string(), b.filename().string());
    });
    // With equal counts and the same order, position i in the sorted files stands for map index i
    // in the page's list.
    ASSERT_EQ(files.size(), maps.size());

    const long long last = static_cast<long long>(maps.size()) - 1;
    // An index past the end must show the last map: with two maps the loop asks for 0, 1 and 6,
    // and min(6, 1) picks file 1 for comparison.
    for (const long long index : {0LL, last, last + 5}) {
        SCOPED_TRACE(index);
        const std::vector<Json> images =
            viewer_->call("update_shakemap", Json::array({name, index}), "shake-dropdown.value");
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0], images[1]);
        const std::string uri = images[0].get<std::string>();
        ASSERT_TRUE(uri.starts_with(PNG_URI_PREFIX));
        const test_support::DecodedPng png =
            test_support::read_png(base64_decode(uri.substr(PNG_URI_PREFIX.size())));
        // PNG colour type 2 is plain RGB without palette or alpha.
        EXPECT_EQ(png.colour_type, 2);
        const imaging::RgbImage source =
            imaging::decode_image_file(files.at(static_cast<std::size_t>(std::min(index, last))));
        EXPECT_EQ(png.width, source.width);
        EXPECT_EQ(png.height, source.height);
        // Decoded pixels are compared rather than encoded bytes, so the cached file and the PNG
        // sent to the page may differ in compression.
        EXPECT_TRUE(png.rgb == source.pixels);
    }

    // An event without maps: both images empty.
    const std::string& bare = events_.at(1);
    ASSERT_EQ(viewer_->call("select_event", Json::array({bare}), "event-dropdown.value").at(3),
              Json::array());
    EXPECT_EQ(viewer_->call("update_shakemap", Json::array({bare, nullptr}), "active-event.data"),
              (std::vector<Json>{"", ""}));
}

TEST_F(ShakemapsAndEnvelopes, EnvelopesShowRemoteImagesAndDownloadThroughTheDiskCache) {
    const std::vector<Json> first =
        viewer_->call("update_envelope_images", Json::array({0, 0}), "horizontal-envelope-dropdown.value");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(
        first[0].get<std::string>().starts_with(server_->base_url() + "2_ShakeMap_Envelopes/Horizontal/"));
    EXPECT_TRUE(
        first[1].get<std::string>().starts_with(server_->base_url() + "2_ShakeMap_Envelopes/Vertical/"));
    EXPECT_EQ(first[2], "/download-envelope/horizontal/0");
    EXPECT_EQ(first[3], "/download-envelope/vertical/0");

    // Find the envelope whose name holds a space among the horizontal ones.
    std::optional<int> spaced;
    // The position is searched for through the binding, so the test assumes nothing about the
    // viewer's order. An empty URL marks the end of the list, and 20 bounds the search. The match
    // needs the raw space in the URL; an encoded one would leave the result empty and fail the
    // assertion below.
    for (int index = 0; index < 20 && !spaced; ++index) {
        const Json url = viewer_
                             ->call("update_envelope_images", Json::array({index, nullptr}),
                                    "horizontal-envelope-dropdown.value")
                             .at(0);
        if (url == "") break;
        if (url.get<std::string>().ends_with(SPACED_ENVELOPE)) spaced = index;
    }
    ASSERT_TRUE(spaced);
    const std::string route = "/download-envelope/horizontal/" + std::to_string(*spaced);
    const fs::path copy = install_ / ".cache" / "envelopes" / "horizontal" / SPACED_ENVELOPE;
    const std::string expected = read_file(remote("2_ShakeMap_Envelopes/Horizontal/") / SPACED_ENVELOPE);

    auto reply = viewer_->get(route);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, expected);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "image/png");
    EXPECT_NE(reply->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    // The download must also have left an identical copy on disk, which the later steps truncate
    // and then rely on.
    EXPECT_EQ(read_file(copy), expected);

    // A zero-byte copy is fetched again.
    std::ofstream(copy, std::ios::trunc).close();
    // The emptied file still exists, so a check for existence alone would answer with an empty
    // body. The database server must still be running for this step.
    reply = viewer_->get(route);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, expected);
    EXPECT_EQ(read_file(copy), expected);

    // In turn: an unknown direction, an index below the range, one above it, and one that is not a
    // number.
    for (const char* missing : {"/download-envelope/diagonal/0", "/download-envelope/horizontal/-1",
                                "/download-envelope/horizontal/999", "/download-envelope/vertical/x"}) {
        SCOPED_TRACE(missing);
        reply = viewer_->get(missing);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }

    // With the database gone, the copy on disk is still served; an envelope never fetched fails.
    server_->stop();
    reply = viewer_->get(route);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, expected);
    // This index is valid, as its route was offered above, so the failed fetch gives 500 rather
    // than the 404 of an unknown envelope.
    reply = viewer_->get("/download-envelope/vertical/0");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    // Passes when the folder is absent or empty: a failed download may create the folder but must
    // leave no file in it, not even a partial one.
    EXPECT_FALSE(fs::exists(install_ / ".cache" / "envelopes" / "vertical") &&
                 !fs::is_empty(install_ / ".cache" / "envelopes" / "vertical"));
}

}  // namespace
