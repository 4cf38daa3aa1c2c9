// A catalogue workbook shaped like the real one, for benchmarks: a readme sheet, then one sheet per event
// (identifiers a few hours apart from 2023-01-01) with a row per station repeating the event's magnitude,
// depth and epicentre.
#pragma once

#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_support {

// Names ascend with the event number, in text order as well as in time, because each field is
// zero-padded and the date and hour lead. Event 4 is 28 hours in, which gives
// 2023-01-02_04-04-28_UTC.
inline std::string bench_event_name(int event) {
    // Seven hours apart: days and hours both move.
    const long long hours = 7LL * event;
    // Twelve months of 28 days a year: every day exists and each gets its own date.
    const int days = static_cast<int>(hours / 24);
    // A year here has 12 x 28 = 336 days, so event 1152, at 8064 hours or day 336, opens
    // 2024-01-01.
    const int year = 2023 + days / 336;
    const int month = 1 + days % 336 / 28;
    const int day = 1 + days % 28;
    char name[32];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d_UTC", year, month, day,
                  static_cast<int>(hours % 24), event % 60, (event * 7) % 60);
    return name;
}

// Returns the event names in sheet order, without the readme; with zero events the list is empty
// and the readme is the only sheet.
inline std::vector<std::string> write_bench_catalogue(const std::filesystem::path& path, int events,
                                                      int stations_per_event) {
    static constexpr const char* LABELS[] = {
        "Station",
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
        "Long. Epi.",
        "Date",
    };
    // Zero-based positions in LABELS, to be kept in step with it. DATE also ends the numeric
    // columns in the loop below.
    constexpr lxw_col_t MAGNITUDE = 14, DEPTH = 15, LAT_EPI = 16, LON_EPI = 17, DATE = 18;
    std::filesystem::create_directories(path.parent_path());
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    if (workbook == nullptr) throw std::runtime_error("cannot create " + path.string());
    worksheet_write_string(workbook_add_worksheet(workbook, "readme"), 0, 0, "One sheet per event.", nullptr);
    std::vector<std::string> names;
    for (int event = 0; event < events; ++event) {
        const std::string name = bench_event_name(event);
        names.push_back(name);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
        lxw_col_t column = 0;
        for (const char* label : LABELS) worksheet_write_string(sheet, 0, column++, label, nullptr);
        for (int station = 0; station < stations_per_event; ++station) {
            const auto row = static_cast<lxw_row_t>(station + 1);
            worksheet_write_string(sheet, row, 0, ("ST" + std::to_string(station)).c_str(), nullptr);
            for (lxw_col_t c = 1; c < DATE; ++c) {
                double value = 0.001 * (station + 1) * c;
                // The product is taken before the remainder: event 2 gives 74 % 41 = 33, hence
                // magnitude 3.8. As 37 and 41 share no factor, 41 consecutive events get 41
                // different magnitudes, from 0.5 to 4.5, in scattered order. Depth and epicentre
                // work alike with other moduli, so the four repeat at different intervals.
                if (c == MAGNITUDE) value = 0.5 + (event * 37 % 41) * 0.1;
                if (c == DEPTH) value = 0.5 + (event * 13 % 29) * 0.1;
                if (c == LAT_EPI) value = 40.80 + (event * 17 % 53) * 0.001;
                if (c == LON_EPI) value = 14.10 + (event * 23 % 61) * 0.001;
                worksheet_write_number(sheet, row, c, value, nullptr);
            }
            // The first ten characters of the name are its date, so cell and sheet name agree.
            worksheet_write_string(sheet, row, DATE, name.substr(0, 10).c_str(), nullptr);
        }
    }
    // The file is written only here, so a full disk or an unwritable path can first show up at
    // this point.
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + path.string());
    return names;
}

}  // namespace bench_support
