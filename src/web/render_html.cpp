#include <algorithm>
#include <array>
#include <cctype>

#include "common/error.h"
#include "web/element.h"
#include "web/json_text.h"

namespace web {
namespace {

constexpr std::array VOID_TAGS{"area",  "base", "br",   "col",    "embed", "hr", "img",
                               "input", "link", "meta", "source", "track", "wbr"};

bool is_void_tag(std::string_view tag) {
    return std::find(VOID_TAGS.begin(), VOID_TAGS.end(), tag) != VOID_TAGS.end();
}

// Tag and attribute names are written as they are, so they must be names and nothing else.
bool is_name(std::string_view name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
    });
}

std::string_view component_name(Component component) {
    switch (component) {
        case Component::Dropdown:
            return "Dropdown";
        case Component::Graph:
            return "Graph";
        case Component::Store:
            return "Store";
        case Component::Button:
            return "Button";
        case Component::NumberInput:
            return "NumberInput";
        case Component::Html:
            break;
    }
    return "";
}

void write_attribute(std::string& out, std::string_view name, std::string_view value) {
    if (!is_name(name)) throw viewer::Error("cannot render the attribute name '" + std::string(name) + "'");
    out += ' ';
    out += name;
    out += "=\"";
    out += escape_html(value);
    out += '"';
}

// A number input shows its settings before the runtime starts, so they are written as attributes too.
void write_number_input_attributes(std::string& out, const Json& props) {
    write_attribute(out, "type", "number");
    for (const char* name : {"min", "step", "placeholder", "value"}) {
        const auto found = props.find(name);
        if (found == props.end() || found->is_null()) continue;
        write_attribute(out, name, found->is_string() ? found->get<std::string>() : json_text(*found));
    }
}

void render(const Element& element, std::string& out) {
    if (!is_name(element.tag)) throw viewer::Error("cannot render the tag name '" + element.tag + "'");
    out += '<';
    out += element.tag;
    if (!element.id.empty()) write_attribute(out, "id", element.id);
    if (!element.class_name.empty()) write_attribute(out, "class", element.class_name);
    for (const auto& [name, value] : element.attributes) write_attribute(out, name, value);
    if (element.component != Component::Html) {
        write_attribute(out, "data-component", component_name(element.component));
        write_attribute(out, "data-props", json_text(element.props));
        if (element.component == Component::Store) out += " hidden";
        if (element.component == Component::NumberInput) write_number_input_attributes(out, element.props);
    }
    out += '>';
    if (is_void_tag(element.tag)) return;
    out += escape_html(element.text);
    for (const auto& child : element.children) render(child, out);
    out += "</";
    out += element.tag;
    out += '>';
}

}  // namespace

std::string render_html(const Element& element) {
    std::string out;
    render(element, out);
    return out;
}

}  // namespace web
