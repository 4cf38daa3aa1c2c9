#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/event_download.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "support/child_process.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace data_service;
using test_support::ScriptedHttpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The client keeps its connection for the next request; closing it lets a test's server stop at once
// instead of waiting for the idle connection to time out.
void close_after_answer(httplib::Response& response) { response.set_header("Connection", "close"); }

// Serves fixed pages by path; anything else is a 404.
ScriptedHttpServer::Handler serve_pages(std::map<std::string, std::string> pages) {
    return [pages = std::move(pages)](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        const auto found = pages.find(request.path);
        if (found == pages.end()) {
            response.status = 404;
            response.set_content("not here", "text/plain");
            return;
        }
        response.set_content(found->second, "text/html");
    };
}

std::string thrown_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const viewer::Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no viewer::Error was thrown";
    return {};
}

// Replaces the options of request() for one test and restores them afterwards.
class ScopedRequestOptions {
  public:
    explicit ScopedRequestOptions(HttpOptions options) : saved_(request_options()) {
        set_request_options(options);
    }
    ~ScopedRequestOptions() { set_request_options(saved_); }

  private:
    HttpOptions saved_;
};

// Time-outs and the minimum-rate window of `seconds`, so that slow servers fail quickly.
HttpOptions short_timeouts(long seconds) {
    return HttpOptions{.timeout_seconds = seconds, .minimum_rate_window_seconds = seconds};
}

