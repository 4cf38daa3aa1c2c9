#pragma once

#include <cstdint>
#include <string_view>

namespace web {

// How a reply of `size` bytes answers a Range header.
struct RangeAnswer {
    enum class Kind {
        Whole,          // 200 with the whole body: no Range, one the server ignores, or several ranges
        Part,           // 206 with bytes [first, first + length)
        Unsatisfiable,  // 416: no range of the header lies inside the body
    };
    Kind kind = Kind::Whole;
    std::uintmax_t first = 0;
    std::uintmax_t length = 0;
};

// A single byte range ("bytes=0-99", "bytes=100-", "bytes=-100") is answered with that part, clipped to
// the body. Several ranges are answered with the whole body, so a reply is never larger than the body
// however the ranges overlap. A header in another unit or with a malformed range is ignored, as HTTP
// asks; one whose ranges all start beyond the end is unsatisfiable.
RangeAnswer answer_range(std::string_view range_header, std::uintmax_t size);

}  // namespace web
