/*
 * Builds the whole page as an in-memory tree of elements with app::build_page and checks its
 * structure, texts and starting values without a browser. A test reaches an element by id or by
 * its position among the children, so moving a block in the page shifts the indices used here. The
 * expected values rest on the fixed input from startup_state: three events, one of them without a
 * magnitude, and envelope maps for the horizontal direction only. Two further groups look at the
 * reference papers on disk and at the bindings that open and close the dialogs.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/controls/chart_controls.h"
#include "app/figures/engineering_figures.h"
#include "app/figures/figure_style.h"
#include "app/gmm_card/gmm_figure.h"
#include "app/page/page_layout.h"
#include "app/page/reference_papers.h"
#include "app/site_response/site_response_card.h"
#include "common/build_info.h"
#include "data_service/database_urls.h"
#include "support/build_paths.h"
#include "web/dashboard.h"

namespace {

using web::Element;
using web::Json;

// Depth-first search that returns the first match, or null when the id is absent. The pointer
// leads into the given tree, so that tree must outlive it.
const Element* find_by_id(const Element& root, const std::string& id) {
    if (root.id == id) return &root;
    for (const Element& child : root.children) {
        if (const Element* found = find_by_id(child, id)) return found;
    }
    return nullptr;
}

// A missing id throws with its name, which ends the test with a clear message instead of following
// a null pointer. The reference points into the tree passed in, so callers keep the page in a
// variable or finish with the result within the same expression.
const Element& element(const Element& root, const std::string& id) {
    const Element* found = find_by_id(root, id);
    if (!found) throw std::runtime_error("no element with id '" + id + "'");
    return *found;
}

// Every element of the subtree, depth first in document order.
void visit(const Element& root, const std::function<void(const Element&)>& action) {
    // The parent comes before its children. The expected chart list further down depends on this
    // order.
    action(root);
    for (const Element& child : root.children) visit(child, action);
}

// The marker text keeps a missing attribute apart from one that is present but empty: a save link,
// for instance, has an empty "download" and no "href" at all.
std::string attribute(const Element& e, const std::string& name) {
    for (const auto& [key, value] : e.attributes) {
        if (key == name) return value;
    }
    return "<absent>";
}

// The text a reader sees: the element's text and its children's, in order.
std::string all_text(const Element& e) {
    std::string text = e.text;
    for (const Element& child : e.children) text += all_text(child);
    return text;
}

// Describes each direct child as tag.class#id and keeps both separators when a part is empty. A
// div with only an id reads "div.#active-event", and a footer with neither reads "footer.#". One
// comparison of the list thus checks count, order, tags, classes and ids together.
std::vector<std::string> child_tags(const Element& e) {
    std::vector<std::string> tags;
    for (const Element& child : e.children)
        tags.push_back(child.tag + "." + child.class_name + "#" + child.id);
    return tags;
}

app::StartupState startup_state() {
    app::StartupState state;
    // Deliberately not in text order: the page keeps the order it is given.
    state.initial_events = {"2025-03-01_10-00-00_UTC", "2026-01-02_03-04-05_UTC", "2024-05-20_18-10-00_UTC"};
    // The event of 2026 has no entry, which covers the label without a magnitude. The long value
    // 2.1234567 covers rounding to six significant digits.
    state.event_magnitudes = {{"2024-05-20_18-10-00_UTC", 4.0}, {"2025-03-01_10-00-00_UTC", 2.1234567}};
    // The vertical list stays empty, so the envelope dialog shows one filled and one empty
    // selector.
    state.envelope_maps.horizontal = {{"PGA", "http://127.0.0.1/h/Envelope_PGA_h.png"},
                                      {"Sa(0.3 s)", "http://127.0.0.1/h/Envelope_Sa03_h.png"}};
    state.initial_status = "Offline mode: 3 cached events";
    return state;
}

TEST(PageLayout, RootHoldsTheTenChildrenInOrder) {
    const Element page = app::build_page(startup_state());
    EXPECT_EQ(page.class_name, "app-shell");
    EXPECT_EQ(child_tags(page), (std::vector<std::string>{
                                    "div.#active-event",
                                    "div.loading-progress hidden#loading-progress",
                                    "div.update-notice hidden#",
                                    "header.app-header#",
                                    "div.workspace#",
                                    "details.across-events#across-events",
                                    "footer.#",
                                    "div.sa-modal hidden#sa-modal",
                                    "div.shakemap-modal hidden#shakemap-modal",
                                    "div.envelopes-modal hidden#envelopes-modal",
                                }));
    EXPECT_EQ(page.children[0].component, web::Component::Store);
    // The store holds null, meaning that no event is active when the page opens.
    EXPECT_TRUE(page.children[0].props["data"].is_null());

    // Ids must be unique across the whole page: find_by_id stops at the first match, so a second
    // element with the same id would never be looked at. The insert reports false for a repeated
    // id.
    std::set<std::string> ids;
    visit(page, [&ids](const Element& e) {
        if (!e.id.empty()) {
            EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
        }
    });
}

TEST(PageLayout, LoadingOverlayStartsHiddenAtZero) {
    const Element page = app::build_page(startup_state());
    const Element& overlay = element(page, "loading-progress");
    ASSERT_EQ(overlay.children.size(), 1u);
    const Element& card = overlay.children[0];
    EXPECT_EQ(card.class_name, "loading-progress-card");
    EXPECT_EQ(child_tags(card),
              (std::vector<std::string>{"div.#loading-progress-stage", "div.loading-progress-track#",
                                        "div.#loading-progress-percent"}));
    EXPECT_EQ(element(page, "loading-progress-stage").text, "Preparing event");
    EXPECT_EQ(element(page, "loading-progress-percent").text, "0%");
    const Element& bar = element(page, "loading-progress-bar");
    EXPECT_EQ(all_text(bar), "");
    EXPECT_TRUE(bar.children.empty());
}

// The notice is part of the page in both cases and only its "hidden" class changes. The header and
// the blocks after it therefore keep their positions among the root's children.
TEST(PageLayout, UpdateNoticeShowsOnlyWhenAnUpdateExists) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        app::StartupState state = startup_state();
        state.update_available = update;
        // This is a copy, not a reference, because the page is a temporary that is gone after this
        // statement.
        const Element notice = app::build_page(state).children[2];
        EXPECT_EQ(notice.class_name, update ? "update-notice" : "update-notice hidden");
        ASSERT_EQ(notice.children.size(), 2u);
        EXPECT_EQ(notice.children[0].tag, "b");
        EXPECT_EQ(notice.children[0].text, "A newer version of the software is available. ");
        EXPECT_EQ(notice.children[1].text, "Open the download page");
        EXPECT_EQ(attribute(notice.children[1], "href"), data_service::base_url() + "4_Viewer/");
        EXPECT_EQ(attribute(notice.children[1], "target"), "_blank");
    }
}

TEST(PageLayout, HeaderShowsTitleVersionLabelAndLogos) {
    // Copied for the same reason as any element taken from an unnamed page: a reference would
    // dangle on the next line.
    const Element header = app::build_page(startup_state()).children[3];
    ASSERT_EQ(header.children.size(), 2u);
    const Element& titles = header.children[0];
    EXPECT_EQ(titles.class_name, "");
    ASSERT_EQ(titles.children.size(), 2u);
    const Element& title_row = titles.children[0];
    EXPECT_EQ(title_row.class_name, "title-row");
    ASSERT_EQ(title_row.children.size(), 2u);
    EXPECT_EQ(title_row.children[0].tag, "h1");
    EXPECT_EQ(title_row.children[0].text, "Seismic activity in the Orvala Sendrin volcanic area since 2022");
    EXPECT_EQ(title_row.children[1].class_name, "version-label");
    // The label is written out in full, so it has to change here and in the version label test
    // whenever the build date or version constants change.
    EXPECT_EQ(title_row.children[1].text, "Built on 09/10/2026 · V1.01 (Beta)");
    EXPECT_EQ(titles.children[1].tag, "p");
    EXPECT_EQ(titles.children[1].text, "Interactive accelerometric records, spectra and estimated shaking");

    const Element& logos = header.children[1];
    EXPECT_EQ(logos.tag, "img");
    EXPECT_EQ(logos.class_name, "logos");
    EXPECT_EQ(attribute(logos, "src"), "/assets/Loghi.jpg");
    EXPECT_EQ(attribute(logos, "alt"), "Institutional logos");
}

TEST(PageLayout, VersionLabelShowsDayFirstDateAndVersion) {
    struct Case {
        viewer::LocalDateTime build;
        std::string version;
        std::string label;
    };
    // The first case uses the constants built into the program. The others show that day and month
    // are padded to two digits, that the hour and minute leave no trace, and that the version text
    // is passed on unchanged, spaces included.
    const std::vector<Case> cases = {
        {viewer::LOCAL_BUILD_DATETIME, std::string(viewer::LOCAL_VERSION),
         "Built on 09/10/2026 · V1.01 (Beta)"},
        {{2027, 1, 5, 23, 59}, "2.3", "Built on 05/01/2027 · V2.3 (Beta)"},
        {{2026, 12, 31, 0, 0}, "1.10 rc", "Built on 31/12/2026 · V1.10 rc (Beta)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(app::version_label(c.build, c.version), c.label);
    }
}

TEST(PageLayout, EventOptionLabelsCarryTheMagnitudeInGeneralFormat) {
    struct Case {
        double magnitude;
        std::string suffix;
    };
    // General format keeps six significant digits and drops trailing zeros, so 4.40 becomes 4.4.
    // Very small and very large values switch to an exponent: 1234567 becomes 1.23457e+06.
    const std::vector<Case> cases = {
        {4.0, " -M4"},     {4.25, " -M4.25"}, {4.40, " -M4.4"},      {2.1234567, " -M2.12346"},
        {-0.5, " -M-0.5"}, {0.0, " -M0"},     {0.00001, " -M1e-05"}, {1234567.0, " -M1.23457e+06"},
    };
    const std::string event = "2024-05-20_18-10-00_UTC";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        // The second event in the map has a different magnitude, so the label is right only if the
        // lookup goes by event name. Taking the first entry would give 9.9.
        const app::EventOption option =
            app::event_option(event, {{"2023-01-01_00-00-00_UTC", 9.9}, {event, c.magnitude}});
        EXPECT_EQ(option.label, event + c.suffix);
        EXPECT_EQ(option.value, event);
    }
    // Without an entry the label is the bare event name. It must not become " -M0", which is the
    // label of an event whose magnitude really is zero.
    const app::EventOption missing = app::event_option(event, {{"2023-01-01_00-00-00_UTC", 3.0}});
    EXPECT_EQ(missing.label, event);
    EXPECT_EQ(missing.value, event);
}

TEST(PageLayout, EventListKeepsStartupOrderAndSettings) {
    const Element page = app::build_page(startup_state());
    const Element& dropdown = element(page, "event-dropdown");
    EXPECT_EQ(dropdown.component, web::Component::Dropdown);
    // The label is for display and may carry a magnitude, while the value is the plain event name.
    // The order is that of the startup list, neither by date nor by name.
    EXPECT_EQ(dropdown.props["options"], Json::parse(R"([
        {"label": "2025-03-01_10-00-00_UTC -M2.12346", "value": "2025-03-01_10-00-00_UTC"},
        {"label": "2026-01-02_03-04-05_UTC", "value": "2026-01-02_03-04-05_UTC"},
        {"label": "2024-05-20_18-10-00_UTC -M4", "value": "2024-05-20_18-10-00_UTC"}])"));
    EXPECT_TRUE(dropdown.props["value"].is_null());
    EXPECT_EQ(dropdown.props["placeholder"], "Select an event…");
    EXPECT_EQ(dropdown.props["clearable"], false);
    EXPECT_EQ(dropdown.props["searchable"], true);
    EXPECT_EQ(dropdown.props["optionHeight"], 46);

    app::StartupState empty = startup_state();
    empty.initial_events.clear();
    // With no events the options are an empty array, not null. The unnamed page lives until the
    // end of this expression, so reading from it here is valid.
    EXPECT_EQ(element(app::build_page(empty), "event-dropdown").props["options"], Json::array());
}

TEST(PageLayout, SidebarSectionsInOrder) {
    const Element page = app::build_page(startup_state());
    // The workspace is the root's fifth child, and the sidebar comes first inside it, before the
    // main area.
    const Element& sidebar = page.children[4].children[0];
    EXPECT_EQ(sidebar.tag, "aside");
    EXPECT_EQ(sidebar.class_name, "sidebar");
    ASSERT_EQ(sidebar.children.size(), 4u);

    const Element& event = sidebar.children[0];
    EXPECT_EQ(event.class_name, "section");
    EXPECT_EQ(child_tags(event),
              (std::vector<std::string>{"label.section-title#", "div.#event-dropdown", "div.event-links#"}));
    EXPECT_EQ(event.children[0].text, "EVENT");
    const Element& links = event.children[2];
    ASSERT_EQ(links.children.size(), 2u);
    EXPECT_EQ(links.children[0].text, "Database");
    EXPECT_EQ(links.children[0].class_name, "source-link");
    EXPECT_EQ(attribute(links.children[0], "href"), data_service::base_url());
    EXPECT_EQ(attribute(links.children[0], "target"), "_blank");
    EXPECT_EQ(links.children[1].id, "download-event-link");
    EXPECT_EQ(links.children[1].text, "Download event");
    EXPECT_EQ(links.children[1].class_name, "source-link download-event-link");
    // Before an event is chosen there is nothing to download, so the link has no target at all
    // rather than an empty one.
    EXPECT_EQ(attribute(links.children[1], "href"), "<absent>");

    const Element& catalogue = sidebar.children[1];
    EXPECT_EQ(child_tags(catalogue), (std::vector<std::string>{"h2.#", "pre.#catalogue-info",
                                                               "button.envelopes-link#open-envelopes"}));
    EXPECT_EQ(catalogue.children[0].text, "CATALOGUE SUMMARY");
    EXPECT_EQ(catalogue.children[1].text, "Select an event to begin.");
    EXPECT_EQ(catalogue.children[2].text, "ShakeMap Envelopes");
    // The click count starts at zero.
    EXPECT_EQ(catalogue.children[2].props["n_clicks"], 0);

    const Element& event_data = sidebar.children[2];
    EXPECT_EQ(child_tags(event_data), (std::vector<std::string>{"h2.#", "pre.#event-info"}));
    EXPECT_EQ(event_data.children[0].text, "EVENT DATA");
    EXPECT_EQ(event_data.children[1].text, "—");

    const Element& station = sidebar.children[3];
    EXPECT_EQ(station.class_name, "section station-section");
    EXPECT_EQ(child_tags(station),
              (std::vector<std::string>{"h2.#", "div.#station-dropdown", "pre.#station-info",
                                        "div.processing-control#processing-control",
                                        "div.ground-motion#ground-motion"}));
    EXPECT_EQ(station.children[0].text, "STATION");
    EXPECT_EQ(station.children[1].props["placeholder"], "Station…");
    EXPECT_EQ(station.children[1].props["clearable"], false);
    // The stations depend on the chosen event, so the list starts as an empty array.
    EXPECT_EQ(station.children[1].props["options"], Json::array());
    EXPECT_EQ(station.children[2].text, "—");
}

TEST(PageLayout, SixChartsWithBlankFiguresAndIdenticalSettings) {
    const Element page = app::build_page(startup_state());
    std::vector<std::string> charts;
    // Collects the graphs wherever they sit in the tree and checks that they share one toolbar and
    // export configuration. The chart's id is added to a failure message because the comparison
    // runs inside the walk.
    visit(page, [&charts](const Element& e) {
        if (e.component != web::Component::Graph) return;
        charts.push_back(e.id);
        EXPECT_EQ(e.props["config"], Json::parse(R"({"displayModeBar": true, "displaylogo": false,
            "responsive": true, "scrollZoom": true, "toImageButtonOptions": {"format": "png", "scale": 3}})"))
            << e.id;
    });
    // The list is in document order. It includes the charts of the hidden sequence view and of the
    // closed section across events, which are in the page from the start and not added when their
    // view opens. A new chart anywhere needs an entry here.
    EXPECT_EQ(charts,
              (std::vector<std::string>{"map-plot", "gmm-plot", "record-ew", "record-ns", "record-ud",
                                        "spectra-plot", "husid-plot", "fourier-plot", "site-response-plot",
                                        "sequence-map", "sequence-magnitude", "sequence-depth",
                                        "across-events-time-plot", "across-events-magnitude-plot",
                                        "across-events-station-plot", "across-events-distance-plot"}));

    EXPECT_EQ(element(page, "map-plot").props["figure"], app::blank_map_figure());
    // The three record charts differ only in the direction named in their title, so one loop pairs
    // each id with its direction.
    for (const auto& [id, component] :
         {std::pair{"record-ew", "EW"}, {"record-ns", "NS"}, {"record-ud", "UD"}}) {
        EXPECT_EQ(element(page, id).props["figure"],
                  app::blank_figure("Acceleration time history - dir " + std::string(component), "t (s)",
                                    "Acc (g)"));
    }
    EXPECT_EQ(element(page, "spectra-plot").props["figure"],
              app::blank_figure("Elastic acceleration spectra", "T (s)", "Sa (g)"));
    EXPECT_EQ(element(page, "husid-plot").props["figure"],
              app::blank_figure("Husid plot and Significant Duration", "t (s)", "Husid plot"));
    EXPECT_EQ(element(page, "site-response-plot").props["figure"], app::blank_site_response_figure());
    EXPECT_EQ(all_text(element(page, "site-response-summary")), "");
}

// The card holds its controls, summary, note, chart, residual store and table from the beginning,
// in this order, with nothing yet computed.
TEST(PageLayout, GroundMotionModelCardStartsEmptyAtPgaAndSiteA) {
    const Element page = app::build_page(startup_state());
    const Element& card = element(page, "gmm-card");
    EXPECT_EQ(child_tags(card),
              (std::vector<std::string>{"div.gmm-head#", "p.gmm-summary#gmm-summary", "p.gmm-note#gmm-note",
                                        "div.#gmm-plot", "div.#gmm-residuals",
                                        "div.gmm-residual-table#gmm-residual-table"}));
    EXPECT_EQ(card.children[0].children[0].text, "Ground-motion model");
    // The starting choices are the values the card's parsers also fall back to, so an untouched
    // control and an unreadable value mean the same: PGA and site class A.
    EXPECT_EQ(element(page, "gmm-measure").props["value"], "pga");
    EXPECT_EQ(element(page, "gmm-site-class").props["value"], "A");
    EXPECT_EQ(element(page, "gmm-plot").props["figure"], app::blank_gmm_figure());
    EXPECT_EQ(all_text(element(page, "gmm-summary")), "");
    EXPECT_EQ(all_text(element(page, "gmm-note")), "");
    // Null marks that no comparison has been made yet; the empty summary and note above agree with
    // it.
    EXPECT_TRUE(element(page, "gmm-residuals").props["data"].is_null());
}

TEST(PageLayout, MainAreaNestingAndShakeCard) {
    const Element page = app::build_page(startup_state());
    // The main area is the second child of the workspace, after the sidebar.
    const Element& main = page.children[4].children[1];
    EXPECT_EQ(main.tag, "main");
    EXPECT_EQ(main.class_name, "dashboard");
    // The event's cards, then the sequence view behind its tab; the tabs above both.
    const Element& content = main.children.at(0);
    EXPECT_EQ(content.class_name, "dashboard-content");
    EXPECT_EQ(child_tags(content), (std::vector<std::string>{"div.view-tabs#", "div.plot-layout#",
                                                             "section.sequence-view hidden#sequence-view"}));
    // The "chosen" class on the event tab has to agree with the "hidden" class on the sequence
    // view above. Together they make the event view the one shown first.
    EXPECT_EQ(child_tags(content.children[0]),
              (std::vector<std::string>{"button.view-tab chosen#view-tab-event",
                                        "button.view-tab#view-tab-sequence"}));
    EXPECT_EQ(content.children[0].children[0].text, "Event");
    EXPECT_EQ(content.children[0].children[1].text, "Sequence");
    const Element& plot_layout = content.children.at(1);
    EXPECT_EQ(plot_layout.class_name, "plot-layout");
    EXPECT_EQ(child_tags(plot_layout),
              (std::vector<std::string>{"div.top-grid#", "div.bottom-grid#",
                                        "section.site-response-card#site-response-card"}));
    EXPECT_EQ(
        child_tags(plot_layout.children[0]),
        (std::vector<std::string>{"div.#map-plot", "section.shake-card#", "section.gmm-card#gmm-card"}));
    // The order of these columns is the order of the cards in the lower grid. The Husid chart
    // stands there directly, without a column of its own, because it has no controls attached.
    EXPECT_EQ(child_tags(plot_layout.children[1]),
              (std::vector<std::string>{"div.records-column#", "div.spectrum-column#", "div.#husid-plot",
                                        "div.fourier-column#fourier-column"}));
    EXPECT_EQ(child_tags(plot_layout.children[1].children[0]),
              (std::vector<std::string>{"div.#record-ew", "div.#record-ns", "div.#record-ud",
                                        "div.chart-control#record-quantity-control"}));
    EXPECT_EQ(child_tags(plot_layout.children[1].children[1]),
              (std::vector<std::string>{
                  "div.#spectra-plot", "div.#spectra-export-info", "button.sa-button#open-interpolator",
                  "div.chart-control#spectra-damping-control", "div.chart-control#spectra-measure-control"}));
    EXPECT_EQ(child_tags(plot_layout.children[1].children[3]),
              (std::vector<std::string>{"div.#fourier-plot", "div.chart-control#fourier-smoothing-control"}));
    EXPECT_EQ(element(page, "open-interpolator").text, "Sa at T…");
    EXPECT_EQ(all_text(element(page, "spectra-export-info")), "");

    // The shaking card is the middle child of the upper grid, between the map and the
    // ground-motion-model card.
    const Element& card = plot_layout.children[0].children[1];
    EXPECT_EQ(child_tags(card), (std::vector<std::string>{"div.shake-head#", "div.shake-body#"}));
    EXPECT_EQ(child_tags(card.children[0]),
              (std::vector<std::string>{"h2.#", "div.#shake-dropdown",
                                        "button.enlarge-shakemap#open-shakemap-modal",
                                        "button.save-shakemap#save-shakemap"}));
    EXPECT_EQ(card.children[0].children[0].text, "Estimated Shaking");
    const Element& shake_dropdown = element(page, "shake-dropdown");
    EXPECT_EQ(shake_dropdown.props["placeholder"], "Map…");
    EXPECT_EQ(shake_dropdown.props["clearable"], false);
    const Element& enlarge = element(page, "open-shakemap-modal");
    EXPECT_EQ(enlarge.text, "Enlarge figure");
    EXPECT_EQ(attribute(enlarge, "title"), "Open a larger view");
    EXPECT_EQ(enlarge.props["n_clicks"], 0);
    const Element& save = element(page, "save-shakemap");
    EXPECT_EQ(save.text, "Save PNG");
    EXPECT_EQ(attribute(save, "title"), "Save shakemap with institutional logos");
    EXPECT_EQ(child_tags(card.children[1]), (std::vector<std::string>{"img.#shake-image"}));
    // No map is chosen yet, so the image has no source attribute; an empty one would be a
    // different state.
    EXPECT_EQ(attribute(element(page, "shake-image"), "src"), "<absent>");
}

// The engineering controls start at the values that draw the classic charts: acceleration, the
// spectrum file's 5 %, no smoothing; the parameter table has one row per parameter and a cell per
// component, empty until a station is chosen.
TEST(PageLayout, EngineeringControlsStartAtTheClassicViewAndTheTableIsEmpty) {
    const Element page = app::build_page(startup_state());
    // Each entry gives a control's id, its starting value and the function that supplies its
    // options. Comparing with the function's result keeps this test independent of the labels,
    // which may change without touching it.
    for (const auto& [id, value, options] :
         {std::tuple{"record-quantity", "acceleration", app::quantity_options()},
          {"spectra-damping", "file", app::damping_options()},
          {"fourier-smoothing", "none", app::smoothing_options()},
          {"spectra-measure", "as-recorded", app::measure_options()},
          {"processing-mode", "published", app::processing_options()}}) {
        SCOPED_TRACE(id);
        const Element& control = element(page, id);
        EXPECT_EQ(control.component, web::Component::Dropdown);
        EXPECT_EQ(control.props["value"], value);
        EXPECT_EQ(control.props["options"], options);
        // The starting value is also the first option, so reordering an option list would break
        // this even with the same entries.
        EXPECT_EQ(control.props["options"][0]["value"], value);
        EXPECT_EQ(control.props["clearable"], false);
    }
    EXPECT_EQ(app::damping_options().size(), 5u);
    EXPECT_EQ(element(page, "fourier-plot").props["figure"], app::blank_fourier_figure());

    const Element& table = element(page, "ground-motion-table");
    EXPECT_EQ(table.tag, "table");
    // The first child of the table is its head, the second its body.
    const Element& body = table.children.at(1);
    ASSERT_EQ(body.children.size(), app::parameter_rows().size());
    std::vector<std::string> labels;
    for (const Element& row : body.children) {
        labels.push_back(row.children.at(0).text);
        // A row has a label, three components and two rotated measures. The assertion stops the
        // test before the cells are read by index.
        ASSERT_EQ(row.children.size(), 6u);
        // Cells 1 to 3 are EW, NS and UD. They show a dash in every row until there is a value.
        for (std::size_t c = 1; c < 4; ++c) EXPECT_EQ(row.children[c].text, "—");
    }
    // RotD50 and RotD100 after the components, for the three peaks only.
    EXPECT_EQ(all_text(table.children.at(0)), "ParameterEWNSUDRotD50RotD100");
    // Cell ids are built from the parameter and the column: row 2 is PGD and column 5 is RotD100,
    // which gives "gm-pgd-rotd100".
    EXPECT_EQ(body.children[2].children[5].id, "gm-pgd-rotd100");
    EXPECT_EQ(body.children[2].children[5].text, "—");
    // Arias intensity, in row 3, is the first parameter without rotated measures. Its cell has no
    // id and no dash, since a dash stands for a value that is still to come.
    EXPECT_EQ(body.children[3].children[4].id, "");
    EXPECT_EQ(body.children[3].children[4].text, "");
    // Band-pass inputs hidden until chosen, at their defaults; no message; nothing processed.
    EXPECT_EQ(element(page, "bandpass-inputs").class_name, "bandpass-inputs hidden");
    // The inputs hold numbers, not texts, and carry their defaults even while hidden, so choosing
    // the band-pass shows filled fields.
    EXPECT_EQ(element(page, "bandpass-low").props["value"], 0.1);
    EXPECT_EQ(element(page, "bandpass-high").props["value"], 25.0);
    EXPECT_EQ(element(page, "bandpass-order").props["value"], 4);
    EXPECT_EQ(element(page, "processing-message").text, "");
    EXPECT_EQ(element(page, "processing").props["data"], Json(nullptr));
    // The labels are fixed together with their order, because the id checks below address the rows
    // by index.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"PGA (g)", "PGV (cm/s)", "PGD (cm)", "Arias intensity (m/s)",
                                        "CAV (m/s)", "D5–75 (s)", "D5–95 (s)", "Bracketed > 0.05 g (s)",
                                        "Mean period Tm (s)", "Time of PGA (s)"}));
    // The first and the last cell of the component block are checked: row 0 with EW, and row 9
    // with UD.
    EXPECT_EQ(body.children[0].children[1].id, "gm-pga-ew");
    EXPECT_EQ(body.children[9].children[3].id, "gm-peak-time-ud");
    EXPECT_NE(all_text(element(page, "ground-motion-note")).find("g = 9.80665"), std::string::npos);
    EXPECT_EQ(child_tags(element(page, "ground-motion")),
              (std::vector<std::string>{"table.ground-motion-table#ground-motion-table",
                                        "p.ground-motion-note#ground-motion-note",
                                        "button.export-parameters#export-parameters"}));
}

TEST(PageLayout, FooterHoldsStatusGuideReferencesAndCredits) {
    const Element page = app::build_page(startup_state());
    // The footer is the root's seventh child, after the section across events and before the three
    // dialogs.
    const Element& footer = page.children[6];
    ASSERT_EQ(footer.children.size(), 4u);
    EXPECT_EQ(footer.children[0].id, "status-bar");
    // The status bar shows the startup status text unchanged.
    EXPECT_EQ(footer.children[0].text, "Offline mode: 3 cached events");

    const Element& tutorial = footer.children[1];
    EXPECT_EQ(tutorial.tag, "details");
    EXPECT_EQ(tutorial.class_name, "tutorial-details");
    EXPECT_EQ(child_tags(tutorial),
              (std::vector<std::string>{"summary.tutorial-button#", "div.tutorial-dialog#"}));
    EXPECT_EQ(tutorial.children[0].text, "Tutorial");
    const Element& guide = tutorial.children[1];
    EXPECT_EQ(guide.children.front().text, "Orvala Sendrin Seismic Viewer — User guide");
    std::vector<std::string> sections;
    // The guide is a flat list of parts, so its sections are found by their h3 headings rather
    // than by nesting.
    for (const Element& part : guide.children) {
        if (part.tag == "h3") sections.push_back(part.text);
    }
    EXPECT_EQ(sections,
              (std::vector<std::string>{"Header and data source", "Load and download an event",
                                        "Catalogue Summary and ShakeMap Envelopes", "Event Data and Station",
                                        "Epicentre, stations and estimated shaking",
                                        "Records, spectra and Husid plot", "Site response",
                                        "Ground-motion model", "Across events", "Plot controls and exports",
                                        "References and footer", "Online mode", "Offline mode"}));
    // The guide names the release it describes, not the build's version.
    EXPECT_EQ(all_text(guide.children[2].children[0]),
              "The header reports the application build date, version V1.01 (Beta) and institutional logos.");
    // From here some parts of the guide are addressed by position. A heading or paragraph inserted
    // earlier in the guide moves these indices, even if the section list above is updated.
    EXPECT_EQ(guide.children[4].tag, "ol");
    const Element& database_item = guide.children[2].children[1];
    EXPECT_EQ(database_item.children.at(0).tag, "b");
    EXPECT_EQ(database_item.children[0].text, "Database: ");
    // all_text joins the bold start of the item and the text after it, so the sentence is compared
    // as a reader sees it.
    EXPECT_EQ(all_text(guide.children[20].children[3]),
              "+ and −: zoom in or out around the centre of the figure.");
    EXPECT_EQ(guide.children.back().text, "Click Tutorial again to close this guide.");

    const Element& references = footer.children[2];
    EXPECT_EQ(references.class_name, "tutorial-details references-details");
    EXPECT_EQ(references.children[0].text, "References");
    EXPECT_EQ(references.children[0].class_name, "tutorial-button");
    const Element& body = references.children[1];
    EXPECT_EQ(body.class_name, "tutorial-dialog references-dialog");
    EXPECT_EQ(child_tags(body), (std::vector<std::string>{"h2.#", "p.#", "ol.references-list#", "p.#"}));
    EXPECT_EQ(body.children[1].text, "Select a reference to open the corresponding paper.");
    EXPECT_EQ(body.children[3].text, "Click References again to close this window.");
    const auto papers = app::reference_papers();
    // Both counts are asserted before the loop uses one index for the list items and the papers.
    ASSERT_EQ(body.children[2].children.size(), 2u);
    ASSERT_EQ(papers.size(), 2u);
    for (std::size_t i = 0; i < papers.size(); ++i) {
        // The links must follow the order of the papers table. The address is built from the
        // paper's id, so an id can only change together with the route that serves it.
        const Element& link = body.children[2].children[i].children.at(0);
        EXPECT_EQ(link.text, papers[i].citation);
        EXPECT_EQ(attribute(link, "href"), "/reference-paper/" + std::string(papers[i].id));
        EXPECT_EQ(attribute(link, "target"), "_blank");
    }

    const Element& credits = footer.children[3];
    const std::string text = all_text(credits);
    EXPECT_TRUE(text.starts_with("GUI developed by ")) << text;
    EXPECT_NE(text.find(" · Contact: viewer@velmora.example · Data available at " + data_service::base_url()),
              std::string::npos)
        << text;
    // Plain text and links alternate: the links are children 1 and 3, with text before each of
    // them.
    ASSERT_EQ(credits.children.size(), 4u);
    EXPECT_EQ(attribute(credits.children[1], "href"), "mailto:viewer@velmora.example");
    EXPECT_EQ(attribute(credits.children[3], "href"), data_service::base_url());
    EXPECT_EQ(attribute(credits.children[3], "target"), "_blank");
    EXPECT_EQ(attribute(credits.children[3], "title"), "Open the Orvala Sendrin earthquake records database");
}

// Goes through the table itself, so a paper added to it is checked without a change here: unique
// id, existing file, and lookup by id.
TEST(ReferencePapers, TableMatchesTheShippedPdfs) {
    std::set<std::string> ids;
    for (const app::ReferencePaper& paper : app::reference_papers()) {
        SCOPED_TRACE(paper.id);
        EXPECT_TRUE(ids.insert(std::string(paper.id)).second);
        // The id becomes part of a page address, where lower-case letters and digits need no
        // escaping. The cast matters because passing a negative char to the character tests is
        // undefined.
        for (const char c : paper.id)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(c));
        const auto path = test_support::source_dir() / app::REFERENCES_FOLDER / paper.file_name;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        // Five zero bytes are the starting content. A file shorter than that leaves some of them
        // in place and fails the comparison with the PDF signature.
        std::string head(5, '\0');
        file.read(head.data(), 5);
        EXPECT_EQ(head, "%PDF-");
        // The lookup result is asserted before it is dereferenced on the next line.
        ASSERT_TRUE(app::find_reference_paper(paper.id));
        EXPECT_EQ(app::find_reference_paper(paper.id)->file_name, paper.file_name);
    }
    // The lookup needs the exact id: an empty text, another case, a mere beginning and a text with
    // a path in front all find nothing.
    for (const std::string unknown : {"", "VENTI2024", "venti", "../venti2024"}) {
        EXPECT_FALSE(app::find_reference_paper(unknown)) << unknown;
    }
}

TEST(PageLayout, DialogsStartClosedWithTheirContent) {
    const Element page = app::build_page(startup_state());
    struct Case {
        std::string outer, inner, head, heading, close;
    };
    const std::vector<Case> cases = {
        {"sa-modal", "sa-dialog", "sa-dialog-head", "Spectral acceleration interpolation",
         "close-interpolator"},
        {"shakemap-modal", "shakemap-dialog", "shakemap-dialog-head", "Estimated Shaking",
         "close-shakemap-modal"},
        {"envelopes-modal", "envelopes-dialog", "envelopes-dialog-head", "ShakeMap Envelopes",
         "close-envelopes"},
    };
    // All three dialogs share one structure: an outer element with a single inner one, whose first
    // child is the head with a heading and a close button.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer);
        const Element& outer = element(page, c.outer);
        // The outer class is the dialog's id followed by " hidden". The toggle bindings tested
        // below replace the whole class text, so both sides must use the same name.
        EXPECT_EQ(outer.class_name, c.outer + " hidden");
        ASSERT_EQ(outer.children.size(), 1u);
        const Element& inner = outer.children[0];
        EXPECT_EQ(inner.class_name, c.inner);
        const Element& head = inner.children.at(0);
        EXPECT_EQ(head.class_name, c.head);
        EXPECT_EQ(child_tags(head), (std::vector<std::string>{"h2.#", "button.#" + c.close}));
        EXPECT_EQ(head.children[0].text, c.heading);
        EXPECT_EQ(head.children[1].text, "×");
        EXPECT_EQ(attribute(head.children[1], "title"), "Close");
        EXPECT_EQ(head.children[1].props["n_clicks"], 0);
    }

    const Element& sa = element(page, "sa-modal").children[0];
    EXPECT_EQ(child_tags(sa),
              (std::vector<std::string>{"div.sa-dialog-head#", "p.#", "input.#period-input",
                                        "button.#interpolate-button", "pre.#interpolation-result"}));
    EXPECT_EQ(sa.children[1].text, "Enter the period T to interpolate Sa for the active station.");
    const Element& period = element(page, "period-input");
    // The lower limit is zero, and the step "any" lets the field accept fractional periods such as
    // 0.35, which whole-number steps would reject.
    EXPECT_EQ(period.props["min"], 0);
    EXPECT_EQ(period.props["step"], "any");
    EXPECT_EQ(period.props["placeholder"], "Period T (s)");
    EXPECT_EQ(element(page, "interpolate-button").text, "Interpolate");
    EXPECT_EQ(element(page, "interpolation-result").text, "Enter T to obtain EW, NS and UD values.");

    const Element& large = element(page, "shake-image-large");
    EXPECT_EQ(large.tag, "img");
    EXPECT_EQ(attribute(large, "alt"), "Enlarged estimated shaking map");
    // Like the small image in the card, the enlarged one has no source until a map is shown.
    EXPECT_EQ(attribute(large, "src"), "<absent>");
}

TEST(PageLayout, EnvelopeListsFollowTheStartupLists) {
    const Element page = app::build_page(startup_state());
    // The grid is the second child of the inner dialog, after its head.
    const Element& grid = element(page, "envelopes-modal").children[0].children.at(1);
    EXPECT_EQ(grid.class_name, "envelopes-grid");
    ASSERT_EQ(grid.children.size(), 2u);
    struct Case {
        std::string heading, dropdown, placeholder, save, image, alt;
        Json options, value;
    };
    // Option values are positions in the startup list, not map names, so "Sa(0.3 s)" has the value
    // 1. A list with maps starts at position 0, while an empty list starts at null because there
    // is no position to select.
    const std::vector<Case> cases = {
        {"Horizontal envelopes", "horizontal-envelope-dropdown", "Select horizontal envelope…",
         "save-horizontal-envelope", "horizontal-envelope-image", "Horizontal ShakeMap envelope",
         Json::parse(R"json([{"label": "PGA", "value": 0}, {"label": "Sa(0.3 s)", "value": 1}])json"), 0},
        {"Vertical envelopes", "vertical-envelope-dropdown", "Select vertical envelope…",
         "save-vertical-envelope", "vertical-envelope-image", "Vertical ShakeMap envelope", Json::array(),
         nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.heading);
        const Element& section = grid.children[i];
        EXPECT_EQ(section.tag, "section");
        EXPECT_EQ(section.class_name, "");
        EXPECT_EQ(child_tags(section),
                  (std::vector<std::string>{"h3.#", "div.#" + c.dropdown, "a.save-envelope#" + c.save,
                                            "img.#" + c.image}));
        EXPECT_EQ(section.children[0].text, c.heading);
        EXPECT_EQ(section.children[1].props["options"], c.options);
        EXPECT_EQ(section.children[1].props["value"], c.value);
        EXPECT_EQ(section.children[1].props["placeholder"], c.placeholder);
        EXPECT_EQ(section.children[1].props["clearable"], false);
        EXPECT_EQ(section.children[2].text, "Save image");
        // The attribute is present with an empty value, which in HTML asks for a download under
        // the file's own name. The link has no address yet.
        EXPECT_EQ(attribute(section.children[2], "download"), "");
        EXPECT_EQ(attribute(section.children[2], "href"), "<absent>");
        EXPECT_EQ(attribute(section.children[3], "alt"), c.alt);
    }
}

// Fixture that gives each test a dashboard with only the dialog bindings registered, and calls
// them directly with made-up click data instead of browser requests.
class DialogBindings : public ::testing::Test {
  protected:
    DialogBindings()
        : dashboard_({"title", "loading"}, (test_support::source_dir() / "assets").string(),
                     (test_support::runtime_dir() / "web").string()) {
        // The bindings must be registered before toggle is used, because it calls them by name.
        app::register_dialog_bindings(dashboard_);
    }

    // The class the binding gives its dialog when `clicked` fired, after `opens` and `closes` clicks.
    std::string toggle(const std::string& binding, const std::string& clicked, int opens, int closes) const {
        web::CallContext context;
        // The order of the inputs is open clicks first, then close clicks.
        context.inputs = {opens, closes};
        context.triggered = web::Address{clicked, "n_clicks"};
        const std::vector<web::Update> answer = dashboard_.call(binding, context);
        // A wrong number of updates, or an answer that changes nothing, becomes a marker text. It
        // can never equal a dialog class, so the caller's comparison fails without reading a
        // missing value.
        if (answer.size() != 1 || answer[0].is_no_update()) return "<no single answer>";
        return answer[0].value().get<std::string>();
    }

    web::Dashboard dashboard_;
};

TEST_F(DialogBindings, OpenButtonOpensAndEverythingElseCloses) {
    struct Case {
        std::string binding, open, close, outer;
    };
    const std::vector<Case> cases = {
        {"toggle_interpolator", "open-interpolator", "close-interpolator", "sa-modal"},
        {"toggle_shakemap_modal", "open-shakemap-modal", "close-shakemap-modal", "shakemap-modal"},
        {"toggle_envelopes_modal", "open-envelopes", "close-envelopes", "envelopes-modal"},
    };
    // For each dialog, the open button must give the plain class and any other trigger the class
    // with " hidden".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        EXPECT_EQ(toggle(c.binding, c.open, 1, 0), c.outer);
        // Repeated clicks: the counts are never compared, only the button that fired.
        EXPECT_EQ(toggle(c.binding, c.open, 2, 0), c.outer);
        // Seven closing clicks against three opening ones still open the dialog, which a
        // comparison of the counts would get wrong.
        EXPECT_EQ(toggle(c.binding, c.open, 3, 7), c.outer);
        EXPECT_EQ(toggle(c.binding, c.close, 1, 1), c.outer + " hidden");
        EXPECT_EQ(toggle(c.binding, c.close, 1, 2), c.outer + " hidden");
        // The reverse also holds: nine opening clicks do not keep the dialog open once the close
        // button fires.
        EXPECT_EQ(toggle(c.binding, c.close, 9, 1), c.outer + " hidden");
        // Another dialog's button is not an input of this binding.
        for (const Case& other : cases) {
            // A dialog's own open button is left out here, since it is the one trigger that must
            // not close it.
            if (other.binding != c.binding) {
                EXPECT_EQ(toggle(c.binding, other.open, 1, 0), c.outer + " hidden");
            }
        }
    }
}

}  // namespace

// This test stands outside the unnamed namespace but can still use its helpers, because those
// names are visible in the rest of the file.
TEST(PageLayout, AcrossEventsStartsClosedAtPgaAndSiteAWithItsChartsHidden) {
    const Element page = app::build_page(startup_state());
    const Element& section = element(page, "across-events");
    EXPECT_EQ(section.tag, "details");
    // In HTML the mere presence of "open" on a details element expands it, whatever its value. The
    // check therefore looks at attribute names only.
    for (const auto& [name, value] : section.attributes) EXPECT_NE(name, "open");
    EXPECT_EQ(section.children.at(0).tag, "summary");
    EXPECT_EQ(section.children.at(0).text, "Across events");
    EXPECT_EQ(element(page, "across-events-measure").props["value"], "pga");
    EXPECT_EQ(element(page, "across-events-site").props["value"], "A");
    EXPECT_EQ(element(page, "across-events-charts").class_name, "across-events-charts hidden");
    // The stored flag has to agree with the closed section: false here, and no "open" attribute
    // above.
    EXPECT_EQ(element(page, "across-events-open").props["data"], false);
    EXPECT_EQ(element(page, "across-events-summary").text,
              "Open this section to compare every cached event.");
}
