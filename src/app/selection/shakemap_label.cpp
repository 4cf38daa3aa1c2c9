/*
 * Builds a short map label from the file name's stem with two case-insensitive patterns, one for
 * the soil class and one for the plotted quantity, then adds a component suffix. The final
 * extension is cut off before the search. Each part has its own fallback, so a name that matches
 * nothing still gives a label: "foo.png" becomes "Soil - - SHAKING".
 */
#include "app/selection/shakemap_label.h"

#include <regex>

#include "common/text.h"

namespace app {
namespace {

constexpr auto PATTERN_FLAGS = std::regex::ECMAScript | std::regex::icase;

std::string upper_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string soil_class(const std::string& stem) {
    static const std::regex pattern("Shaking_map_([A-Za-z0-9]+)_soil_", PATTERN_FLAGS);
    std::smatch match;
    if (!std::regex_search(stem, match, pattern)) return "-";
    return upper_ascii(match[1].str());
}

std::string ordinate(const std::string& stem) {
    static const std::regex pattern("_soil_(PGA|Sa\\d+_?\\d*s)", PATTERN_FLAGS);
    std::smatch match;
    const std::string found = std::regex_search(stem, match, pattern) ? match[1].str() : "Shaking";
    // Compared in lower case because the pattern also accepts "SA" and "sa". "Sa1s" has no
    // underscore and gives "Sa(1 s)".
    if (viewer::to_lower_ascii(found.substr(0, 2)) == "sa") {
        // "Sa0_3s" is Sa at 0.3 s: the underscore stands for the decimal point, the final letter for seconds.
        std::string period = found.substr(2, found.size() - 3);
        for (char& c : period) {
            if (c == '_') c = '.';
        }
        return "Sa(" + period + " s)";
    }
    return upper_ascii(found);
}

}  // namespace

std::string shakemap_label(const std::filesystem::path& map_path) {
    const std::string stem = map_path.stem().string();
    const std::string lower = viewer::to_lower_ascii(stem);
    std::string label = "Soil " + soil_class(stem) + " - " + ordinate(stem);
    if (lower.find("largest_horizontal") != std::string::npos) {
        label += " - H";
    } else if (lower.find("vertical") != std::string::npos) {
        label += " - V";
    }
    return label;
}

}  // namespace app
