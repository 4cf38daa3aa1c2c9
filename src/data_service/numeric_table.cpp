#include "data_service/numeric_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "data_service/table_file.h"
#include "data_service/table_tokenizer.h"

namespace data_service {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// A file is read and parsed a block at a time, so that the bytes parsed are still in the processor's
// cache when they are read; a block holds whole lines, and a longer line grows it.
constexpr std::size_t READ_BLOCK_BYTES = std::size_t{256} << 10;
// The smallest buffer, for a file that tells no size (a pipe).
constexpr std::size_t MIN_BUFFER_BYTES = 4096;

}  // namespace

NumericTable parse_numeric_table(std::string_view text, std::string_view source_name) {
    if (text.substr(0, UTF8_BYTE_ORDER_MARK.size()) == UTF8_BYTE_ORDER_MARK) {
        text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    }
    TableTokenizer tokenizer(source_name, text.size());
    tokenizer.parse_lines(text.data(), text.data() + text.size());
    return tokenizer.finish();
}

NumericTable read_numeric_table(const std::filesystem::path& path) {
    TableFile file(path);
    const std::size_t expected = file.size_when_opened();
    TableTokenizer tokenizer(path.filename().string(), expected);
    // Left uninitialised: every byte used is written by a read. A file smaller than a block fits
    // whole, with one byte more, so that the read that finds its end needs no larger buffer.
    std::size_t capacity = std::max(std::min(expected, READ_BLOCK_BYTES) + 1, MIN_BUFFER_BYTES);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::size_t held = 0;  // bytes at the front of the buffer: the start of a line not yet parsed
    bool first_fill = true;
    for (;;) {
        bool at_end = false;
        while (held < capacity) {
            const std::size_t got = file.read(bytes.get() + held, capacity - held);
            if (got == 0) {
                at_end = true;
                break;
            }
            held += got;
        }
        if (first_fill) {
            first_fill = false;
            if (std::string_view(bytes.get(), held).starts_with(UTF8_BYTE_ORDER_MARK)) {
                held -= UTF8_BYTE_ORDER_MARK.size();
                std::memmove(bytes.get(), bytes.get() + UTF8_BYTE_ORDER_MARK.size(), held);
            }
        }
        const char* const begin = bytes.get();
        const char* const end = begin + held;
        if (at_end) {
            tokenizer.parse_lines(begin, end);  // the last line may have no line feed
            break;
        }
        // Whole lines only: the line cut by the end of the block, and a value split there, wait at the
        // front of the buffer for the rest of their bytes.
        const char* last_line_feed = end;
        while (last_line_feed > begin && last_line_feed[-1] != '\n') --last_line_feed;
        if (last_line_feed == begin || capacity < READ_BLOCK_BYTES) {
            // A line longer than the buffer, or a file longer than it seemed: a larger buffer.
            const std::size_t larger = std::max(capacity * 2, READ_BLOCK_BYTES);
            std::unique_ptr<char[]> grown(new char[larger]);
            std::memcpy(grown.get(), bytes.get(), held);
            bytes = std::move(grown);
            capacity = larger;
            continue;
        }
        tokenizer.parse_lines(begin, last_line_feed);
        held = static_cast<std::size_t>(end - last_line_feed);
        std::memmove(bytes.get(), last_line_feed, held);
    }
    return tokenizer.finish();
}

}  // namespace data_service