TEST(ExtractLinks, ReadsOnlyTheExactHrefForm) {
    const struct {
        const char* page;
        std::vector<std::string> links;
    } cases[] = {
        {R"(<a href="a/">a</a> <a href="b.txt">b</a> <a href="a/">again</a>)", {"a/", "b.txt", "a/"}},
        {R"(<a href="?C=N;O=D">Name</a><a href="#top">top</a><a href="">empty</a>)", {}},
        {R"(<a href="file.txt?download=1">f</a><a href="page#part">p</a>)", {"file.txt", "page"}},
        {R"(<a HREF="x"> <a href='y'> <a href = "z"> <a href=w>)", {}},
        {R"(<a xhref="odd">)", {"odd"}},  // the rule has no word boundary
        {R"(<a href="unterminated)", {"unterminated"}},
        {"<a href=\"with space & <b>\">", {"with space & <b>"}},
        {R"(<a href="a href="b">)", {"a href="}},  // scanning resumes after the first link
        {"no links here", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(extract_links(c.page), c.links);
    }
}

TEST(EnvelopeLabel, NamesTheOrdinateOrKeepsTheStem) {
    const struct {
        const char* file;
        const char* label;
    } cases[] = {
        {"Envelope_PGA_horizontal.png", "PGA"},
        {"Envelope_sa03S_x.jpg", "Sa(0.3 s)"},
        {"Envelope_Sa3s_x.JPG", "Sa(0.3 s)"},
        {"Envelope_Sa1s_x.jpeg", "Sa(1 s)"},
        {"Envelope_PGA.png", "Envelope_PGA"},  // no underscore after the ordinate
        {"x_PGAx_Sa1s_y.png", "Sa(1 s)"},      // the leftmost complete match counts
        {"a_pga_sa1s_b.png", "PGA"},
        {"Envelope_Sa2s_x.png", "Envelope_Sa2s_x"},  // not an ordinate of the table
        {"sub/dir/Env_PGA_h.tar.png", "PGA"},
        {"_pga_.png", "PGA"},
        {"Envelope.v2_SA1S_h.png", "Sa(1 s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(envelope_label(c.file), c.label);
    }
}

class Listings : public ::testing::Test {
  protected:
    void use_database(const ScriptedHttpServer& server) { set_base_url(server.base_url()); }
};

TEST_F(Listings, RemoteEventsFromACommonListingFormat) {
    // An Apache-style index: sorting links, an absolute parent link, icon and name links per folder.
    const std::string page = R"(<html><body><h1>Index of /3_Records</h1><table>
<tr><th><a href="?C=N;O=D">Name</a></th><th><a href="?C=M;O=A">Last modified</a></th></tr>
<tr><td><a href="/">Parent Directory</a></td></tr>
<tr><td><a href="2023-11-02_10-00-00_UTC/"><img src="/icons/folder.gif"></a></td>
    <td><a href="2023-11-02_10-00-00_UTC/">2023-11-02_10-00-00_UTC/</a></td></tr>
<tr><td><a href="2025-01-15_08-30-05_UTC/"><img src="/icons/folder.gif"></a></td>
    <td><a href="2025-01-15_08-30-05_UTC/">2025-01-15_08-30-05_UTC/</a></td></tr>
<tr><td><a href="2024-05-20_01-02-03_UTC">a file, not a folder</a></td></tr>
<tr><td><a href="2024-06-01_00-00-00_UTC//">double slash</a></td></tr>
<tr><td><a href="2024-5-20_01-02-03_UTC/">short month</a></td></tr>
<tr><td><a href="/3_Records/2024-07-01_00-00-00_UTC/">with a path</a></td></tr>
<tr><td><a href="2024-08-01_00-00-00_utc/">lower-case suffix</a></td></tr>
<tr><td><a href="2024%2D09%2D01_00-00-00_UTC/">escaped</a></td></tr>
</table></body></html>)";
    ScriptedHttpServer server(serve_pages({{"/3_Records/", page}}));
    use_database(server);
    EXPECT_THAT(list_remote_events(),
                ElementsAre("2025-01-15_08-30-05_UTC", "2025-01-15_08-30-05_UTC", "2024-09-01_00-00-00_UTC",
                            "2024-06-01_00-00-00_UTC", "2023-11-02_10-00-00_UTC", "2023-11-02_10-00-00_UTC"));
}

TEST_F(Listings, PagesWithoutLinksOrNotHtmlYieldNothing) {
    const char raw[] = "\x89PNG\r\n\x1a\n\0\0\xff\xfe href=\"\xff\xfe\"";
    const std::string binary(raw, sizeof raw - 1);
    ScriptedHttpServer server(serve_pages({{"/3_Records/", binary},
                                           {"/2_ShakeMap_Envelopes/Horizontal/", "{\"json\": true}"},
                                           {"/2_ShakeMap_Envelopes/Vertical/", ""}}));
    use_database(server);
    EXPECT_TRUE(list_remote_events().empty());
    EXPECT_EQ(list_shakemap_envelopes(), EnvelopeMaps{});
    // Invalid bytes in a link come back as U+FFFD, never as raw bytes.
    EXPECT_THAT(links(records_url()), ElementsAre("\xEF\xBF\xBD\xEF\xBF\xBD"));
}

TEST_F(Listings, EnvelopesAreLabelledAndResolvedAgainstTheirFolder) {
    ScriptedHttpServer server(serve_pages({
        {"/2_ShakeMap_Envelopes/Horizontal/",
         R"(<a href="../">up</a><a href="Envelope_PGA_horizontal.png">1</a><a href="notes.pdf">n</a>
            <a href="Envelope_sa03S_x.jpg">2</a><a href="/elsewhere/Envelope_Sa1s_x.jpeg">3</a>
            <a href="name%20with%20space_PGA_h.png">4</a><a href="Envelope_PGA_horizontal.png">again</a>)"},
        {"/2_ShakeMap_Envelopes/Vertical/", R"(<a href="http://other.example/v/Envelope_Sa3s_x.JPG">v</a>)"},
    }));
    use_database(server);
    const std::string folder = server.base_url() + "2_ShakeMap_Envelopes/Horizontal/";
    const std::string root = server.base_url();
    const EnvelopeMaps maps = list_shakemap_envelopes();
    EXPECT_THAT(maps.horizontal, ElementsAre(EnvelopeMap{"PGA", folder + "Envelope_PGA_horizontal.png"},
                                             EnvelopeMap{"Sa(0.3 s)", folder + "Envelope_sa03S_x.jpg"},
                                             EnvelopeMap{"Sa(1 s)", root + "elsewhere/Envelope_Sa1s_x.jpeg"},
                                             EnvelopeMap{"PGA", folder + "name with space_PGA_h.png"},
                                             EnvelopeMap{"PGA", folder + "Envelope_PGA_horizontal.png"}));
    // A link to another server is not the database's file: neither shown nor fetched.
    EXPECT_THAT(maps.vertical, IsEmpty());
}

TEST_F(Listings, AFailingFolderFailsTheWholeEnvelopeList) {
    ScriptedHttpServer server(
        serve_pages({{"/2_ShakeMap_Envelopes/Horizontal/", R"(<a href="E_PGA_h.png">)"}}));
    use_database(server);
    const auto message = thrown_message([] { list_shakemap_envelopes(); });
    EXPECT_THAT(message, HasSubstr("2_ShakeMap_Envelopes/Vertical/"));
    EXPECT_THAT(message, HasSubstr("404"));
}

TEST(Request, SendsTheUserAgentAndTheEscapedUrl) {
    std::mutex mutex;
    std::vector<std::string> seen;
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen.push_back(request.path + " | " + request.get_header_value("User-Agent"));
        close_after_answer(response);
        response.set_content("body of " + request.path, "text/plain");
    });
    // A raw space would break the request line and a raw '#' would be cut off as a fragment, so the
    // server seeing both proves they travelled escaped.
    EXPECT_EQ(request(server.base_url() + "dir/name with space#1.png"), "body of /dir/name with space#1.png");
    EXPECT_EQ(request(server.base_url() + "dir/already%20escaped.txt"), "body of /dir/already escaped.txt");
    EXPECT_THAT(seen, ElementsAre("/dir/name with space#1.png | OrvalaSendrinWebViewer/1.0",
                                  "/dir/already escaped.txt | OrvalaSendrinWebViewer/1.0"));
}

TEST(Request, ReturnsTheBodyAsItCameAndReusesTheConnection) {
    const std::string binary("\0\x01\xff\r\n\0", 6);
    std::mutex mutex;
    std::vector<int> client_ports;
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        client_ports.push_back(request.remote_port);
        if (request.path == "/last.bin") close_after_answer(response);
        response.set_content(binary, "application/octet-stream");
    });
    EXPECT_EQ(request(server.base_url() + "a.bin"), binary);
    EXPECT_EQ(request(server.base_url() + "b.bin"), binary);
    EXPECT_EQ(request(server.base_url() + "last.bin"), binary);
    ASSERT_EQ(client_ports.size(), 3u);
    EXPECT_EQ(client_ports[0], client_ports[1]);
    EXPECT_EQ(client_ports[1], client_ports[2]);
}

