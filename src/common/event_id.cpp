/*
 * Compares a text with a fixed shape, character by character; only the form counts, so a month of
 * 99 passes.
 */
#include "common/event_id.h"

namespace viewer {

bool is_event_identifier(std::string_view text) {
    // EVENT_PATTERN: DDDD-DD-DD_DD-DD-DD_UTC, 'D' standing for one ASCII digit.
    static constexpr std::string_view shape = "DDDD-DD-DD_DD-DD-DD_UTC";
    // Equal lengths keep text[i] in range below and rule out anything after the shape.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char want = shape[i];
        const char got = text[i];
        if (want == 'D') {
            if (got < '0' || got > '9') return false;
        } else if (got != want) {
            return false;
        }
    }
    return true;
}

}  // namespace viewer
