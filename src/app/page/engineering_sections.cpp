/*
 * Builds the parameter table, the processing controls and the Fourier column of the page in their
 * initial state, before any station's values are shown. Cells, notes and inputs carry ids by which
 * they can be addressed later. chart_control() supplies the labelled dropdown used by the
 * processing and Fourier builders.
 */
#include <algorithm>

#include "app/bindings/processing_binding.h"
#include "app/controls/chart_controls.h"
#include "app/figures/engineering_figures.h"
#include "app/page/page_sections.h"
#include "common/number_format.h"
#include "data_service/event.h"

namespace app::page {
namespace {

constexpr const char* EMPTY_CELL = "\u2014";

}  // namespace

// Builds one line per parameter row: the label, a cell for each component, then a cell for each
// rotated column. The header is filled from the same two lists in the same order, so a change to
// either list widens the header and the body together.
web::Element parameter_table() {
    web::Element head_row = web::html("tr", {}, {web::text_element("th", "Parameter")});
    for (const char* component : data_service::COMPONENTS) head_row.add(web::text_element("th", component));
    for (const char* column : analysis::ROTATED_COLUMNS) head_row.add(web::text_element("th", column));
    web::Element body = web::html("tbody");
    const auto& rotated_keys = analysis::rotated_parameter_keys();
    for (const ParameterRow& row : parameter_rows()) {
        web::Element line = web::html("tr", {}, {web::text_element("th", row.label)});
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c)
            line.add(web::text_element("td", EMPTY_CELL).with_id(parameter_cell_id(row, c)));
        // Rotated values exist only for some parameters. The other rows get plain cells without
        // text or id, which keep the columns aligned but cannot be addressed as value cells.
        const bool rotated =
            std::find(rotated_keys.begin(), rotated_keys.end(), row.key) != rotated_keys.end();
        for (std::size_t column = 0; column < analysis::ROTATED_COLUMNS.size(); ++column) {
            line.add(rotated ? web::text_element("td", EMPTY_CELL).with_id(rotated_cell_id(row.key, column))
                             : web::html("td"));
        }
        body.add(std::move(line));
    }
    web::Element table = web::html("table", "ground-motion-table",
                                   {web::html("thead", {}, {std::move(head_row)}), std::move(body)});
    table.id = "ground-motion-table";
    return web::html("div", "ground-motion",
                     {std::move(table),
                      web::text_element("p", parameter_note(std::nullopt), "ground-motion-note")
                          .with_id("ground-motion-note"),
                      web::button("export-parameters", "Export CSV", "export-parameters",
                                  "Download the parameters of the station as CSV")})
        .with_id("ground-motion");
}

// The dropdown takes `id` itself and the wrapper takes the id with a suffix: "processing-mode"
// gives a wrapper "processing-mode-control". The label text also serves as the dropdown's
// placeholder or title argument, so both read the same.
web::Element chart_control(const std::string& id, const std::string& label, web::Json options,
                           const char* value) {
    web::Element control = web::html("div", "chart-control");
    control.id = id + "-control";
    control.add(web::text_element("label", label, "chart-control-label"));
    control.add(
        web::dropdown(id, std::move(options), value, label, /*clearable=*/false, /*searchable=*/false));
    return control;
}

// Puts the mode dropdown, the corner and order inputs, two empty text lines and a store into one
// container.
web::Element processing_control() {
    const auto corner = [](const char* id, const char* label, double value) {
        web::Element input = web::number_input(id, 0, "any", label, web::Commit::OnChange);
        // The start value is set twice, as a number in the props and as formatted text in the
        // attribute; keep both in step.
        input.props["value"] = value;
        input.with_attribute("value", viewer::format_general(value));
        return web::html("label", "bandpass-field", {web::text_element("span", label), std::move(input)});
    };
    // The inputs start with the class "hidden", in keeping with the as-published mode selected
    // below.
    web::Element inputs = web::html("div", "bandpass-inputs hidden",
                                    {corner("bandpass-low", "Low corner (Hz)", DEFAULT_LOW_CORNER_HZ),
                                     corner("bandpass-high", "High corner (Hz)", DEFAULT_HIGH_CORNER_HZ),
                                     web::html("label", "bandpass-field",
                                               {web::text_element("span", "Order of each pass"),
                                                web::dropdown("bandpass-order", order_options(),
                                                              DEFAULT_ORDER, "Order", /*clearable=*/false,
                                                              /*searchable=*/false)})});
    // The id has to be set before `inputs` is moved into the container.
    inputs.id = "bandpass-inputs";
    web::Element control = web::html(
        "div", "processing-control",
        {chart_control("processing-mode", "Processing", processing_options(), AS_PUBLISHED_VALUE),
         std::move(inputs), web::text_element("p", "", "processing-in-force").with_id("processing-in-force"),
         web::text_element("p", "", "processing-message").with_id("processing-message"),
         web::store("processing")});
    control.id = "processing-control";
    return control;
}

// Pairs a blank Fourier chart with its smoothing choice, which starts at no smoothing.
web::Element fourier_column(const web::Json& plot_config) {
    web::Element column =
        web::html("div", "fourier-column",
                  {web::graph("fourier-plot", blank_fourier_figure(), plot_config),
                   chart_control("fourier-smoothing", "Smoothing", smoothing_options(), NO_SMOOTHING_VALUE)});
    column.id = "fourier-column";
    return column;
}

}  // namespace app::page
