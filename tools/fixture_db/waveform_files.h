#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_workbooks.h"
#include "database_plan.h"
#include "synthetic_record.h"

namespace fixture {

// A file of a waveform folder: its name and content.
using NamedFile = std::pair<std::string, std::string>;

// "RAN_unprocessed_waveforms" or "INGV_processed_waveforms".
const char* waveform_folder_name(Network network);

// What the event's network delivers for one station: RAN the raw channels in counts (.asc), INGV the
// processed record in cm/s^2 (.txt).
std::vector<NamedFile> station_waveform_files(const EventPlan& event, const StationPlan& station,
                                              const Record& record);

// The folder's table of contents (.csv): station list (RAN) or peak values (INGV).
NamedFile waveform_index_file(const EventPlan& event, const std::vector<StationValues>& values);

}  // namespace fixture
