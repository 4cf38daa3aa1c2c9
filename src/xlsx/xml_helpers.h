#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

// Small helpers over pugixml for package parts. Element names are compared by their local name,
// because writers are free to bind the spreadsheet namespace to a prefix ("x:row").
namespace xlsx::detail {

// Parses `text` in place (the document points into it, so it must outlive the document).
// Throws FormatError naming `part` when the text is not well-formed XML.
void parse_xml(pugi::xml_document& document, std::string& text, std::string_view part);

std::string_view local_name(pugi::xml_node node);
bool has_local_name(pugi::xml_node node, std::string_view name);
pugi::xml_node child_named(pugi::xml_node parent, std::string_view name);
// The attribute with this local name, whatever its prefix (for "r:id").
pugi::xml_attribute prefixed_attribute(pugi::xml_node node, std::string_view name);

// Text of a string item (<si> or <is>): plain <t>, or the <t> of every rich-text run, joined;
// phonetic runs (<rPh>) are not part of the value. "_xHHHH_" escapes are decoded.
std::string string_item_text(pugi::xml_node item);
std::string decode_escapes(std::string_view text);

}  // namespace xlsx::detail
