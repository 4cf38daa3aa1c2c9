#pragma once

#include <string>

// The area option of `events`: a latitude and longitude box, both ends included.
namespace cli {

struct EpicentreBox {
    double lat_min = 0.0;
    double lat_max = 0.0;
    double lon_min = 0.0;
    double lon_max = 0.0;

    bool contains(double latitude, double longitude) const {
        return latitude >= lat_min && latitude <= lat_max && longitude >= lon_min && longitude <= lon_max;
    }
};

// "LAT_MIN,LAT_MAX,LON_MIN,LON_MAX" in decimal degrees; a usage error naming `option` for anything else,
// a minimum above its maximum, or a latitude beyond ±90 or longitude beyond ±180.
EpicentreBox epicentre_box_option(const std::string& option, const std::string& text);

}  // namespace cli
