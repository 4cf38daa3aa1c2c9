#include "imaging/base64.h"

#include <array>
#include <cstdint>

#include "common/error.h"

namespace imaging {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t BASE64_GROUP = 4;
constexpr std::size_t MAX_PADDING = 2;
constexpr const char* NOT_BASE64_MESSAGE = "The image data is not valid Base64.";

// Base64 is coded here rather than by a crypto library: this is the program's only use of one, and the
// check below settles which texts are well formed, so what is left is a table look-up.
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;

constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) value = NOT_IN_ALPHABET;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    table[static_cast<unsigned char>('=')] = 0;  // padding decodes as zero bits, cut off afterwards
    return table;
}

constexpr std::array<std::uint8_t, 256> DECODING = decoding_table();

bool is_base64_alphabet(char c) {
    return c != '=' && DECODING[static_cast<unsigned char>(c)] != NOT_IN_ALPHABET;
}

// The Base64 text without the characters that are skipped, checked for a well-formed end: whole groups
// of four, "=" only as the last one or two characters.
std::string base64_groups(std::string_view text, std::size_t& padding) {
    std::string kept;
    kept.reserve(text.size());
    padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            kept += c;
        } else if (is_base64_alphabet(c)) {
            if (padding > 0) throw viewer::Error(NOT_BASE64_MESSAGE);
            kept += c;
        }
    }
    if (kept.size() % BASE64_GROUP != 0 || padding > MAX_PADDING) throw viewer::Error(NOT_BASE64_MESSAGE);
    return kept;
}

// Decodes whole groups of four (as base64_groups leaves them) into three bytes each, the padding of the
// last group counted as zero bytes.
std::string decode_groups(std::string_view groups) {
    std::string bytes(groups.size() / BASE64_GROUP * 3, '\0');
    char* out = bytes.data();
    for (std::size_t i = 0; i < groups.size(); i += BASE64_GROUP) {
        const std::uint32_t value = std::uint32_t{DECODING[static_cast<unsigned char>(groups[i])]} << 18 |
                                    std::uint32_t{DECODING[static_cast<unsigned char>(groups[i + 1])]} << 12 |
                                    std::uint32_t{DECODING[static_cast<unsigned char>(groups[i + 2])]} << 6 |
                                    std::uint32_t{DECODING[static_cast<unsigned char>(groups[i + 3])]};
        *out++ = static_cast<char>(value >> 16);
        *out++ = static_cast<char>(value >> 8 & 0xFF);
        *out++ = static_cast<char>(value & 0xFF);
    }
    return bytes;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t triple = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                     (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                     std::uint32_t{static_cast<std::uint8_t>(bytes[i + 2])};
        text += ALPHABET[(triple >> 18) & 63];
        text += ALPHABET[(triple >> 12) & 63];
        text += ALPHABET[(triple >> 6) & 63];
        text += ALPHABET[triple & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t triple = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        if (rest == 2) triple |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        text += ALPHABET[(triple >> 18) & 63];
        text += ALPHABET[(triple >> 12) & 63];
        text += rest == 2 ? ALPHABET[(triple >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string base64_decode(std::string_view text) {
    std::size_t padding = 0;
    const std::string groups = base64_groups(text, padding);
    std::string bytes = decode_groups(groups);
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace imaging
