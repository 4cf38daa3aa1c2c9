/*
 * Turns the text of an option into a latitude and longitude box. The text is cut at its commas,
 * each part is read by real_option, and only then are the count, the ranges and the order checked.
 * Whatever fails ends in a UsageError that quotes the whole text.
 */
#include "cli/epicentre_box.h"

#include <vector>

#include "cli/arguments.h"

namespace cli {
namespace {

constexpr double MAX_LATITUDE = 90.0;
constexpr double MAX_LONGITUDE = 180.0;
constexpr std::size_t BOX_VALUES = 4;

}  // namespace

EpicentreBox epicentre_box_option(const std::string& option, const std::string& text) {
    const std::string expected =
        "--" + option + " needs LAT_MIN,LAT_MAX,LON_MIN,LON_MAX in degrees, not '" + text + "'";
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try {
            values.push_back(real_option(option, part));
        } catch (const UsageError&) {
            throw UsageError(expected);
        }
        // After a trailing comma `start` equals the text's length, where substr still gives an
        // empty part.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (values.size() != BOX_VALUES) throw UsageError(expected);
    const EpicentreBox box{values[0], values[1], values[2], values[3]};
    // Written as what must hold, so a NaN fails the test too.
    const bool in_range = box.lat_min >= -MAX_LATITUDE && box.lat_max <= MAX_LATITUDE &&
                          box.lon_min >= -MAX_LONGITUDE && box.lon_max <= MAX_LONGITUDE;
    if (!in_range || box.lat_min > box.lat_max || box.lon_min > box.lon_max) {
        throw UsageError("--" + option +
                         " needs LAT_MIN <= LAT_MAX within ±90 and LON_MIN <= LON_MAX within ±180, not '" +
                         text + "'");
    }
    return box;
}

}  // namespace cli
