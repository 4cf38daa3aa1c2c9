/*
 * Turns the text of a Range header and a body size into the bytes to send. answer_range checks the
 * unit, splits the list at commas and hands each element to read_range, which gets its numbers
 * through position. One malformed element discards the whole header, so nothing is decided until
 * the list has been read to its end.
 */
#include "web/byte_range.h"

#include <charconv>
#include <limits>
#include <optional>

#include "common/text.h"

namespace web {
namespace {

constexpr std::string_view BYTES_UNIT = "bytes=";
constexpr std::uintmax_t UNBOUNDED = std::numeric_limits<std::uintmax_t>::max();

// A position as written; one too large to hold reads as the largest, which lies beyond any body.
std::optional<std::uintmax_t> position(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uintmax_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Checked before the error, since from_chars moves past all the digits even on overflow: "12x"
    // is malformed, while a 30-digit number becomes UNBOUNDED.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return UNBOUNDED;
    if (error != std::errc()) return std::nullopt;
    return value;
}

// A well-formed range that selects no byte keeps satisfiable false; a malformed one is an empty
// optional instead.
struct RequestedRange {
    bool satisfiable = false;
    std::uintmax_t first = 0;
    std::uintmax_t length = 0;
};

// One range of the list against the body size; none when it is malformed.
std::optional<RequestedRange> read_range(std::string_view text, std::uintmax_t size) {
    text = viewer::trim(text);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first_text = text.substr(0, dash);
    const std::string_view last_text = text.substr(dash + 1);
    if (first_text.empty()) {  // the last n bytes
        const auto count = position(last_text);
        if (!count) return std::nullopt;
        if (*count == 0 || size == 0) return RequestedRange{};
        // "-100" on a 30-byte body gives length 30 and first 0, so the subtraction below cannot
        // wrap.
        const std::uintmax_t length = std::min(*count, size);
        return RequestedRange{true, size - length, length};
    }
    const auto first = position(first_text);
    if (!first) return std::nullopt;
    std::uintmax_t last = UNBOUNDED;
    if (!last_text.empty()) {
        const auto written = position(last_text);
        if (!written || *written < *first) return std::nullopt;
        last = *written;
    }
    // An empty body always ends here, which keeps size - 1 below from wrapping.
    if (*first >= size) return RequestedRange{};
    // Both ends are inclusive: "0-99" on 50 bytes gives min(99, 49) - 0 + 1 = 50, and "10-" gives
    // 49 - 10 + 1 = 40.
    return RequestedRange{true, *first, std::min(last, size - 1) - *first + 1};
}

}  // namespace

RangeAnswer answer_range(std::string_view range_header, std::uintmax_t size) {
    const std::string_view header = viewer::trim(range_header);
    if (header.size() < BYTES_UNIT.size() ||
        viewer::to_lower_ascii(header.substr(0, BYTES_UNIT.size())) != BYTES_UNIT) {
        return {};
    }
    std::string_view list = header.substr(BYTES_UNIT.size());
    std::size_t count = 0;
    std::optional<RequestedRange> single;
    bool any_satisfiable = false;
    while (true) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        // Empty list elements are allowed between commas; a list of nothing is not.
        if (!viewer::trim(item).empty()) {
            const auto range = read_range(item, size);
            if (!range) return {};
            any_satisfiable = any_satisfiable || range->satisfiable;
            // Overwritten by each element, as it is read only when the count is one.
            single = range;
            ++count;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (count == 0) return {};
    // Tested before the count, so several ranges that all miss the body are unsatisfiable, while
    // one hit among several gives the whole body.
    if (!any_satisfiable) return {RangeAnswer::Kind::Unsatisfiable, 0, 0};
    if (count > 1) return {};
    return {RangeAnswer::Kind::Part, single->first, single->length};
}

}  // namespace web