TEST(Request, FollowsRedirectsButOnlyToHttp) {
    ScriptedHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        if (request.path == "/old") return response.set_redirect("/new", 301);
        if (request.path == "/to-file") return response.set_redirect("file:///etc/hostname", 302);
        if (request.path == "/loop") return response.set_redirect("/loop", 302);
        response.set_content("arrived at " + request.path, "text/plain");
    });
    EXPECT_EQ(request(server.base_url() + "old"), "arrived at /new");
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "to-file"); }),
                HasSubstr("only http and https"));
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "loop"); }),
                HasSubstr("too many redirects"));
    EXPECT_THAT(thrown_message([] { request("file:///etc/hostname"); }), HasSubstr("only http and https"));
}

// Redirects stay within the origin asked for: another port of the same host is another server, whose
// answer must never pass for the database's, whether fetched alone or in a batch.
TEST(Request, FollowsRedirectsOnlyWithinTheOrigin) {
    ScriptedHttpServer other([](const httplib::Request&, httplib::Response& response) {
        close_after_answer(response);
        response.set_content("foreign", "text/plain");
    });
    const std::string elsewhere = other.base_url() + "file.txt";
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        if (request.path == "/relative") return response.set_redirect("new", 302);
        if (request.path == "/absolute") return response.set_redirect(server.base_url() + "new", 301);
        if (request.path == "/away") return response.set_redirect(elsewhere, 302);
        if (request.path == "/away-relative") {
            return response.set_redirect("//127.0.0.1:" + elsewhere.substr(elsewhere.rfind(':') + 1), 307);
        }
        response.set_content("arrived at " + request.path, "text/plain");
    });
    EXPECT_EQ(request(server.base_url() + "relative"), "arrived at /new");
    EXPECT_EQ(request(server.base_url() + "absolute"), "arrived at /new");
    for (const char* path : {"away", "away-relative"}) {
        SCOPED_TRACE(path);
        const std::string message = thrown_message([&] { request(server.base_url() + path); });
        EXPECT_THAT(message, HasSubstr("redirected to '" + other.base_url()));
        EXPECT_THAT(message, HasSubstr("outside the records database"));
        std::vector<std::string> batch_failures;
        BatchOptions batch;
        batch.failed = [&](std::size_t, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                batch_failures.push_back(failure.what());
            }
        };
        const auto bodies = request_bodies({server.base_url() + "relative", server.base_url() + path}, batch);
        EXPECT_THAT(bodies, ElementsAre("arrived at /new", ""));
        EXPECT_THAT(batch_failures, ElementsAre(HasSubstr("outside the records database")));
    }
    EXPECT_EQ(other.requests(), 0);
}

