#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <vector>

#include "database_plan.h"
#include "synthetic_record.h"

namespace fixture {

// Peak values of one station's record and spectrum, in g, per component EW, NS, UD.
struct StationValues {
    std::array<double, COMPONENT_COUNT> pga_g{};
    std::array<double, COMPONENT_COUNT> sa03_g{};
    std::array<double, COMPONENT_COUNT> sa1_g{};
};

// Per event of the plan, per station of the event.
using DatabaseValues = std::vector<std::vector<StationValues>>;

// The catalogue puts accelerations in cm/s^2 with this many per g.
inline constexpr double CM_S2_PER_G = 981.0;

inline constexpr const char* CATALOGUE_FILE_NAME = "Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";

// The general catalogue: a readme sheet, then one sheet per catalogued event named by its identifier,
// labels in row 1 and one station per following row.
void write_catalogue(const std::filesystem::path& path, const DatabasePlan& plan,
                     const DatabaseValues& values, std::time_t created);

// The event's own workbook, kept in its folder of the records tree.
void write_event_workbook(const std::filesystem::path& path, const EventPlan& event,
                          const std::vector<StationValues>& values, std::time_t created);

}  // namespace fixture
