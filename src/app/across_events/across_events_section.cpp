/*
 * Builds the section's static markup, with placeholder figures and no terms yet. The element ids
 * set here are the handles by which the section, its summary and its charts can be found later, so
 * a renamed id must be changed wherever it is used.
 */
#include "app/across_events/across_events_card.h"
#include "app/figures/figure_style.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/page/page_sections.h"

namespace app::page {

// Title, the controls Measure and Site class, the summary, and the four charts (hidden until there are
// terms).
web::Element across_events_section(const web::Json& plot_config) {
    web::Element controls = web::html(
        "div", "across-events-controls",
        {chart_control("across-events-measure", "Measure", gmm_measure_options(), GMM_DEFAULT_MEASURE_VALUE),
         chart_control("across-events-site", "Site class", gmm_site_options(), GMM_DEFAULT_SITE_VALUE)});
    // The placeholders carry the same titles as the finished figures, so a chart keeps its title
    // when its data arrive.
    web::Element charts = web::html(
        "div", "across-events-charts hidden",
        {web::graph("across-events-time-plot",
                    blank_figure("Event terms δB by origin time", "", "δB (log10)"), plot_config),
         web::graph("across-events-magnitude-plot",
                    blank_figure("Event terms δB by magnitude", "Magnitude", "δB (log10)"), plot_config),
         web::graph("across-events-station-plot", blank_figure("Station terms δS2S", "", "δS2S (log10)"),
                    plot_config),
         web::graph("across-events-distance-plot",
                    blank_figure("Within-event residuals by distance", "Hypocentral distance (km)", "log10"),
                    plot_config)});
    charts.id = "across-events-charts";
    web::Element summary = web::text_element("p", ACROSS_EVENTS_CLOSED_HINT, "across-events-summary");
    summary.id = "across-events-summary";
    // A "details" element shows only its "summary" child until it is opened, so the browser does
    // the collapsing. The store starts at false to agree with that closed state.
    web::Element section = web::html(
        "details", "across-events",
        {web::text_element("summary", ACROSS_EVENTS_TITLE, "across-events-title"), std::move(controls),
         std::move(summary), std::move(charts), web::store("across-events-open", false)});
    section.id = "across-events";
    return section;
}

}  // namespace app::page
