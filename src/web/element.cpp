/*
 * Builds the nodes of the element tree that is later rendered to HTML. Each factory fills a fresh
 * Element from its arguments and returns it by value, so the caller owns it and can nest it as a
 * child. Plain markup uses tag, text and attributes, while interactive elements also set a
 * component kind and put their initial state in props.
 */
#include "web/element.h"

#include <utility>

namespace web {
namespace {

Element tagged(std::string tag) {
    Element element;
    element.tag = std::move(tag);
    return element;
}

}  // namespace

Element html(std::string tag, std::string class_name, std::vector<Element> children) {
    Element element;
    element.tag = std::move(tag);
    element.class_name = std::move(class_name);
    element.children = std::move(children);
    return element;
}

Element text_element(std::string tag, std::string text, std::string class_name) {
    Element element;
    element.tag = std::move(tag);
    element.text = std::move(text);
    element.class_name = std::move(class_name);
    return element;
}

Element link(std::string text, std::string href, bool new_tab) {
    Element element = tagged("a");
    element.text = std::move(text);
    // An anchor without href is plain text to the browser, whereas an empty href would link to the
    // current page.
    if (!href.empty()) element.with_attribute("href", std::move(href));
    if (new_tab) {
        element.with_attribute("target", "_blank");
        // The opened page must not be able to navigate this one through window.opener.
        element.with_attribute("rel", "noopener noreferrer");
    }
    return element;
}

Element image(std::string id, std::string src, std::string alt, std::string class_name) {
    Element element = tagged("img");
    element.id = std::move(id);
    element.class_name = std::move(class_name);
    // An empty src would make the browser request the page itself as an image.
    if (!src.empty()) element.with_attribute("src", std::move(src));
    // Written even when empty: an empty alt marks the image as decorative, while a missing one
    // leaves screen readers without that hint.
    element.with_attribute("alt", std::move(alt));
    return element;
}

Element dropdown(std::string id, Json options, Json value, std::string placeholder, bool clearable,
                 bool searchable, int option_height) {
    Element element = tagged("div");
    element.component = Component::Dropdown;
    element.id = std::move(id);
    // Null options become an empty array, so a caller with no choices yet still yields a list.
    element.props = {{"options", options.is_null() ? Json::array() : std::move(options)},
                     {"value", std::move(value)},
                     {"placeholder", std::move(placeholder)},
                     {"clearable", clearable},
                     {"searchable", searchable}};
    // Zero or a negative height leaves the property out altogether.
    if (option_height > 0) element.props["optionHeight"] = option_height;
    return element;
}

Element graph(std::string id, Json figure, Json config) {
    Element element = tagged("div");
    element.component = Component::Graph;
    element.id = std::move(id);
    // Only config gets a default, an empty object in place of null; the figure is stored as given,
    // null included.
    element.props = {{"figure", std::move(figure)},
                     {"config", config.is_null() ? Json::object() : std::move(config)}};
    return element;
}

Element store(std::string id, Json data) {
    Element element = tagged("div");
    element.component = Component::Store;
    element.id = std::move(id);
    element.props = {{"data", std::move(data)}};
    return element;
}

Element button(std::string id, std::string text, std::string class_name, std::string title) {
    Element element = tagged("button");
    element.component = Component::Button;
    element.id = std::move(id);
    element.text = std::move(text);
    element.class_name = std::move(class_name);
    // A button inside a form submits it by default; this type prevents that.
    element.with_attribute("type", "button");
    if (!title.empty()) element.with_attribute("title", std::move(title));
    // The click count starts at zero, so a first click is a change from 0 to 1.
    element.props = {{"n_clicks", 0}};
    return element;
}

Element number_input(std::string id, Json min, std::string step, std::string placeholder, Commit commit) {
    Element element = tagged("input");
    element.component = Component::NumberInput;
    element.id = std::move(id);
    // The null value means the field starts out empty, which differs from holding 0.
    element.props = {
        {"value", nullptr}, {"min", std::move(min)}, {"step", step}, {"placeholder", placeholder}};
    // The property is present only for OnChange; other commit modes are expressed by its absence.
    if (commit == Commit::OnChange) element.props["commit"] = "change";
    return element;
}

}  // namespace web
