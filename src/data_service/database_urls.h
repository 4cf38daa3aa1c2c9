#pragma once

#include <string>
#include <string_view>

namespace data_service {

// File name of the catalogue workbook: the last segment of workbook_url().
inline constexpr std::string_view WORKBOOK_FILE_NAME =
    "Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";

// BASE_URL: the records database root, fixed at build time; the environment variable ORVALA_BASE_URL
// replaces it when set and not empty. Throws viewer::Error when the value in force is not an http(s)
// URL ending in "/".
std::string base_url();
// Replaces the root for the rest of the process (tests, mirrors). Validated like the environment value.
void set_base_url(std::string url);

std::string records_url();           // BASE_URL + "3_Records/"
std::string workbook_url();          // BASE_URL + "1_Earthquakes/" + WORKBOOK_FILE_NAME
std::string envelopes_url();         // BASE_URL + "2_ShakeMap_Envelopes/"
std::string manifest_url();          // BASE_URL + "4_Viewer/viewer_version.json"
std::string viewer_download_page();  // BASE_URL + "4_Viewer/"

}  // namespace data_service
