/*
 * Assembles the dashboard's element tree from the start-up state. build_page is the entry point:
 * it fetches the database address once, passes it to the sidebar and the footer, and nests the
 * results of the private builders in the order they appear on the page. The start-up state is only
 * read, and it supplies the event list, the magnitudes, the status line, the update flag and the
 * envelope maps. Charts, station text and drop-downs that depend on an event start as blank
 * figures, placeholder text or empty option lists. Their ids are fixed here, so renaming one also
 * affects whatever addresses that element by id.
 */
#include "app/page/page_layout.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "app/controls/chart_controls.h"
#include "app/figures/figure_style.h"
#include "app/page/page_sections.h"
#include "app/sequence/sequence_card.h"
#include "common/number_format.h"
#include "common/text.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/event.h"

namespace app {
namespace {

constexpr int EVENT_OPTION_HEIGHT_PX = 46;
// Multiplies the pixel size of a chart's PNG export: a figure drawn at 700 by 400 pixels is saved
// at 2100 by 1200.
constexpr int IMAGE_EXPORT_SCALE = 3;
constexpr std::string_view LOGOS_SOURCE = "/assets/Loghi.jpg";

// The class is assigned after the link is built; callers that pass none leave it as an empty
// string.
web::Element new_tab_link(std::string text, std::string href, std::string class_name = {}) {
    web::Element element = web::link(std::move(text), std::move(href), /*new_tab=*/true);
    element.class_name = std::move(class_name);
    return element;
}

// Takes the element by value and hands it back, so an id can be attached in the middle of a nested
// expression. An id that was already set is replaced.
web::Element with_id(web::Element element, std::string id) {
    element.id = std::move(id);
    return element;
}

// The overlay is part of the page from the start, hidden by its class. Stage text, bar and
// percentage each have their own id, so they can be changed separately while the surrounding card
// stays as it is.
web::Element loading_overlay() {
    web::Element track =
        web::html("div", "loading-progress-track", {with_id(web::html("div"), "loading-progress-bar")});
    web::Element card =
        web::html("div", "loading-progress-card",
                  {with_id(web::text_element("div", "Preparing event"), "loading-progress-stage"),
                   std::move(track), with_id(web::text_element("div", "0%"), "loading-progress-percent")});
    return with_id(web::html("div", "loading-progress hidden", {std::move(card)}), "loading-progress");
}

// The notice is in the tree in both cases; the flag only decides whether the "hidden" class is
// added. It is read while the page is built, so a later change of the flag does not alter an
// existing tree.
web::Element update_notice(bool update_available) {
    return web::html(
        "div", update_available ? "update-notice" : "update-notice hidden",
        {web::text_element("b", "A newer version of the software is available. "),
         web::link("Open the download page", data_service::viewer_download_page(), /*new_tab=*/true)});
}

web::Element page_header() {
    web::Element title_row = web::html(
        "div", "title-row",
        {web::text_element("h1", "Seismic activity in the Orvala Sendrin volcanic area since 2022"),
         web::text_element("span", version_label(viewer::LOCAL_BUILD_DATETIME, viewer::LOCAL_VERSION),
                           "version-label")});
    web::Element titles = web::html(
        "div", {},
        {std::move(title_row),
         web::text_element("p", "Interactive accelerometric records, spectra and estimated shaking")});
    return web::html(
        "header", "app-header",
        {std::move(titles), web::image({}, std::string(LOGOS_SOURCE), "Institutional logos", "logos")});
}

// Event options are filled in here, in the order of the start-up list, whereas the station and map
// menus start with empty arrays. The menu has no initial selection and is not clearable, so the
// user can replace a chosen event but not empty the field.
web::Element event_section(const StartupState& state, const std::string& base_url) {
    web::Json options = web::Json::array();
    for (const std::string& event_name : state.initial_events) {
        // An event without a known magnitude still gets an entry, labelled with its bare name.
        const EventOption option = event_option(event_name, state.event_magnitudes);
        options.push_back({{"label", option.label}, {"value", option.value}});
    }
    // No href until an event is loaded: the selection sets it to the event package route.
    web::Element download = with_id(
        web::text_element("a", "Download event", "source-link download-event-link"), "download-event-link");
    return web::html("div", "section",
                     {web::text_element("label", "EVENT", "section-title"),
                      web::dropdown("event-dropdown", std::move(options), nullptr, "Select an event…",
                                    /*clearable=*/false, /*searchable=*/true, EVENT_OPTION_HEIGHT_PX),
                      web::html("div", "event-links",
                                {new_tab_link("Database", base_url, "source-link"), std::move(download)})});
}

// The dashes and the "Select an event" text are placeholders inside elements with ids. Processing
// control and parameter table sit in the station section because they apply to the selected
// station's record.
web::Element sidebar(const StartupState& state, const std::string& base_url) {
    return web::html(
        "aside", "sidebar",
        {event_section(state, base_url),
         web::html("div", "section",
                   {web::text_element("h2", "CATALOGUE SUMMARY"),
                    with_id(web::text_element("pre", "Select an event to begin."), "catalogue-info"),
                    web::button("open-envelopes", "ShakeMap Envelopes", "envelopes-link")}),
         web::html(
             "div", "section",
             {web::text_element("h2", "EVENT DATA"), with_id(web::text_element("pre", "—"), "event-info")}),
         web::html("div", "section station-section",
                   {web::text_element("h2", "STATION"),
                    web::dropdown("station-dropdown", web::Json::array(), nullptr, "Station…"),
                    with_id(web::text_element("pre", "—"), "station-info"), page::processing_control(),
                    page::parameter_table()})});
}

// The menu has neither options nor a selection, and the image has no source, so the card shows
// only its heading, controls and an empty image at first.
web::Element shake_card() {
    web::Element head = web::html(
        "div", "shake-head",
        {web::text_element("h2", "Estimated Shaking"),
         web::dropdown("shake-dropdown", web::Json::array(), nullptr, "Map…"),
         web::button("open-shakemap-modal", "Enlarge figure", "enlarge-shakemap", "Open a larger view"),
         web::button("save-shakemap", "Save PNG", "save-shakemap",
                     "Save shakemap with institutional logos")});
    return web::html("section", "shake-card",
                     {std::move(head), web::html("div", "shake-body", {page::empty_image("shake-image")})});
}

// Builds one chart per component, stacked in the order of COMPONENTS, with a single quantity
// control below that serves them all.
web::Element records_column() {
    web::Element column = web::html("div", "records-column");
    for (const std::string component : data_service::COMPONENTS) {
        // The id takes the component in lower case while the title keeps it as written: "EW" gives
        // the id "record-ew" and a title ending in "dir EW".
        column.add(web::graph(
            "record-" + viewer::to_lower_ascii(component),
            blank_figure("Acceleration time history - dir " + component, "t (s)", "Acc (g)"), plot_config()));
    }
    // The control starts on acceleration, which agrees with the blank charts' titles and their
    // "Acc (g)" axis. Changing the initial quantity means changing those texts too.
    column.add(page::chart_control("record-quantity", "Quantity", quantity_options(),
                                   quantity_text(analysis::Quantity::Acceleration).value));
    return column;
}

web::Element main_area() {
    web::Element export_info = with_id(web::html("div"), "spectra-export-info");
    // Plain text for the page's export script only; never shown.
    export_info.with_attribute("style", "display: none");
    // Damping and measure start on the values for the file's own damping and the as-recorded
    // components, so the controls have a valid selection before any spectrum is drawn.
    web::Element spectrum_column = web::html(
        "div", "spectrum-column",
        {web::graph("spectra-plot", blank_figure("Elastic acceleration spectra", "T (s)", "Sa (g)"),
                    plot_config()),
         std::move(export_info), web::button("open-interpolator", "Sa at T…", "sa-button"),
         page::chart_control("spectra-damping", "Damping", damping_options(), FILE_DAMPING_VALUE),
         page::chart_control("spectra-measure", "Horizontal measure", measure_options(), AS_RECORDED_VALUE)});
    web::Element top_grid = web::html("div", "top-grid",
                                      {web::graph("map-plot", blank_map_figure(), plot_config()),
                                       shake_card(), page::gmm_card(plot_config())});
    web::Element bottom_grid = web::html(
        "div", "bottom-grid",
        {records_column(), std::move(spectrum_column),
         web::graph("husid-plot", blank_figure("Husid plot and Significant Duration", "t (s)", "Husid plot"),
                    plot_config()),
         page::fourier_column(plot_config())});
    // The tabs come first, then the chart layout and the sequence view as siblings, so either one
    // can be shown or hidden without touching the other.
    return web::html("main", "dashboard",
                     {web::html("div", "dashboard-content",
                                {view_tabs(),
                                 web::html("div", "plot-layout",
                                           {std::move(top_grid), std::move(bottom_grid),
                                            page::site_response_card(plot_config())}),
                                 sequence_view(plot_config())})});
}

// Both disclosures are "details" elements, which the browser opens and closes by itself when the
// summary is clicked. Their bodies are therefore always in the tree, even while collapsed.
web::Element page_footer(const StartupState& state, const std::string& base_url) {
    web::Element tutorial =
        web::html("details", "tutorial-details",
                  {web::text_element("summary", "Tutorial", "tutorial-button"), page::user_guide()});
    web::Element references =
        web::html("details", "tutorial-details references-details",
                  {web::text_element("summary", "References", "tutorial-button"), page::references_body()});
    // The status text comes ready-made from the start-up state, and the online flag only selects
    // its class. The two have to agree when the state is filled, as nothing here compares them.
    return web::html(
        "footer", {},
        {with_id(web::text_element("span", state.initial_status, status_class(state.online)), "status-bar"),
         std::move(tutorial), std::move(references), page::credits_line(base_url)});
}

}  // namespace

namespace page {

// The tag is set by hand and no src attribute is added, so the browser has nothing to request
// until a source is set.
web::Element empty_image(std::string id, std::string alt) {
    web::Element element;
    element.tag = "img";
    element.id = std::move(id);
    // An empty text leaves the attribute out altogether, which differs from writing alt="": that
    // would mark the image as decorative.
    if (!alt.empty()) element.with_attribute("alt", std::move(alt));
    return element;
}

}  // namespace page

// Only the label carries the magnitude. The value remains the plain event name, so a selection can
// be used as a lookup key without parsing: with a magnitude formatted as "4.4", event "X" gets the
// label "X -M4.4" and the value "X".
EventOption event_option(const std::string& event_name, const data_service::EventMagnitudes& magnitudes) {
    const std::optional<double> magnitude = data_service::find_magnitude(magnitudes, event_name);
    if (!magnitude) return {event_name, event_name};
    return {event_name + " -M" + viewer::format_general(*magnitude), event_name};
}

// Day 5, month 3, year 2025 and version "1.01" give "Built on 05/03/2025 · V1.01 (Beta)". The "V"
// is added here, so the version must come without one.
std::string version_label(const viewer::LocalDateTime& build, std::string_view version) {
    char date[16];
    // A normal date takes 10 characters plus the terminator. With larger numbers snprintf cuts the
    // text to fit the 16 bytes instead of writing past them.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", build.day, build.month, build.year);
    return "Built on " + std::string(date) + " · V" + std::string(version) + " (Beta)";
}

// The keys are Plotly configuration names and must keep their exact spelling. Each call builds a
// fresh object, so a chart that alters its copy does not affect the others.
web::Json plot_config() {
    return {
        {"displayModeBar", true},
        {"displaylogo", false},
        {"responsive", true},
        {"scrollZoom", true},
        {"toImageButtonOptions", {{"format", "png"}, {"scale", IMAGE_EXPORT_SCALE}}},
    };
}

// The order of the list is the order in the document: the store and overlay first, the visible
// sections in the middle, the dialogs last and outside the workspace.
web::Element build_page(const StartupState& state) {
    const std::string base_url = data_service::base_url();
    return web::html("div", "app-shell",
                     {
                         web::store("active-event"),
                         loading_overlay(),
                         update_notice(state.update_available),
                         page_header(),
                         web::html("div", "workspace", {sidebar(state, base_url), main_area()}),
                         page::across_events_section(plot_config()),
                         page_footer(state, base_url),
                         page::sa_dialog(),
                         page::shakemap_dialog(),
                         page::envelopes_dialog(state.envelope_maps),
                     });
}

}  // namespace app
