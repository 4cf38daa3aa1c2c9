/*
 * Adds the processing's label to a figure as a subtitle and makes room for it; an unprocessed
 * record leaves the figure untouched.
 */
#include "app/figures/dashboard_figures.h"

namespace app {
namespace {

constexpr int SUBTITLE_ROOM_PX = 16;
constexpr int DEFAULT_TOP_MARGIN_PX = 52;
constexpr int SUBTITLE_FONT_SIZE = 11;
constexpr const char* SUBTITLE_COLOR = "#5b6b82";

}  // namespace

void name_processing(Json& figure, const analysis::Processing& applied) {
    if (!applied) return;
    Json& layout = figure["layout"];
    layout["title"]["subtitle"] = {{"text", analysis::processing_label(*applied)},
                                   {"font", {{"size", SUBTITLE_FONT_SIZE}, {"color", SUBTITLE_COLOR}}}};
    Json& margin = layout["margin"];
    const int top =
        margin.contains("t") && margin["t"].is_number() ? margin["t"].get<int>() : DEFAULT_TOP_MARGIN_PX;
    // Adds to the margin found, so 34 becomes 50; calling this twice on one figure widens it
    // twice.
    margin["t"] = top + SUBTITLE_ROOM_PX;
}

}  // namespace app
