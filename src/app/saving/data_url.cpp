#include "app/saving/data_url.h"

#include <openssl/evp.h>

#include <climits>

#include "common/error.h"

namespace app {

namespace {

constexpr std::size_t BASE64_GROUP = 4;
constexpr std::size_t MAX_PADDING = 2;
constexpr const char* NOT_BASE64_MESSAGE = "The image data is not valid Base64.";

bool is_base64_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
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

}  // namespace

bool has_data_url_payload(std::string_view data_url) { return data_url.find(',') != std::string_view::npos; }

std::string decode_data_url(std::string_view data_url) {
    const auto comma = data_url.find(',');
    if (comma == std::string_view::npos) throw viewer::Error(std::string(EMPTY_IMAGE_MESSAGE));
    std::size_t padding = 0;
    const std::string groups = base64_groups(data_url.substr(comma + 1), padding);
    if (groups.empty()) return {};
    if (groups.size() > static_cast<std::size_t>(INT_MAX))
        throw viewer::Error("The image is too large to save.");

    std::string bytes(groups.size() / BASE64_GROUP * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(groups.data()),
                                        static_cast<int>(groups.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size())
        throw viewer::Error(NOT_BASE64_MESSAGE);
    // EVP_DecodeBlock counts the padding of the last group as zero bytes.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace app
