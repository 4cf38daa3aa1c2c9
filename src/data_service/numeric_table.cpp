#include "data_service/numeric_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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
// The largest read buffer a thread keeps for its next table; a longer one (a file of very long lines)
// is given back.
constexpr std::size_t KEPT_BUFFER_BYTES = std::size_t{1} << 20;

// The read buffer of the calling thread, kept from one table to the next. A buffer allocated for each
// table is fresh memory every time (a block this large is mapped for it and unmapped after), and
// touching fresh pages cost more than parsing the bytes read into them: a program reading many tables
// read them at a third of the speed.
class ReadBuffer {
  public:
    ReadBuffer() : bytes_(std::move(kept_)), capacity_(std::exchange(kept_capacity_, 0)) {}
    ~ReadBuffer() {
        if (capacity_ <= KEPT_BUFFER_BYTES) {
            kept_ = std::move(bytes_);
            kept_capacity_ = capacity_;
        }
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    char* data() { return bytes_.get(); }
    // At least `capacity` bytes; the first `held` keep their contents.
    void reserve(std::size_t capacity, std::size_t held) {
        if (capacity <= capacity_) return;
        // Left uninitialised: every byte used is written by a read.
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (held > 0) std::memcpy(grown.get(), bytes_.get(), held);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }

  private:
    static thread_local std::unique_ptr<char[]> kept_;
    static thread_local std::size_t kept_capacity_;
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
};

thread_local std::unique_ptr<char[]> ReadBuffer::kept_;
thread_local std::size_t ReadBuffer::kept_capacity_ = 0;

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
    // A file smaller than a block fits whole, with one byte more, so that the read that finds its end
    // needs no larger buffer.
    std::size_t capacity = std::max(std::min(expected, READ_BLOCK_BYTES) + 1, MIN_BUFFER_BYTES);
    ReadBuffer buffer;
    buffer.reserve(capacity, 0);
    char* bytes = buffer.data();
    std::size_t held = 0;  // bytes at the front of the buffer: the start of a line not yet parsed
    bool first_fill = true;
    for (;;) {
        bool at_end = false;
        while (held < capacity) {
            const std::size_t got = file.read(bytes + held, capacity - held);
            if (got == 0) {
                at_end = true;
                break;
            }
            held += got;
        }
        if (first_fill) {
            first_fill = false;
            if (std::string_view(bytes, held).starts_with(UTF8_BYTE_ORDER_MARK)) {
                held -= UTF8_BYTE_ORDER_MARK.size();
                std::memmove(bytes, bytes + UTF8_BYTE_ORDER_MARK.size(), held);
            }
        }
        const char* const begin = bytes;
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
            capacity = std::max(capacity * 2, READ_BLOCK_BYTES);
            buffer.reserve(capacity, held);
            bytes = buffer.data();
            continue;
        }
        tokenizer.parse_lines(begin, last_line_feed);
        held = static_cast<std::size_t>(end - last_line_feed);
        std::memmove(bytes, last_line_feed, held);
    }
    return tokenizer.finish();
}

}  // namespace data_service
