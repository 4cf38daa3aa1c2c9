#include "data_service/numeric_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "common/c_file.h"
#include "common/error.h"

namespace data_service {

namespace {

// Longest piece of an offending value quoted in an error message.
constexpr std::size_t MAX_QUOTED_LENGTH = 40;
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Largest buffer allocated before any byte is read; a larger file grows it as it is read.
constexpr std::size_t FIRST_READ_CAP_BYTES = std::size_t{256} << 20;

// Values are separated by spaces and tabs; a CR before the LF of a CRLF line end, and the rarer
// form feed and vertical tab, count as separators too.
inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline bool ends_value(char c) { return is_separator(c) || c == '#'; }

std::string_view token_at(const char* start, const char* line_end) {
    const char* stop = start;
    while (stop < line_end && !ends_value(*stop)) ++stop;
    return {start, static_cast<std::size_t>(stop - start)};
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out += text.substr(0, MAX_QUOTED_LENGTH);
    if (text.size() > MAX_QUOTED_LENGTH) out += "...";
    out += "'";
    return out;
}

[[noreturn]] void fail(std::string_view source_name, std::size_t line, const std::string& what) {
    throw viewer::Error("cannot read table '" + std::string(source_name) + "' line " + std::to_string(line) +
                        ": " + what);
}

// A number too large or too small for a double: std::from_chars leaves it unset, while the usual reading
// of such a text is an infinity or a zero of the right sign.
double out_of_range_value(std::string_view token) {
    const std::string copy(token);
    return std::strtod(copy.c_str(), nullptr);
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

NumericTable parse_numeric_table(std::string_view text, std::string_view source_name) {
    if (text.substr(0, UTF8_BYTE_ORDER_MARK.size()) == UTF8_BYTE_ORDER_MARK) {
        text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    }
    NumericTable table;
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    std::size_t line = 0;
    std::size_t first_data_line = 0;

    while (cursor < end) {
        ++line;
        const void* newline = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor));
        const char* const line_end = newline != nullptr ? static_cast<const char*>(newline) : end;
        std::size_t count = 0;
        const char* p = cursor;
        for (;;) {
            while (p < line_end && is_separator(*p)) ++p;
            if (p == line_end || *p == '#') break;
            // std::from_chars takes a minus sign only; a plus sign is allowed in front of the digits.
            const char* number_start = p;
            if (*p == '+' && p + 1 < line_end && p[1] != '-' && p[1] != '+') ++number_start;
            double value = 0.0;
            const auto [stop, error] = std::from_chars(number_start, line_end, value);
            if (stop == number_start || (stop < line_end && !ends_value(*stop)) ||
                (error != std::errc() && error != std::errc::result_out_of_range)) {
                fail(source_name, line, quoted(token_at(p, line_end)) + " is not a number");
            }
            if (error == std::errc::result_out_of_range) {
                value = out_of_range_value({p, static_cast<std::size_t>(stop - p)});
            }
            table.values.push_back(value);
            ++count;
            p = stop;
        }
        if (count > 0) {
            if (table.columns == 0) {
                table.columns = count;
                first_data_line = line;
                // Every line left may be a data line; comments make this a slight overestimate only.
                const auto lines_left = static_cast<std::size_t>(std::count(line_end, end, '\n')) + 1;
                table.values.reserve(count * (lines_left + 1));
            } else if (count != table.columns) {
                fail(source_name, line,
                     std::to_string(count) + " values where line " + std::to_string(first_data_line) +
                         " has " + std::to_string(table.columns));
            }
        }
        if (line_end == end) break;  // the last line had no line feed
        cursor = line_end + 1;
    }
    return table;
}

NumericTable read_numeric_table(const std::filesystem::path& path) {
    const auto fail_to_read = [&](int code) {
        throw viewer::Error("cannot read table '" + path.string() +
                            "': " + std::error_code(code, std::generic_category()).message());
    };
    const std::unique_ptr<std::FILE, FileCloser> file(viewer::open_c_file(path, "rb"));
    if (!file) fail_to_read(errno);
    // The size comes from the open file, not from the path, which may name another file by now. It is
    // only a guess: the read goes on to the end of the file, whatever its size has become.
    std::size_t expected = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        if (end > 0) expected = static_cast<std::size_t>(end);
    }
    std::rewind(file.get());
    // Left uninitialised: every byte used is written by the read, and station files run to megabytes.
    // One byte more than expected sees the end of the file in the same read; the first allocation is
    // capped, since what some files report as their end (a directory's, for one) is no size at all.
    std::size_t capacity = std::min(expected, FIRST_READ_CAP_BYTES) + 1;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::size_t size = 0;
    for (;;) {
        errno = 0;
        size += std::fread(bytes.get() + size, 1, capacity - size, file.get());
        if (std::ferror(file.get())) fail_to_read(errno == 0 ? EIO : errno);
        if (size < capacity) break;
        const std::size_t larger = capacity * 2;
        std::unique_ptr<char[]> grown(new char[larger]);
        std::memcpy(grown.get(), bytes.get(), size);
        bytes = std::move(grown);
        capacity = larger;
    }
    return parse_numeric_table({bytes.get(), size}, path.filename().string());
}

}  // namespace data_service
