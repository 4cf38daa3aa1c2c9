#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/build_paths.h"

namespace test_support {

// Runs the fixture_db generator (built beside the executables) into `root` with its command-line
// options; throws when it fails.
void generate_fixture_database(const std::filesystem::path& root,
                               const std::vector<std::string>& options = {});

// The browser entry's file name on this system ("orvala-viewer-browser.exe" on Windows).
inline const std::string BROWSER_ENTRY_FILE = std::string("orvala-viewer-browser") + VIEWER_EXECUTABLE_SUFFIX;

// The column labels of an event sheet of the catalogue workbook, in the database's order.
inline constexpr const char* EVENT_SHEET_LABELS[] = {"Station",
                                                     "Lat. Sta.",
                                                     "Long. Sta.",
                                                     "Epicentral Distance (km)",
                                                     "Sampling interval (s)",
                                                     "PGA EW (cm/s^2)",
                                                     "PGA NS (cm/s^2)",
                                                     "PGA UD (cm/s^2)",
                                                     "Sa(0.3 s) EW (cm/s^2)",
                                                     "Sa(0.3 s) NS (cm/s^2)",
                                                     "Sa(0.3 s) UD (cm/s^2)",
                                                     "Sa(1 s) EW (cm/s^2)",
                                                     "Sa(1 s) NS (cm/s^2)",
                                                     "Sa(1 s) UD (cm/s^2)",
                                                     "Duration Magnitude",
                                                     "Depth (km)",
                                                     "Lat. Epi.",
                                                     "Long. Epi."};

}  // namespace test_support
