#include "app/gmm_card/gmm_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/gmm_card/gmm_figure.h"
#include "app/page/page_sections.h"

namespace app::page {

web::Element gmm_card(const web::Json& plot_config) {
    web::Element head = web::html(
        "div", "gmm-head",
        {web::text_element("h2", GMM_CARD_TITLE),
         chart_control("gmm-measure", "Measure", gmm_measure_options(), GMM_DEFAULT_MEASURE_VALUE),
         chart_control("gmm-site-class", "Site class", gmm_site_options(), GMM_DEFAULT_SITE_VALUE)});
    // The summary, the note and the table stay empty until an event is active; the chart carries the
    // grey hint meanwhile. The page script draws the table from the store.
    return web::html("section", "gmm-card",
                     {std::move(head), web::text_element("p", "", "gmm-summary").with_id("gmm-summary"),
                      web::text_element("p", "", "gmm-note").with_id("gmm-note"),
                      web::graph("gmm-plot", blank_gmm_figure(), plot_config), web::store("gmm-residuals"),
                      web::html("div", "gmm-residual-table").with_id("gmm-residual-table")})
        .with_id("gmm-card");
}

}  // namespace app::page
