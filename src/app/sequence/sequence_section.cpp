/*
 * Builds the static markup of the tab strip and of the sequence panel: a filter row, a note, a
 * source line and three charts. The small helpers make the tabs, labelled controls and date
 * fields, and the two public functions assemble them into element trees without reading any event.
 * The ids set here are what other code has to use to reach these elements, so renaming one breaks
 * its lookups.
 */
#include "app/sequence/sequence_card.h"
#include "app/sequence/sequence_figures.h"

namespace app {
namespace {

// `chosen` drives both the class and aria-selected, so the look and what a screen reader announces
// stay in step. The explicit type keeps a click from submitting an enclosing form.
web::Element tab(const char* id, const char* text, bool chosen) {
    web::Element button = web::text_element("button", text, chosen ? "view-tab chosen" : "view-tab");
    button.with_id(id).with_attribute("type", "button").with_attribute("role", "tab");
    button.with_attribute("aria-selected", chosen ? "true" : "false");
    return button;
}

// Nesting the control inside the label ties the two together without a "for" attribute.
web::Element labelled(const char* text, web::Element control) {
    return web::html("label", "sequence-control", {web::text_element("span", text), std::move(control)});
}

web::Element date_input(const char* id) {
    web::Element input;
    input.tag = "input";
    input.with_id(id).with_attribute("type", "date");
    return input;
}

}  // namespace

web::Element view_tabs() {
    return web::html("div", "view-tabs",
                     {tab("view-tab-event", EVENT_TAB_TEXT, true),
                      tab("view-tab-sequence", SEQUENCE_TAB_TEXT, false)})
        .with_attribute("role", "tablist");
}

web::Element sequence_view(const web::Json& plot_config) {
    // No minimum is set, so negative magnitudes can be typed too.
    web::Element min_magnitude;
    min_magnitude.tag = "input";
    min_magnitude.with_id("sequence-min-magnitude")
        .with_attribute("type", "number")
        .with_attribute("step", "0.1")
        .with_attribute("placeholder", "any");
    web::Element reset = web::text_element("button", "Reset", "sequence-reset");
    reset.with_id("sequence-reset").with_attribute("type", "button");

    web::Element head =
        web::html("div", "sequence-head",
                  {web::text_element("h2", SEQUENCE_TAB_TEXT), labelled("From", date_input("sequence-since")),
                   labelled("To", date_input("sequence-until")),
                   labelled("Minimum magnitude", std::move(min_magnitude)), std::move(reset),
                   web::text_element("span", "", "sequence-count").with_id("sequence-count")});
    // The charts start empty; the card's binding fills them when the page loads.
    const std::vector<SequenceEvent> none;
    // The real figure builders run here on an empty list and an empty current identifier, so they
    // must accept both.
    web::Element charts = web::html(
        "div", "sequence-grid",
        {web::graph("sequence-map", sequence_map_figure(none, {}), plot_config),
         web::html("div", "sequence-time-charts",
                   {web::graph("sequence-magnitude", sequence_magnitude_figure(none, {}), plot_config),
                    web::graph("sequence-depth", sequence_depth_figure(none, {}), plot_config)})});
    // The panel starts hidden because view_tabs marks the event tab as chosen; change the two
    // together.
    return web::html("section", "sequence-view hidden",
                     {std::move(head), web::text_element("p", SEQUENCE_COMPLETENESS_NOTE, "sequence-note"),
                      web::text_element("p", "", "sequence-source").with_id("sequence-source"),
                      web::store("sequence-filter", web::Json::object()), std::move(charts)})
        .with_id("sequence-view")
        .with_attribute("role", "tabpanel");
}

}  // namespace app