TEST(Request, ErrorStatusesNameTheUrlAndTheStatus) {
    ScriptedHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        response.status = std::stoi(request.path.substr(1));
        response.set_content("error page", "text/html");
    });
    const struct {
        int status;
        const char* reason;
    } cases[] = {
        {404, "Not Found"}, {500, "Internal Server Error"}, {403, "Forbidden"}, {400, "Bad Request"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string url = server.base_url() + std::to_string(c.status);
        const auto message = thrown_message([&] { request(url); });
        EXPECT_THAT(message, HasSubstr("'" + url + "'"));
        EXPECT_THAT(message, HasSubstr("HTTP status " + std::to_string(c.status) + " (" + c.reason + ")"));
    }
}

TEST(Request, AConnectionClosedHalfwayIsAnError) {
    ScriptedHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("only the first part", 19);
            return false;  // closes the connection with 981 bytes still owed
        });
    });
    const auto message = thrown_message([&] { request(server.base_url() + "cut.txt"); });
    EXPECT_THAT(message, HasSubstr("cut.txt"));
    EXPECT_THAT(message, HasSubstr("closed before the whole answer arrived"));
}

TEST(Request, UnreachableAndSilentServersFail) {
    const std::string refused = test_support::refusing_database_url() + "x";
    EXPECT_THAT(thrown_message([&] { request(refused); }), HasSubstr("cannot connect to the server"));

    // One server that never starts its answer, one that stops in the middle of the body. Each must
    // fail after the time-out for one wait, not hang.
    std::atomic<bool> release{false};
    auto wait_for_release = [&] {
        for (int i = 0; i < 2000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        if (request.path == "/silent") {
            wait_for_release();
            response.set_content("late", "text/plain");
            return;
        }
        response.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("first chunk", 11);
            wait_for_release();
            sink.done();
            return true;
        });
    });
    ScopedRequestOptions options(short_timeouts(1));
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "silent"); }),
                HasSubstr("did not answer within 1 second"));
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "stalls"); }),
                HasSubstr("sent less than 1024 bytes a second for 1 second"));
    release = true;
}

// Sends `pieces` pieces of `piece_size` bytes, one every `interval`, then ends the body.
ScriptedHttpServer::Handler drip(std::size_t pieces, std::size_t piece_size,
                                 std::chrono::milliseconds interval) {
    return [=](const httplib::Request&, httplib::Response& response) {
        close_after_answer(response);
        response.set_chunked_content_provider("text/html", [=](size_t offset, httplib::DataSink& sink) {
            if (offset >= pieces * piece_size) {
                sink.done();
                return true;
            }
            if (offset > 0) std::this_thread::sleep_for(interval);
            const std::string piece(piece_size, 'x');
            return sink.write(piece.data(), piece.size());
        });
    };
}

TEST(Request, ATricklingServerIsCutOffBelowTheMinimumRate) {
    // 2 bytes a second for 8 seconds: an answer, but never at a rate a real link falls to.
    ScriptedHttpServer server(drip(16, 1, std::chrono::milliseconds(500)));
    ScopedRequestOptions options(short_timeouts(1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "station.txt"); }),
                HasSubstr("sent less than 1024 bytes a second for 1 second"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
}

TEST(Request, ListingsTheCatalogueAndFilesHaveDeadlinesOfTheirOwn) {
    // 20 kB a second, well above the minimum rate, for 2.5 seconds.
    ScriptedHttpServer server(drip(25, 2000, std::chrono::milliseconds(100)));
    set_base_url(server.base_url());
    HttpOptions limits = short_timeouts(1);
    limits.listing_deadline_seconds = 1.0;
    limits.catalogue_deadline_seconds = 1.5;
    limits.file_deadline_seconds = 2.0;
    ScopedRequestOptions options(limits);

    EXPECT_THAT(thrown_message([] { list_remote_events(); }),
                HasSubstr("did not send the whole answer within 1 second"));
    EXPECT_THAT(thrown_message([] { links(records_url() + "2024-05-20_01-02-03_UTC/Stations/"); }),
                HasSubstr("did not send the whole answer within 1 second"));
    test_support::TempDir cache;
    EXPECT_THAT(thrown_message([&] { prepare_catalogue(cache.path()); }),
                HasSubstr("did not send the whole answer within 1.5 seconds"));
    EXPECT_THAT(thrown_message(
                    [&] { download_file(server.base_url() + "big-station.txt", cache / "big-station.txt"); }),
                HasSubstr("did not send the whole answer within 2 seconds"));
    EXPECT_FALSE(std::filesystem::exists(cache / "big-station.txt"));
    // A request that names no deadline has none.
    EXPECT_EQ(request(server.base_url() + "big-station.txt").size(), 25u * 2000u);
}

