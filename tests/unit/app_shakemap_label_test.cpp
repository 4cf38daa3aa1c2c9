#include <gtest/gtest.h>

#include "app/selection/shakemap_label.h"

namespace {

TEST(ShakemapLabel, FileNamesGiveTheirShortLabels) {
    struct Case {
        const char* file;
        const char* label;
    };
    const Case cases[] = {
        {"Shaking_map_C_soil_PGA_largest_horizontal.jpg", "Soil C - PGA - H"},
        {"Shaking_map_C_soil_Sa0_3s_vertical.png", "Soil C - Sa(0.3 s) - V"},
        {"Shaking_map_B_soil_Sa1s_largest_horizontal.jpg", "Soil B - Sa(1 s) - H"},
        {"shaking_map_a_soil_pga_vertical.jpg", "Soil A - PGA - V"},
        {"Shaking_map_C_soil_SA03S_vertical.jpg", "Soil C - Sa(03 s) - V"},
        {"Shaking_map_E_soil_Sa0_30s_vertical.jpg", "Soil E - Sa(0.30 s) - V"},
        {"Shaking_map_C_soil_Sa10s_largest_horizontal.jpg", "Soil C - Sa(10 s) - H"},
        {"Shaking_map_C_soil_Sa0_3s_horizontal.jpg", "Soil C - Sa(0.3 s)"},
        {"Shaking_map_C_soil_PGA_horizontal_vertical.jpg", "Soil C - PGA - V"},
        {"Shaking_map_C_soil_PGV_largest_horizontal.jpg", "Soil C - SHAKING - H"},
        {"Shaking_map_C_soil_Sa0.3s_vertical.jpg", "Soil C - SHAKING - V"},
        {"Shaking_map_B-C_soil_PGA_vertical.jpg", "Soil - - PGA - V"},
        {"Estimated_shaking_PGA.jpg", "Soil - - SHAKING"},
        // The label is read from the file name alone, whatever folder holds it.
        {"/cache/events/Shaking_map_X_soil_x/Shaking_map_b2_soil_pga_LARGEST_HORIZONTAL_vertical.jpeg",
         "Soil B2 - PGA - H"},
        {"Shaking_map_C_soil_Sa_3s.jpg", "Soil C - SHAKING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(app::shakemap_label(c.file), c.label);
    }
}

}  // namespace
