#include "app/page/page_sections.h"
#include "app/site_response/site_response_card.h"

namespace app::page {

web::Element site_response_card(const web::Json& plot_config) {
    // The summary stays empty until a station is chosen; the chart carries the grey hint meanwhile.
    return web::html("section", "site-response-card",
                     {web::html("div", "site-response-head", {web::text_element("h2", SITE_RESPONSE_TITLE)}),
                      web::text_element("p", "", "site-response-summary").with_id("site-response-summary"),
                      web::graph("site-response-plot", blank_site_response_figure(), plot_config)})
        .with_id("site-response-card");
}

}  // namespace app::page
