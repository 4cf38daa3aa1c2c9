/*
 * Starts discovery on a cache whose events folder cannot be enumerated and checks that the viewer
 * still comes up and reports the cause. The fixture pairs a readable workbook with a broken events
 * entry, and its discover call fills a fresh StartupState from that folder. The offline and online
 * scopes share one fixture and differ in the base URL, which outlives a scope, so both set it
 * before discovering.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/startup/startup.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* REMOTE_EVENT = "2025-07-04_12-00-00_UTC";

// A catalogue workbook with one event sheet.
std::string catalogue_workbook() {
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, REMOTE_EVENT);
    worksheet_write_string(sheet, 0, 0, "Station", nullptr);
    worksheet_write_string(sheet, 0, 1, "Duration Magnitude", nullptr);
    worksheet_write_string(sheet, 1, 0, "ST01", nullptr);
    worksheet_write_number(sheet, 1, 1, 3.5, nullptr);
    // Closing is what assembles and writes the file, so the bytes can be read back after it but
    // not before.
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot write the test workbook");
    return test_support::read_text_file(path);
}

// A cache whose events folder cannot be listed beside its catalogue: the folder is a loop of symbolic links
// (what a folder without read permission is for an unprivileged user, and a test running as root cannot make
// that way).
class CacheWithUnreadableEvents {
  public:
    CacheWithUnreadableEvents() {
        test_support::write_text_file(data_service::cached_workbook_path(root_), catalogue_workbook());
        // The target is relative to the link's own folder, so events points at itself and
        // following it fails. create_directory_symlink makes no parent folders, which is why the
        // workbook write comes first.
        fs::create_directory_symlink("events", root_ / "events");
    }
    app::StartupState discover() const {
        app::StartupState state;
        state.cache_root = root_;
        app::run_startup_discovery(state);
        return state;
    }
    std::string events_folder() const { return (root_ / "events").string(); }

  private:
    // Declared before root_, whose initializer uses it.
    TempDir folder_;
    fs::path root_ = folder_ / ".cache";
};

// The viewer starts, online and offline, without cached events; the status names the folder and why.
TEST(StartupDiscovery, AnEventsFolderThatCannotBeListedStartsWithoutCachedEvents) {
    const CacheWithUnreadableEvents cache;
    // Ends where the system's own error text begins; that wording varies, so the statuses are
    // compared with starts_with.
    const std::string cause = "(cannot list the events in the cache folder '" + cache.events_folder() + "': ";
    {
        SCOPED_TRACE("offline");
        data_service::set_base_url(test_support::refusing_database_url());
        const auto state = cache.discover();
        EXPECT_FALSE(state.online);
        EXPECT_THAT(state.initial_events, IsEmpty());
        EXPECT_TRUE(state.initial_status.starts_with(
            "Offline mode \u00B7 no cached events are available yet " + cause))
            << state.initial_status;
    }
    {
        SCOPED_TRACE("online");
        const std::string workbook = catalogue_workbook();
        // The handler reads workbook by reference, so the string is declared first and outlives
        // the server.
        test_support::ScriptedHttpServer database(
            [&](const httplib::Request& request, httplib::Response& response) {
                response.set_header("Connection", "close");
                if (request.path == "/1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME)) {
                    response.set_content(workbook, "application/octet-stream");
                } else if (request.path == "/3_Records/") {
                    response.set_content("<a href=\"" + std::string(REMOTE_EVENT) + "/\">e</a>", "text/html");
                } else if (request.path.starts_with("/2_ShakeMap_Envelopes/")) {
                    response.set_content("<html></html>", "text/html");
                } else {
                    response.status = 404;
                }
            });
        data_service::set_base_url(database.base_url());
        data_service::reset_catalogue_refresh_record();
        const auto state = cache.discover();
        EXPECT_TRUE(state.online);
        // With the cached events unlisted, the result comes from the remote listing alone: its
        // single link also gives the "1 events" of the status.
        EXPECT_THAT(state.initial_events, ElementsAre(REMOTE_EVENT));
        EXPECT_TRUE(
            state.initial_status.starts_with("Online catalogue connected \u00B7 1 events available " + cause))
            << state.initial_status;
    }
}

}  // namespace
