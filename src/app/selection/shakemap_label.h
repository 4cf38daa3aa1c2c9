#pragma once

#include <filesystem>
#include <string>

namespace app {

// The short name of an estimated-shaking map shown in the map list, read from its file name:
// "Shaking_map_C_soil_Sa0_3s_vertical.png" is "Soil C - Sa(0.3 s) - V".
std::string shakemap_label(const std::filesystem::path& map_path);

}  // namespace app
