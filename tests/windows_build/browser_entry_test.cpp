// The browser entry as a Windows user starts it from the portable folder: the .exe serves the page
// against a generated database, an event picked through the page's binding loads online, and the disk
// cache appears beside the executable rather than in the user's local application data.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_service/disk_cache.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::TempDir;

constexpr auto START_TIMEOUT = std::chrono::seconds(90);
// Applied as the read timeout of every request this client makes, so it has to leave room for the
// POST below, during which the event is loaded.
constexpr int REQUEST_TIMEOUT_SECONDS = 180;
constexpr const char* ONLINE = "event loaded automatically from Velmora: ";

TEST(WindowsBrowserEntry, ServesAGeneratedDatabaseAndCachesBesideTheExe) {
    TempDir database;
    test_support::generate_fixture_database(database.path(), {"--small", "--events", "2"});
    std::vector<std::string> events;
    for (const auto& entry : fs::directory_iterator(database.path() / "3_Records")) {
        events.push_back(entry.path().filename().string());
    }
    // Fatal on purpose: `front()` on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    // Directory iteration has no defined order, so this may be either event; nothing below depends
    // on which one it is.
    const std::string event = events.front();
    test_support::StaticHttpServer server(database.path());

    // The portable folder: the executable with assets/ and web/ beside it.
    TempDir install;
    TempDir local_app_data;
    const fs::path runtime = test_support::runtime_dir();
    const fs::path executable = install / test_support::BROWSER_ENTRY_FILE;
    fs::copy_file(runtime / test_support::BROWSER_ENTRY_FILE, executable);
    for (const char* folder : {"assets", "web"}) {
        fs::copy(runtime / folder, install / folder, fs::copy_options::recursive);
    }

    const int port = test_support::free_local_port();
    // The base URL sends the viewer to the local fixture server, so "online" here needs no outside
    // network. LOCALAPPDATA points at a fresh temporary folder, which lets the last check see
    // whether anything was put there. Declared after the folders and the server, the process
    // object is destroyed before them.
    ChildProcess viewer({executable.string()},
                        {{"ORVALA_BASE_URL", server.base_url()},
                         {"ORVALA_PORT", std::to_string(port)},
                         {"ORVALA_DISABLE_BROWSER", "1"},
                         {"LOCALAPPDATA", local_app_data.path().string()}},
                        install.path());
    ASSERT_TRUE(test_support::wait_for_port(port, START_TIMEOUT)) << viewer.standard_error();

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(REQUEST_TIMEOUT_SECONDS, 0);
    const auto page = client.Get("/");
    // An httplib result without a response converts to false and must not be dereferenced, hence
    // ASSERT before `status` is read.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("event-dropdown"), std::string::npos);
    const auto script = client.Get("/assets/lifecycle.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);

    // Imitates the page's own call: one input, the chosen folder name, with the dropdown's value
    // named as the trigger.
    const Json call = {
        {"inputs", Json::array({event})}, {"states", Json::array()}, {"triggered", "event-dropdown.value"}};
    const auto reply = client.Post("/_web/binding/select_event", call.dump(), "application/json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const Json outputs = Json::parse(reply->body).at("outputs");
    // Checked fatally before the fixed positions below are read, because indexing a const JSON
    // array past its end is undefined.
    ASSERT_EQ(outputs.size(), 10u);
    EXPECT_EQ(outputs[0].at("value"), event);
    EXPECT_FALSE(outputs[1].at("value").empty());
    EXPECT_EQ(outputs[7].at("value"), ONLINE + event);
    EXPECT_EQ(outputs[9].at("value"), "status-online");

    // The expected folder comes from the data service's own path function, so the test does not
    // repeat the cache layout.
    const fs::path cached = data_service::cached_event_paths(event, install / ".cache").folder;
    EXPECT_TRUE(fs::is_directory(cached)) << cached.string();
    EXPECT_FALSE(fs::is_empty(cached));
    EXPECT_FALSE(fs::exists(local_app_data / "Orvala Sendrin Viewer"));
}

}  // namespace
