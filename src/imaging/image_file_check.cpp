#include "imaging/image_file_check.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace imaging {

namespace {

constexpr std::array<unsigned char, 2> JPEG_SIGNATURE{0xFF, 0xD8};
constexpr std::array<unsigned char, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// JPEG markers (ITU T.81, table B.1).
constexpr unsigned char MARKER_PREFIX = 0xFF;
constexpr unsigned char STUFFED_ZERO = 0x00;
constexpr unsigned char TEMPORARY = 0x01;
constexpr unsigned char FIRST_RESTART = 0xD0;
constexpr unsigned char LAST_RESTART = 0xD7;
constexpr unsigned char START_OF_IMAGE = 0xD8;
constexpr unsigned char END_OF_IMAGE = 0xD9;
constexpr unsigned char START_OF_SCAN = 0xDA;
constexpr unsigned char FIRST_FRAME = 0xC0;  // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC)
constexpr unsigned char LAST_FRAME = 0xCF;
constexpr unsigned char HUFFMAN_TABLES = 0xC4;
constexpr unsigned char JPEG_EXTENSION = 0xC8;
constexpr unsigned char ARITHMETIC_CONDITIONING = 0xCC;
constexpr std::size_t FRAME_HEIGHT_OFFSET = 3;  // after the segment length: precision, height, width
constexpr std::size_t FRAME_HEADER_BYTES = 7;

// A PNG chunk: length, type, data, CRC.
constexpr std::size_t CHUNK_FRAME_BYTES = 12;
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFFu;
constexpr std::string_view END_CHUNK = "IEND";
constexpr std::string_view HEADER_CHUNK = "IHDR";
constexpr std::size_t HEADER_DATA_BYTES = 13;

// CRC-32 (ISO 3309, reflected polynomial) over a PNG chunk's type and data, as the chunk carries it.
constexpr std::uint32_t CRC_POLYNOMIAL = 0xEDB88320u;
constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = crc_table();

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) c = CRC_TABLE[(c ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

template <std::size_t N>
bool starts_with(std::string_view bytes, const std::array<unsigned char, N>& signature) {
    return bytes.size() >= N && std::memcmp(bytes.data(), signature.data(), N) == 0;
}

unsigned byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | byte_at(bytes, at + i);
    return value;
}

bool convertible_size(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= MAX_IMAGE_PIXELS;
}

bool is_frame_header(unsigned marker) {
    return marker >= FIRST_FRAME && marker <= LAST_FRAME && marker != HUFFMAN_TABLES &&
           marker != JPEG_EXTENSION && marker != ARITHMETIC_CONDITIONING;
}

bool is_standalone(unsigned marker) {
    return marker == TEMPORARY || marker == START_OF_IMAGE ||
           (marker >= FIRST_RESTART && marker <= LAST_RESTART);
}

// After a scan's header: the entropy-coded data runs to the next marker, a 0xFF that is neither a stuffed
// zero nor a restart marker. Returns where that marker's 0xFF lies, or the end of the bytes.
std::size_t end_of_entropy_data(std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        const void* found = std::memchr(bytes.data() + at, MARKER_PREFIX, bytes.size() - at);
        if (found == nullptr) return bytes.size();
        at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        if (at + 1 >= bytes.size()) return bytes.size();
        const unsigned next = byte_at(bytes, at + 1);
        if (next != STUFFED_ZERO && !(next >= FIRST_RESTART && next <= LAST_RESTART) && next != MARKER_PREFIX)
            return at;
        at += next == MARKER_PREFIX ? 1 : 2;
    }
    return bytes.size();
}

// Walks the segments from the one after the start-of-image marker to the end-of-image marker.
bool is_whole_jpeg(std::string_view bytes) {
    std::size_t at = JPEG_SIGNATURE.size();
    while (at < bytes.size()) {
        if (byte_at(bytes, at) != MARKER_PREFIX) {
            // Stray bytes between segments, which decoders pass over with a warning.
            const void* found = std::memchr(bytes.data() + at, MARKER_PREFIX, bytes.size() - at);
            if (found == nullptr) return false;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        }
        while (at < bytes.size() && byte_at(bytes, at) == MARKER_PREFIX) ++at;  // fill bytes
        if (at >= bytes.size()) return false;
        const unsigned marker = byte_at(bytes, at++);
        if (marker == END_OF_IMAGE) return true;
        if (is_standalone(marker)) continue;
        if (at + 2 > bytes.size()) return false;
        const std::uint32_t length = big_endian(bytes, at, 2);
        if (length < 2 || at + length > bytes.size()) return false;
        if (is_frame_header(marker)) {
            if (length < FRAME_HEADER_BYTES + 1) return false;
            if (!convertible_size(big_endian(bytes, at + FRAME_HEIGHT_OFFSET + 2, 2),
                                  big_endian(bytes, at + FRAME_HEIGHT_OFFSET, 2)))
                return false;
        }
        at += length;
        if (marker == START_OF_SCAN) at = end_of_entropy_data(bytes, at);
    }
    return false;
}

// Walks the chunks after the signature up to IEND, the header first, each with its CRC.
bool is_whole_png(std::string_view bytes) {
    std::size_t at = PNG_SIGNATURE.size();
    bool first = true;
    while (at + CHUNK_FRAME_BYTES <= bytes.size()) {
        const std::uint32_t length = big_endian(bytes, at, 4);
        if (length > MAX_CHUNK_LENGTH || bytes.size() - at - CHUNK_FRAME_BYTES < length) return false;
        const std::string_view type_and_data = bytes.substr(at + 4, 4 + length);
        if (crc32(type_and_data) != big_endian(bytes, at + 8 + length, 4)) return false;
        const std::string_view type = type_and_data.substr(0, 4);
        if (first) {
            if (type != HEADER_CHUNK || length != HEADER_DATA_BYTES) return false;
            if (!convertible_size(big_endian(bytes, at + 8, 4), big_endian(bytes, at + 12, 4))) return false;
            first = false;
        }
        if (type == END_CHUNK) return true;
        at += CHUNK_FRAME_BYTES + length;
    }
    return false;
}

}  // namespace

bool is_whole_image(std::string_view bytes) {
    if (starts_with(bytes, PNG_SIGNATURE)) return is_whole_png(bytes);
    if (starts_with(bytes, JPEG_SIGNATURE)) return is_whole_jpeg(bytes);
    return false;
}

bool is_whole_image_file(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return false;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size <= 0) return false;
    stream.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!stream.read(bytes.data(), size)) return false;
    return is_whole_image(bytes);
}

}  // namespace imaging
