#include "app/figures/chart_choices.h"
#include "app/figures/engineering_figures.h"
#include "app/page/page_sections.h"
#include "data_service/event.h"

namespace app::page {
namespace {

constexpr const char* EMPTY_CELL = "\u2014";
constexpr const char* PARAMETER_NOTE =
    "Computed from the stored acceleration: trapezoid integration, velocity and displacement with their "
    "linear trend removed, g = 9.80665 m/s². Durations on the Arias build-up; Tm (Rathje et al., 1998) "
    "over 0.25–20 Hz of the Fourier spectrum.";

}  // namespace

web::Element parameter_table() {
    web::Element head_row = web::html("tr", {}, {web::text_element("th", "Parameter")});
    for (const char* component : data_service::COMPONENTS) head_row.add(web::text_element("th", component));
    web::Element body = web::html("tbody");
    for (const ParameterRow& row : parameter_rows()) {
        web::Element line = web::html("tr", {}, {web::text_element("th", row.label)});
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c)
            line.add(web::text_element("td", EMPTY_CELL).with_id(parameter_cell_id(row, c)));
        body.add(std::move(line));
    }
    web::Element table = web::html("table", "ground-motion-table", {web::html("thead", {}, {std::move(head_row)}),
                                                                     std::move(body)});
    table.id = "ground-motion-table";
    return web::html("div", "ground-motion",
                     {std::move(table),
                      web::text_element("p", PARAMETER_NOTE, "ground-motion-note").with_id("ground-motion-note"),
                      web::button("export-parameters", "Export CSV", "export-parameters",
                                  "Download the parameters of the station as CSV")})
        .with_id("ground-motion");
}

web::Element chart_control(const std::string& id, const std::string& label, web::Json options, const char* value) {
    web::Element control = web::html("div", "chart-control");
    control.id = id + "-control";
    control.add(web::text_element("label", label, "chart-control-label"));
    control.add(web::dropdown(id, std::move(options), value, label, /*clearable=*/false, /*searchable=*/false));
    return control;
}

web::Element fourier_column(const web::Json& plot_config) {
    web::Element column = web::html(
        "div", "fourier-column",
        {web::graph("fourier-plot", blank_fourier_figure(), plot_config),
         chart_control("fourier-smoothing", "Smoothing", smoothing_options(), NO_SMOOTHING_VALUE)});
    column.id = "fourier-column";
    return column;
}

}  // namespace app::page
