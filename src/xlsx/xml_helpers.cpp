#include "xlsx/xml_helpers.h"

#include <cstdint>

#include "xlsx/format_error.h"

namespace xlsx::detail {
namespace {

// White space alone is still the whole value of <t> </t>, so it must be kept.
constexpr unsigned PARSE_OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata_single;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::size_t ESCAPE_LENGTH = 7;  // "_x" + four hex digits + "_"

}  // namespace

void parse_xml(pugi::xml_document& document, std::string& text, std::string_view part) {
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(text.data(), text.size(), PARSE_OPTIONS, pugi::encoding_auto);
    if (!result)
        throw FormatError("the part '" + std::string(part) + "' is not well-formed XML (" +
                          result.description() + " at offset " + std::to_string(result.offset) + ")");
}

std::string_view local_name(pugi::xml_node node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool has_local_name(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && local_name(node) == name;
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (has_local_name(child, name)) return child;
    return {};
}

pugi::xml_attribute prefixed_attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        const std::string_view full = attribute.name();
        const std::size_t colon = full.find(':');
        if (colon != std::string_view::npos && full.substr(colon + 1) == name &&
            full.substr(0, colon) != "xmlns")
            return attribute;
    }
    return {};
}

std::string string_item_text(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node part = item.first_child(); part; part = part.next_sibling()) {
        if (has_local_name(part, "t")) {
            text += part.child_value();
        } else if (has_local_name(part, "r")) {
            if (const pugi::xml_node run_text = child_named(part, "t")) text += run_text.child_value();
        }
    }
    return text.find("_x") == std::string::npos ? text : decode_escapes(text);
}

std::string decode_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '_' && i + ESCAPE_LENGTH <= text.size() && text[i + 1] == 'x' &&
            text[i + ESCAPE_LENGTH - 1] == '_') {
            std::uint32_t code = 0;
            bool valid = true;
            for (std::size_t k = 2; k < 6; ++k) {
                const int digit = hex_value(text[i + k]);
                if (digit < 0) valid = false;
                code = code * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
            }
            if (valid) {
                append_utf8(out, code);
                i += ESCAPE_LENGTH;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace xlsx::detail
