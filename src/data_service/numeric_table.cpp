#include "data_service/numeric_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "common/error.h"
#include "data_service/table_tokenizer.h"

namespace data_service {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// A file is read and parsed a block at a time, so that the bytes parsed are still in the processor's
// cache when they are read; a block holds whole lines, and a longer line grows it.
constexpr std::size_t READ_BLOCK_BYTES = std::size_t{256} << 10;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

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
    const auto fail_to_read = [&](int code) {
        throw viewer::Error("cannot read table '" + path.string() +
                            "': " + std::error_code(code, std::generic_category()).message());
    };
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) fail_to_read(errno);
    // The size comes from the open file, not from the path, which may name another file by now. It is
    // only a guess to size the table by: the read goes on to the end of the file, whatever its size.
    std::size_t expected = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        if (end > 0) expected = static_cast<std::size_t>(end);
    }
    std::rewind(file.get());
    // The stdio buffer would only add a copy: every read asks for a block or more.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    TableTokenizer tokenizer(path.filename().string(), expected);
    // Left uninitialised: every byte used is written by the read. A file smaller than a block is read
    // whole by the first read (one byte more than its size sees the end of the file in the same read).
    std::size_t capacity = std::min(expected, READ_BLOCK_BYTES) + 1;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::size_t held = 0;  // bytes at the front of the buffer: the start of a line not yet parsed
    bool first_read = true;
    for (;;) {
        const std::size_t wanted = capacity - held;
        errno = 0;
        std::size_t got = std::fread(bytes.get() + held, 1, wanted, file.get());
        if (std::ferror(file.get())) fail_to_read(errno == 0 ? EIO : errno);
        const bool at_end = got < wanted;  // fread stops short only at the end of the file
        if (first_read) {
            first_read = false;
            if (std::string_view(bytes.get(), got).starts_with(UTF8_BYTE_ORDER_MARK)) {
                got -= UTF8_BYTE_ORDER_MARK.size();
                std::memmove(bytes.get(), bytes.get() + UTF8_BYTE_ORDER_MARK.size(), got);
            }
        }
        held += got;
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