// The limit of an operation of several transfers ends each of them by its end, sooner than their own
// deadlines, and says so; a transfer that would start after it fails at once without a request.
TEST(Request, AnOperationsLimitEndsItsTransfersAndSaysSo) {
    // 20 kB a second, well above the minimum rate, for 2.5 seconds.
    ScriptedHttpServer server(drip(25, 2000, std::chrono::milliseconds(100)));
    HttpOptions limits = short_timeouts(1);
    limits.listing_deadline_seconds = 1.0;
    ScopedRequestOptions options(limits);
    const std::string url = server.base_url() + "listing/";

    EXPECT_THAT(thrown_message([&] { request(url, Deadline::Listing, TimeLimit("the start", 30.0)); }),
                HasSubstr("the server did not send the whole answer within 1 second ("));
    const TimeLimit short_limit("the start", 0.5);
    EXPECT_THAT(thrown_message([&] { request(url, Deadline::Listing, short_limit); }),
                HasSubstr("cannot fetch '" + url + "': the start did not finish within 0.5 seconds ("));
    const int asked = server.requests();
    for (const auto& late : std::vector<std::function<void()>>{
             [&] { request(url, Deadline::None, short_limit); },
             [&] {
                 request_bodies(
                     {url, url},
                     BatchOptions{
                         .deadline = Deadline::None, .stop = {}, .failed = {}, .limit = short_limit});
             }}) {
        EXPECT_EQ(thrown_message(late),
                  "cannot fetch '" + url + "': the start did not finish within 0.5 seconds");
    }
    EXPECT_EQ(server.requests(), asked);
    EXPECT_THAT(thrown_message([&] {
                    request_bodies({url, url}, BatchOptions{.deadline = Deadline::Listing,
                                                            .stop = {},
                                                            .failed = {},
                                                            .limit = TimeLimit("the start", 0.5)});
                }),
                HasSubstr("': the start did not finish within 0.5 seconds ("));
}

TEST(Request, AnswersAboveTheSizeLimitAreRefused) {
    ScriptedHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        const std::size_t size = std::stoul(request.path.substr(request.path.rfind('/') + 1));
        if (request.path.starts_with("/announced/"))
            return response.set_content(std::string(size, 'a'), "text/plain");
        // Without a length: the limit must hold while the body arrives.
        response.set_chunked_content_provider("text/plain", [size](size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            const std::string piece(std::min<std::size_t>(100, size - offset), 'c');
            return sink.write(piece.data(), piece.size());
        });
    });
    HttpOptions limits;
    limits.max_body_bytes = 1000;
    ScopedRequestOptions options(limits);
    for (const char* kind : {"announced", "chunked"}) {
        SCOPED_TRACE(kind);
        const std::string folder = server.base_url() + kind + "/";
        EXPECT_EQ(request(folder + "1000").size(), 1000u);
        EXPECT_THAT(thrown_message([&] { request(folder + "1001"); }),
                    HasSubstr("larger than 1000 bytes, the most the viewer accepts for one file"));
    }
}

TEST(Request, StreamsTheBodyOfSuccessfulAnswersOnly) {
    ScriptedHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        close_after_answer(response);
        if (request.path == "/missing") {
            response.status = 404;
            response.set_content("error page", "text/html");
            return;
        }
        response.set_content(std::string(300000, 'b'), "application/octet-stream");
    });
    std::size_t received = 0;
    int pieces = 0;
    const BodySink count = [&](std::string_view piece) {
        received += piece.size();
        ++pieces;
    };
    request(server.base_url() + "large.png", count);
    EXPECT_EQ(received, 300000u);
    EXPECT_GT(pieces, 1);

    received = 0;
    EXPECT_THAT(thrown_message([&] { request(server.base_url() + "missing", count); }),
                HasSubstr("HTTP status 404"));
    EXPECT_EQ(received, 0u);

    // A sink that fails ends the transfer with its own error.
    EXPECT_THAT(thrown_message([&] {
                    request(server.base_url() + "large.png",
                            [](std::string_view) { throw viewer::Error("disk full"); });
                }),
                HasSubstr("disk full"));
}

TEST(HttpSession, MovedFromSessionFailsCleanly) {
    HttpSession first;
    HttpSession second(std::move(first));
    EXPECT_THAT(thrown_message([&] { first.get("http://127.0.0.1:1/"); }), HasSubstr("moved away"));
}

}  // namespace
