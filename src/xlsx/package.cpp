/*
 * Finds the parts of an XLSX package that the reader needs, by following relationships instead of
 * assuming fixed paths. The package's own relationships lead to the workbook part, whose
 * relationships then lead to the sheets, shared strings and styles. Each target is resolved to a
 * ZIP entry name as it is read, so later steps only look names up. Missing optional parts come out
 * as empty names, while a missing workbook or sheet part raises FormatError.
 */
#include "xlsx/package.h"

#include <optional>
#include <unordered_map>

#include "xlsx/format_error.h"
#include "xlsx/xml_helpers.h"

namespace xlsx::detail {
namespace {

constexpr std::string_view PACKAGE_RELATIONSHIPS = "_rels/.rels";
constexpr std::string_view DEFAULT_WORKBOOK_PART = "xl/workbook.xml";

// Relationship types differ between the transitional and the strict namespaces only before their
// last segment.
constexpr std::string_view OFFICE_DOCUMENT_TYPE = "/officeDocument";
constexpr std::string_view SHARED_STRINGS_TYPE = "/sharedStrings";
constexpr std::string_view STYLES_TYPE = "/styles";

// An empty target also marks the relationship as unusable: target_of_type skips it, and a sheet
// that points to it is refused.
struct Relationship {
    std::string type;
    std::string target;  // resolved part name; empty for an external target
};
using Relationships = std::unordered_map<std::string, Relationship>;

// Keeps the trailing slash so that a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty string.
std::string folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships of a part sit in a "_rels" folder beside it, so "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels".
std::string relationships_part_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(file) + ".rels";
}

// Returns -1 for anything but a hexadecimal digit, which percent_decoded uses to recognise a real
// escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Targets are URIs: a part name with a space in it is written "%20".
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hexadecimal digits after it is copied as it stands, so
        // "a%20b" becomes "a b" but "50%" is unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// An empty source_part stands for the package itself. The result is empty only when the
// relationships part is absent, so callers can choose a fallback.
std::optional<Relationships> read_relationships(const ZipArchive& archive, std::string_view source_part) {
    const std::string part =
        source_part.empty() ? std::string(PACKAGE_RELATIONSHIPS) : relationships_part_of(source_part);
    std::optional<std::string> xml = archive.read(part);
    if (!xml) return std::nullopt;
    pugi::xml_document document;
    parse_xml(document, *xml, part);
    Relationships relationships;
    for (pugi::xml_node node : document.document_element().children()) {
        if (!has_local_name(node, "Relationship")) continue;
        Relationship relationship;
        relationship.type = node.attribute("Type").as_string();
        if (std::string_view(node.attribute("TargetMode").as_string()) != "External") {
            relationship.target = resolve_target(source_part, node.attribute("Target").as_string());
            // The name is tried as written first and decoded only when no such entry exists, so an
            // entry whose stored name really contains "%20" is still found. If neither exists, the
            // undecoded name is kept for the error message.
            if (!archive.contains(relationship.target)) {
                std::string decoded = percent_decoded(relationship.target);
                if (archive.contains(decoded)) relationship.target = std::move(decoded);
            }
        }
        // emplace keeps the first relationship when an Id occurs twice.
        relationships.emplace(node.attribute("Id").as_string(), std::move(relationship));
    }
    return relationships;
}

std::string target_of_type(const Relationships& relationships, std::string_view type) {
    for (const auto& [id, relationship] : relationships)
        if (ends_with(relationship.type, type) && !relationship.target.empty()) return relationship.target;
    return {};
}

// Falls back to the usual location when the package relationships are absent or name no workbook.
// The result is not checked here; the caller finds out when it reads the part.
std::string workbook_part_of(const ZipArchive& archive) {
    if (const auto package = read_relationships(archive, ""))
        if (std::string part = target_of_type(*package, OFFICE_DOCUMENT_TYPE); !part.empty()) return part;
    return std::string(DEFAULT_WORKBOOK_PART);
}

// XML Schema booleans may be written either way. A missing attribute arrives as an empty string
// and counts as false.
bool is_true(std::string_view flag) { return flag == "1" || flag == "true"; }

}  // namespace

std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string path = !target.empty() && target.front() == '/'
                           ? std::string(target.substr(1))
                           : folder_of(source_part) + std::string(target);
    // These views point into path, which therefore has to stay unchanged until the segments are
    // joined again.
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." above the root is dropped. From "xl/worksheets/sheet1.xml", "../media/a.png"
            // becomes "xl/media/a.png".
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string resolved;
    for (const std::string_view segment : segments) {
        if (!resolved.empty()) resolved += '/';
        resolved += segment;
    }
    return resolved;
}

WorkbookStructure read_workbook_structure(const ZipArchive& archive) {
    const std::string workbook_part = workbook_part_of(archive);
    std::optional<std::string> xml = archive.read(workbook_part);
    if (!xml)
        throw FormatError("the part '" + workbook_part + "' is missing, so this is not an XLSX workbook");
    pugi::xml_document document;
    parse_xml(document, *xml, workbook_part);
    const pugi::xml_node workbook = document.document_element();
    if (!has_local_name(workbook, "workbook"))
        throw FormatError("the part '" + workbook_part + "' does not describe a workbook");

    WorkbookStructure structure;
    if (is_true(child_named(workbook, "workbookPr").attribute("date1904").as_string()))
        structure.date_system = DateSystem::Excel1904;

    // Without a relationships part the map is empty, and the first sheet below then fails with a
    // message that names that part.
    const Relationships relationships = read_relationships(archive, workbook_part).value_or(Relationships{});
    structure.shared_strings_part = target_of_type(relationships, SHARED_STRINGS_TYPE);
    structure.styles_part = target_of_type(relationships, STYLES_TYPE);

    for (pugi::xml_node sheet : child_named(workbook, "sheets").children()) {
        if (!has_local_name(sheet, "sheet")) continue;
        SheetPart entry;
        const pugi::xml_attribute name = sheet.attribute("name");
        if (!name) throw FormatError("a sheet in '" + workbook_part + "' has no name");
        entry.name = name.value();
        // The relationship id ties a sheet to its part; neither its name nor its position says
        // which file holds it.
        const std::string id = prefixed_attribute(sheet, "id").as_string();
        const auto found = relationships.find(id);
        if (found == relationships.end() || found->second.target.empty())
            throw FormatError("sheet '" + entry.name + "' refers to the relationship '" + id + "', which '" +
                              relationships_part_of(workbook_part) + "' does not hold");
        entry.part = found->second.target;
        // Checking for the entry now makes a missing sheet fail when the workbook is opened, not
        // when the sheet is first used.
        if (!archive.contains(entry.part))
            throw FormatError("the part '" + entry.part + "' of sheet '" + entry.name + "' is missing");
        structure.sheets.push_back(std::move(entry));
    }
    return structure;
}

}  // namespace xlsx::detail
