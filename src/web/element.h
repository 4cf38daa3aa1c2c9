#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace web {

using Json = nlohmann::json;

// The kind of an element: plain HTML, or one of the interactive components that the browser runtime
// drives. Each component's properties live in Element::props under the names given here; every one of
// them, and the common ones (className, children, src, href, title, style), is addressable by bindings
// as "<id>.<property>".
enum class Component {
    Html,         // any tag; properties: className, children (text), src, href, title, style
    Dropdown,     // searchable drop-down (tom-select): options [{label, value}], value, placeholder,
                  // clearable (bool), searchable (bool), optionHeight (px)
    Graph,        // plotly.js chart: figure {data, layout}, config
    Store,        // hidden client-side value: data
    Button,       // <button>: n_clicks (starts at 0, counts clicks)
    NumberInput,  // <input type=number>: value (number or null), min, step, placeholder, commit
};

// When a number input reports a new value: at each keystroke, or once an entry is complete (Enter, leaving
// the field, or a step of its arrows), so that a half-typed number never counts as a choice.
enum class Commit { EachInput, OnChange };

// One node of the page, as a plain value. Rendered to HTML once at start.
struct Element {
    std::string tag = "div";
    Component component = Component::Html;
    std::string id;
    std::string class_name;
    // In order: href, target, alt, title, download, …
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // text content, written before the children
    std::vector<Element> children;
    Json props = Json::object();  // component properties (see Component)

    Element& with_id(std::string value) {
        id = std::move(value);
        return *this;
    }
    Element& with_class(std::string value) {
        class_name = std::move(value);
        return *this;
    }
    Element& with_attribute(std::string name, std::string value) {
        attributes.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    Element& with_text(std::string value) {
        text = std::move(value);
        return *this;
    }
    Element& with_children(std::vector<Element> value) {
        children = std::move(value);
        return *this;
    }
    Element& add(Element child) {
        children.push_back(std::move(child));
        return *this;
    }
};

// Builders for the common shapes.
Element html(std::string tag, std::string class_name = {}, std::vector<Element> children = {});
Element text_element(std::string tag, std::string text, std::string class_name = {});
Element link(std::string text, std::string href, bool new_tab);
Element image(std::string id, std::string src, std::string alt, std::string class_name = {});
Element dropdown(std::string id, Json options, Json value, std::string placeholder, bool clearable = false,
                 bool searchable = true, int option_height = 0);
Element graph(std::string id, Json figure, Json config);
Element store(std::string id, Json data = nullptr);
Element button(std::string id, std::string text, std::string class_name = {}, std::string title = {});
Element number_input(std::string id, Json min, std::string step, std::string placeholder,
                     Commit commit = Commit::EachInput);

// Escapes &, <, >, " and ' for HTML text and attribute values.
std::string escape_html(std::string_view text);
// The element and its subtree as HTML; component props travel in a data attribute for the runtime.
std::string render_html(const Element& element);

}  // namespace web
