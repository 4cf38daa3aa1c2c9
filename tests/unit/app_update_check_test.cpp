/*
 * Checks how the viewer reads the release manifest from the database and decides whether to
 * announce an update. The tests point the data service's base URL at a local HTTP server, then ask
 * for the parsed release and for the yes-or-no notice, so request, parsing and comparison are
 * covered together. A table of bodies and statuses goes through ManifestServer one case at a time,
 * while separate tests cover a refused connection, an endless body and the splitting of version
 * text into numbers. The base URL is shared state that outlives a test, so a test that contacts
 * the database sets its own address first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/update_check.h"
#include "data_service/database_urls.h"
#include "support/child_process.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"

namespace {

using app::ViewerRelease;
using test_support::ScriptedHttpServer;
using viewer::LocalDateTime;

// The viewer has to request exactly this path: the server answers 404 to other paths, and the
// cases that expect a release would then fail.
constexpr const char* MANIFEST_PATH = "/4_Viewer/viewer_version.json";
constexpr int OK = 200;

// One manifest as the database serves it, and what the viewer makes of it.
struct ManifestCase {
    std::string description;
    int status = OK;
    std::string body;
    // Empty when the manifest is rejected as a whole: a good version beside a bad date yields
    // nothing, not half a release.
    std::optional<ViewerRelease> release;
    bool update = false;
};

// Pastes both texts in without JSON escaping. A case can therefore pass an escape of its own, as
// the blanks case does with a backslash and t that the parser turns into a tab, or a raw byte that
// makes the body invalid.
std::string manifest(const std::string& built_on, const std::string& version) {
    return R"({"built_on": ")" + built_on + R"(", "version": ")" + version + R"("})";
}

ViewerRelease release(viewer::LocalDateTime built_on, std::string version) {
    return {built_on, std::move(version)};
}

// Year, month, day, hour, minute, whereas the manifest writes the day first: "09/10/2026 09:52" is
// 9 October. The expectations below hold only while the viewer under test has this build time
// itself and a version that reads as (1, 1), so a change to either means reworking the table.
constexpr viewer::LocalDateTime LOCAL_BUILD{2026, 10, 9, 9, 52};

// Serves whatever the current case scripts at the manifest's address, 404 elsewhere.
class ManifestServer {
  public:
    ManifestServer()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              // The handler can run on a server thread while the test thread calls answer(), so
              // both take the same mutex.
              std::lock_guard lock(mutex_);
              if (request.path != MANIFEST_PATH) {
                  response.status = 404;
                  return;
              }
              response.status = status_;
              response.set_content(body_, "application/json");
          }) {
        // Done in the body because the address is known only once server_ has been constructed.
        data_service::set_base_url(server_.base_url());
    }

    // Replaces status and body under one lock, so a request sees both from the same case and never
    // a new status with an old body.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

  private:
    std::mutex mutex_;
    int status_ = OK;
    std::string body_;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex,
    // status and body exist for as long as the server can call the handler that uses them.
    ScriptedHttpServer server_;
};

TEST(UpdateCheck, ManifestCasesDecideTheNotice) {
    // The build time is compared first and the version only breaks a tie: 0.9 built a day later is
    // an update, 2.0 built a day earlier is not. Versions compare number by number, so 1.10 as (1,
    // 10) is above (1, 1), and 1.01.0 as (1, 1, 0) is above it by being longer. The rejected
    // date-times come with version 9.9, so accepting one by mistake would also flip the notice.
    // The 404 and 500 cases carry a valid manifest to show that the status alone rejects it.
    const std::vector<ManifestCase> cases = {
        {"same build and version", OK, manifest("09/10/2026 09:52", "1.01"), release(LOCAL_BUILD, "1.01"),
         false},
        {"same build, higher version", OK, manifest("09/10/2026 09:52", "1.02"), release(LOCAL_BUILD, "1.02"),
         true},
        {"1.1 reads as (1, 1)", OK, manifest("09/10/2026 09:52", "1.1"), release(LOCAL_BUILD, "1.1"), false},
        {"a longer sequence is newer", OK, manifest("09/10/2026 09:52", "1.01.0"),
         release(LOCAL_BUILD, "1.01.0"), true},
        {"(1, 10) beats (1, 1)", OK, manifest("09/10/2026 09:52", "1.10"), release(LOCAL_BUILD, "1.10"),
         true},
        {"digits after words count", OK, manifest("09/10/2026 09:52", "1.01 beta 2"),
         release(LOCAL_BUILD, "1.01 beta 2"), true},
        {"no digits reads as (0)", OK, manifest("09/10/2026 09:52", "beta"), release(LOCAL_BUILD, "beta"),
         false},
        {"leading zeros are optional", OK, manifest("9/10/2026 9:52", "1.02"), release(LOCAL_BUILD, "1.02"),
         true},
        {"a later build decides", OK, manifest("10/10/2026 00:00", "0.9"),
         release({2026, 10, 10, 0, 0}, "0.9"), true},
        {"an earlier build decides", OK, manifest("08/10/2026 23:59", "2.0"),
         release({2026, 10, 8, 23, 59}, "2.0"), false},
        {"a later minute decides", OK, manifest("09/10/2026 09:53", "1.00"),
         release({2026, 10, 9, 9, 53}, "1.00"), true},
        {"several blanks before the time", OK, manifest("10/10/2026 \\t 7:05", "1"),
         release({2026, 10, 10, 7, 5}, "1"), true},
        {"blanks around the version are removed", OK, manifest("09/10/2026 09:52", "  1.02 "),
         release(LOCAL_BUILD, "1.02"), true},
        {"29 February of a leap year", OK, manifest("29/02/2028 10:00", "1"),
         release({2028, 2, 29, 10, 0}, "1"), true},
        {"a byte-order mark is skipped", OK, "\xEF\xBB\xBF" + manifest("09/10/2026 09:52", "1.02"),
         release(LOCAL_BUILD, "1.02"), true},
        {"other keys are ignored", OK, R"({"notes": [1, 2], "built_on": "10/10/2026 00:00", "version": "1"})",
         release({2026, 10, 10, 0, 0}, "1"), true},
        // A JSON number is read as its shortest decimal text.
        {"number 1.020 is 1.02", OK, R"({"built_on": "09/10/2026 09:52", "version": 1.020})",
         release(LOCAL_BUILD, "1.02"), true},
        {"number 1.1 is (1, 1)", OK, R"({"built_on": "09/10/2026 09:52", "version": 1.1})",
         release(LOCAL_BUILD, "1.1"), false},
        {"whole number 2", OK, R"({"built_on": "09/10/2026 09:52", "version": 2})", release(LOCAL_BUILD, "2"),
         true},
        {"true holds no digits", OK, R"({"built_on": "09/10/2026 09:52", "version": true})",
         release(LOCAL_BUILD, "true"), false},
        {"false holds no digits", OK, R"({"built_on": "09/10/2026 09:52", "version": false})",
         release(LOCAL_BUILD, "false"), false},
        {"null holds no digits", OK, R"({"built_on": "09/10/2026 09:52", "version": null})",
         release(LOCAL_BUILD, "null"), false},
        // Date-times that do not match the pattern.
        {"seconds do not match", OK, manifest("09/10/2026 09:52:00", "9.9"), std::nullopt, false},
        {"ISO dates do not match", OK, manifest("2026-10-09 09:52", "9.9"), std::nullopt, false},
        {"31 February does not exist", OK, manifest("31/02/2027 09:52", "9.9"), std::nullopt, false},
        {"29 February of a common year", OK, manifest("29/02/2027 09:52", "9.9"), std::nullopt, false},
        {"month 13", OK, manifest("01/13/2027 09:52", "9.9"), std::nullopt, false},
        {"day 0", OK, manifest("0/10/2027 09:52", "9.9"), std::nullopt, false},
        {"hour 24", OK, manifest("10/10/2027 24:00", "9.9"), std::nullopt, false},
        {"minute 60", OK, manifest("10/10/2027 10:60", "9.9"), std::nullopt, false},
        {"three-digit day", OK, manifest("010/10/2027 10:00", "9.9"), std::nullopt, false},
        {"two-digit year", OK, manifest("10/10/27 10:00", "9.9"), std::nullopt, false},
        {"no blank before the time", OK, manifest("10/10/202710:00", "9.9"), std::nullopt, false},
        {"a blank before the date", OK, manifest(" 10/10/2027 10:00", "9.9"), std::nullopt, false},
        {"a blank after the time", OK, manifest("10/10/2027 10:00 ", "9.9"), std::nullopt, false},
        {"built_on as a number", OK, R"({"built_on": 20271010, "version": "9.9"})", std::nullopt, false},
        // Manifests that are not there or not readable.
        {"no version", OK, R"({"built_on": "10/10/2027 10:00"})", std::nullopt, false},
        {"no built_on", OK, R"({"version": "9.9"})", std::nullopt, false},
        {"not JSON", OK, "<html>Not here</html>", std::nullopt, false},
        {"a JSON array", OK, R"([{"built_on": "10/10/2027 10:00", "version": "9.9"}])", std::nullopt, false},
        {"empty body", OK, "", std::nullopt, false},
        {"bytes that are not UTF-8", OK, manifest("10/10/2027 10:00", "9.9\xFF"), std::nullopt, false},
        {"404", 404, manifest("10/10/2027 10:00", "9.9"), std::nullopt, false},
        {"500", 500, manifest("10/10/2027 10:00", "9.9"), std::nullopt, false},
    };

    ManifestServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The answer must be in place before the two calls below, which fetch from the server.
        server.answer(c.status, c.body);
        // Release and notice are checked apart because a manifest can be read well and still
        // announce nothing: "beta" gives a release, but its (0) is below (1, 1).
        EXPECT_EQ(app::remote_viewer_release(), c.release);
        EXPECT_EQ(app::online_update_available(), c.update);
    }
}

TEST(UpdateCheck, UnreachableDatabaseAnnouncesNothing) {
    data_service::set_base_url(test_support::refusing_database_url());
    // A failed connection has to come back as an empty release; an exception escaping here would
    // fail the test.
    EXPECT_EQ(app::remote_viewer_release(), std::nullopt);
    EXPECT_FALSE(app::online_update_available());
}

// A manifest that never ends, sent faster than the minimum rate: every step of its request is in time, so
// only the start's limit ends it, and the start learns of no update.
TEST(UpdateCheck, AManifestWithoutEndStopsAtTheStartsLimit) {
    // Declared before the server, so it is destroyed after it; the handler holds a reference to
    // it.
    std::atomic<bool> finished{false};
    ScriptedHttpServer server([&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Connection", "close");
        // The provider is called again and again. The first call sends 1000 blanks at once and
        // later ones wait 100 ms, which makes roughly 10,000 bytes a second. Blanks are legal
        // before a JSON value, so the body gives no early reason to reject it.
        response.set_chunked_content_provider(
            "application/json", [&](size_t offset, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (finished.load()) {
                    sink.done();
                    return true;
                }
                const std::string blanks(1000, ' ');
                return sink.write(blanks.data(), blanks.size());
            });
    });
    data_service::set_base_url(server.base_url());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(app::online_update_available(data_service::TimeLimit("the start", 1.0)));
    // A generous bound, so a slow machine does not fail the test while a read without a limit
    // still would. The steady clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Must be set before the server is destroyed at the end of the scope, so that a provider still
    // running ends its stream at its next call.
    finished = true;
}

TEST(UpdateCheck, VersionNumbersAreTheDigitRunsInOrder) {
    using Numbers = std::vector<std::uint64_t>;
    // A digit run too large for 64 bits becomes the largest value instead of wrapping round, so it
    // still compares as high. Text without digits gives the single number 0, never an empty list.
    constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::pair<std::string, Numbers>> cases = {
        {"1.01", {1, 1}}, {"v2.0.10-rc3", {2, 0, 10, 3}},
        {"007", {7}},     {"beta", {0}},
        {"", {0}},        {"1.99999999999999999999999", {1, LARGEST}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::version_numbers(text), expected);
    }
}

}  // namespace
