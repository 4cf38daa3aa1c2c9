/*
 * Reads the two tables that cells refer to by index: shared strings and cell formats. Both results
 * keep document order, because a position in the vector is the index a cell stores.
 */
#include "xlsx/shared_parts.h"

#include <unordered_map>

#include "xlsx/xml_helpers.h"

namespace xlsx::detail {

std::vector<std::string> read_shared_strings(std::string& xml, std::string_view part) {
    pugi::xml_document document;
    parse_xml(document, xml, part);
    const pugi::xml_node table = document.document_element();
    std::vector<std::string> strings;
    // The declared count is only a hint for reserving memory. Every item takes more than one byte
    // of XML, so a count as large as the text is ignored and cannot cause a huge allocation.
    if (const unsigned declared = table.attribute("uniqueCount").as_uint();
        declared > 0 && declared < xml.size())
        strings.reserve(declared);
    for (pugi::xml_node item = table.first_child(); item; item = item.next_sibling())
        if (has_local_name(item, "si")) strings.push_back(string_item_text(item));
    return strings;
}

std::vector<DateFormat> read_cell_date_formats(std::string& xml, std::string_view part) {
    pugi::xml_document document;
    parse_xml(document, xml, part);
    const pugi::xml_node style_sheet = document.document_element();

    std::unordered_map<int, DateFormat> custom;
    for (pugi::xml_node format : child_named(style_sheet, "numFmts").children())
        if (has_local_name(format, "numFmt"))
            custom[format.attribute("numFmtId").as_int(-1)] =
                classify_format_code(format.attribute("formatCode").as_string());

    std::vector<DateFormat> formats;
    for (pugi::xml_node xf : child_named(style_sheet, "cellXfs").children()) {
        if (!has_local_name(xf, "xf")) continue;
        const int id = xf.attribute("numFmtId").as_int(0);
        const auto found = custom.find(id);
        // A definition in the file wins over the built-in meaning of the same id. An xf without a
        // numFmtId counts as id 0.
        formats.push_back(found != custom.end() ? found->second : classify_builtin_format(id));
    }
    return formats;
}

}  // namespace xlsx::detail
