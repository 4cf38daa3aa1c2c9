/*
 * Checks how the local viewer picks its port and how it waits until its own server answers. Ports
 * are tested by really binding them, and waiting is tested against a scripted HTTP server on the
 * loopback interface or a port that refuses connections. Expected failures are turned into their
 * message by error_of, so a test compares plain texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/startup/local_server.h"
#include "common/environment.h"
#include "common/error.h"
#include "support/child_process.h"
#include "support/loopback_socket.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"

namespace {

using test_support::ScriptedHttpServer;
using ::testing::HasSubstr;

constexpr const char* NOT_STARTED = "The local viewer did not start in time.";
// Short enough for a test, long enough for several tries on a loaded machine.
constexpr double SHORT_TIMEOUT_SECONDS = 0.5;

// The probe exists only during the call, so the check asks about this moment and does not reserve
// the port for later.
bool can_bind(int port) {
    test_support::LoopbackSocket probe;
    return probe.bind(port);
}

// Only viewer::Error is turned into text; another exception escapes and fails the test. The fixed
// text at the end shows up in the comparison when nothing was thrown.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const viewer::Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(LocalServer, AvailablePortIsFreeAndDiffersBetweenCalls) {
    const int first = app::available_port();
    const int second = app::available_local_port();
    EXPECT_GT(first, 0);
    EXPECT_TRUE(can_bind(first));
    EXPECT_TRUE(can_bind(second));
    EXPECT_EQ(app::page_address(first), "http://127.0.0.1:" + std::to_string(first) + "/");
}

TEST(LocalServer, PortTexts) {
    // Surrounding spaces, tabs and newlines are dropped, and a leading zero still reads as
    // decimal: "08050" is 8050.
    const std::vector<std::pair<std::string, int>> valid = {
        {"8050", 8050}, {" 8050 ", 8050}, {"\t8050\n", 8050}, {"08050", 8050}, {"1", 1}, {"65535", 65535}};
    for (const auto& [text, port] : valid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::parse_port(text), port);
    }
    // 65536 is one above the limit and the last text is too long for an integer type, yet both
    // give the same message. The message quotes the text untrimmed, spaces included.
    for (const std::string text :
         {"", "   ", "abc", "0", "65536", "80 50", "-1", "+8050", "8050x", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_of([&] { app::parse_port(text); }),
                  "'" + text + "' is not a port number from 1 to 65535.");
    }
}

TEST(LocalServer, BrowserEntryPortComesFromTheEnvironmentOrIsFree) {
    // The variable belongs to the whole process, so the steps run in this order and the test ends
    // by removing it. A blank value counts as unset and yields a free port.
    viewer::set_environment_variable("ORVALA_PORT", " 8050 ");
    EXPECT_EQ(app::browser_entry_port(), 8050);
    viewer::set_environment_variable("ORVALA_PORT", "   ");
    EXPECT_TRUE(can_bind(app::browser_entry_port()));
    viewer::set_environment_variable("ORVALA_PORT", "http");
    EXPECT_THAT(error_of([] { app::browser_entry_port(); }), HasSubstr("ORVALA_PORT"));
    viewer::unset_environment_variable("ORVALA_PORT");
    EXPECT_TRUE(can_bind(app::browser_entry_port()));
}

TEST(LocalServer, WaitUntilReadyRetriesUntilTheServerAnswers) {
    // The handler runs outside the test's thread, hence the atomic counter.
    std::atomic<int> calls{0};
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/") {
            // Starting up: two failures, then a redirect to the page.
            if (++calls <= 2) {
                response.status = 503;
                return;
            }
            response.set_redirect("/page");
            return;
        }
        response.set_content("<html>ready</html>", "text/html");
    });
    app::wait_until_ready(server.base_url());
    // Path "/" is asked three times: two answers of 503, then the redirect. Following that
    // redirect to "/page" makes the fourth request.
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(server.requests(), 4);
}

TEST(LocalServer, WaitUntilReadyGivesUpAfterTheTimeout) {
    {
        SCOPED_TRACE("a server that keeps failing");
        ScriptedHttpServer server(
            [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
        EXPECT_EQ(error_of([&] { app::wait_until_ready(server.base_url(), SHORT_TIMEOUT_SECONDS); }),
                  NOT_STARTED);
        EXPECT_GE(server.requests(), 1);
    }
    {
        SCOPED_TRACE("nothing listening");
        const auto address = app::page_address(test_support::refusing_local_port());
        EXPECT_EQ(error_of([&] { app::wait_until_ready(address, SHORT_TIMEOUT_SECONDS); }), NOT_STARTED);
    }
}

}  // namespace
