#include "data_service/image_file_check.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace data_service {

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

// A PNG chunk: length, type, data, CRC.
constexpr std::size_t CHUNK_FRAME_BYTES = 12;
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFFu;
constexpr std::string_view END_CHUNK = "IEND";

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
        at += length;
        if (marker == START_OF_SCAN) at = end_of_entropy_data(bytes, at);
    }
    return false;
}

// Walks the chunks after the signature up to IEND.
bool is_whole_png(std::string_view bytes) {
    std::size_t at = PNG_SIGNATURE.size();
    while (at + CHUNK_FRAME_BYTES <= bytes.size()) {
        const std::uint32_t length = big_endian(bytes, at, 4);
        if (length > MAX_CHUNK_LENGTH || bytes.size() - at - CHUNK_FRAME_BYTES < length) return false;
        if (bytes.substr(at + 4, END_CHUNK.size()) == END_CHUNK) return true;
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

}  // namespace data_service
