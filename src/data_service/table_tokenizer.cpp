#include "data_service/table_tokenizer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/error.h"
#include "data_service/plain_decimal.h"

namespace data_service {

namespace {

// Values read before they are appended to the table.
constexpr std::size_t VALUE_BATCH = 512;
// Longest piece of an offending value quoted in an error message.
constexpr std::size_t MAX_QUOTED_LENGTH = 40;

// What a byte means between values. Values are separated by spaces and tabs; a CR before the LF of a
// CRLF line end, and the rarer form feed and vertical tab, count as separators too.
enum ByteKind : std::uint8_t { VALUE_BYTE, SEPARATOR, LINE_FEED, COMMENT };

constexpr std::array<ByteKind, 256> BYTE_KINDS = [] {
    std::array<ByteKind, 256> kinds{};
    for (const unsigned char c : {' ', '\t', '\r', '\f', '\v'}) kinds[c] = SEPARATOR;
    kinds[static_cast<unsigned char>('\n')] = LINE_FEED;
    kinds[static_cast<unsigned char>('#')] = COMMENT;
    return kinds;
}();

inline ByteKind kind_of(char c) { return BYTE_KINDS[static_cast<unsigned char>(c)]; }

std::string quoted(std::string_view text) {
    std::string out = "'";
    out += text.substr(0, MAX_QUOTED_LENGTH);
    if (text.size() > MAX_QUOTED_LENGTH) out += "...";
    out += "'";
    return out;
}

// A number too large or too small for a double: std::from_chars leaves it unset, while the usual reading
// of such a text is an infinity or a zero of the right sign.
double out_of_range_value(const char* start, const char* stop) {
    const std::string copy(start, stop);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

TableTokenizer::TableTokenizer(std::string_view source_name, std::size_t expected_bytes)
    : source_name_(source_name), expected_bytes_(expected_bytes) {}

void TableTokenizer::parse_lines(const char* const begin, const char* const end) {
    // Every line that ends in a line feed is read without checks against the end: the line feed stops
    // every scan. Only a last line without one is read with them.
    const char* last_line = end;
    while (last_line > begin && last_line[-1] != '\n') --last_line;
    if (last_line > begin) scan_lines<false>(begin, last_line);
    if (last_line < end) scan_lines<true>(last_line, end);
}

template <bool Bounded>
void TableTokenizer::scan_lines(const char* p, const char* const end) {
    const auto before_end = [end](const char* q) {
        if constexpr (Bounded) return q < end;
        return true;
    };
    // Values gather here, in the processor's cache, and join the table a batch at a time.
    std::array<double, VALUE_BATCH> batch;
    std::size_t batched = 0;
    while (p < end) {
        const char* const line_start = p;
        ++line_;
        std::size_t count = 0;
        for (;;) {
            while (before_end(p) && kind_of(*p) == SEPARATOR) ++p;
            if (!before_end(p)) break;  // a last line without a line feed
            const ByteKind kind = kind_of(*p);
            if (kind == LINE_FEED) {
                ++p;
                break;
            }
            if (kind == COMMENT) {
                const void* line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                p = line_feed != nullptr ? static_cast<const char*>(line_feed) + 1 : end;
                break;
            }
            // std::from_chars takes a minus sign only; a plus sign is allowed in front of the digits.
            const char* number = p;
            if (*number == '+' && before_end(number + 1) && number[1] != '-' && number[1] != '+') ++number;
            // Most values take the inline conversion; the rest, and every text that is no number,
            // std::from_chars.
            PlainDecimal read = read_plain_decimal<Bounded>(number, end);
            if (read.stop == nullptr) read = read_number(number, end);
            if (read.stop == nullptr || (before_end(read.stop) && kind_of(*read.stop) == VALUE_BYTE)) {
                fail_value(p, end);
            }
            if (batched == batch.size()) {
                table_.values.insert(table_.values.end(), batch.begin(), batch.end());
                batched = 0;
            }
            batch[batched++] = read.value;
            ++count;
            p = read.stop;
        }
        if (count > 0) end_row(count, static_cast<std::size_t>(p - line_start));
    }
    table_.values.insert(table_.values.end(), batch.begin(),
                         batch.begin() + static_cast<std::ptrdiff_t>(batched));
}

PlainDecimal TableTokenizer::read_number(const char* const number, const char* const end) {
    double value = 0.0;
    const auto [stop, error] = std::from_chars(number, end, value);
    if (stop == number || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return {nullptr, 0.0};
    }
    if (error == std::errc::result_out_of_range) value = out_of_range_value(number, stop);
    return {stop, value};
}

void TableTokenizer::end_row(std::size_t count, std::size_t line_bytes) {
    if (table_.columns == 0) {
        table_.columns = count;
        first_data_line_ = line_;
        // Sized for the rest of the text in lines like this one, with a margin; a value takes two bytes
        // at least, which bounds the guess.
        const std::size_t rows = expected_bytes_ / line_bytes + expected_bytes_ / line_bytes / 8 + 2;
        table_.values.reserve(std::min(rows * count, expected_bytes_ / 2 + count));
    } else if (count != table_.columns) {
        fail(std::to_string(count) + " values where line " + std::to_string(first_data_line_) + " has " +
             std::to_string(table_.columns));
    }
}

void TableTokenizer::fail_value(const char* const token, const char* const end) const {
    const char* stop = token;
    while (stop < end && kind_of(*stop) == VALUE_BYTE) ++stop;
    fail(quoted({token, static_cast<std::size_t>(stop - token)}) + " is not a number");
}

void TableTokenizer::fail(const std::string& what) const {
    throw viewer::Error("cannot read table '" + source_name_ + "' line " + std::to_string(line_) + ": " +
                        what);
}

}  // namespace data_service
