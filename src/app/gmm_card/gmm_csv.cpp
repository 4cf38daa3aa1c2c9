/*
 * Writes a model comparison as CSV and serves it as a download. gmm_csv() builds three blocks
 * separated by blank lines: the settings, the stations with the event mean, and the model curve.
 * The route rebuilds the comparison from the query parameters with the same parsers the card uses,
 * so equal choices give equal numbers. It works only on an event the cache can supply and answers
 * 404 otherwise.
 */
#include "app/gmm_card/gmm_csv.h"

#include <cmath>

#include "app/figures/dashboard_figures.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/selection/event_cache.h"
#include "common/csv.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr const char* CSV_CONTENT_TYPE = "text/csv; charset=utf-8";

// A missing parameter reads as an empty string. For the measure and the site that matches no
// option, so the defaults apply.
std::string query_value(const web::Request& request, const std::string& name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

}  // namespace

GmmCsv gmm_csv(const data_service::Event& event, const analysis::GmmComparison& comparison) {
    const std::string measure = analysis::gmm_measure_name(comparison.choices.measure);
    const std::string unit = analysis::gmm_measure_unit(comparison.choices.measure);
    const bool shallow = comparison.form == ground_motion::FocalDepthForm::Shallow;
    std::string out = "model,Lanzano & Luzi (2020) volcanic areas in Italy\n";
    out += "event," + viewer::csv_field(event.name) + "\n";
    // Names and the composed measure text go through csv_field, so that a comma inside one cannot
    // shift the columns.
    out += "measure," + viewer::csv_field(measure + " (" + unit + ")") + "\n";
    out += "magnitude (duration magnitude)," + viewer::csv_number(comparison.magnitude) + "\n";
    out += "depth (km)," + viewer::csv_number(comparison.depth_km) + "\n";
    out += std::string("form,") + (shallow ? "shallow" : "deep") + "\n";
    out += std::string("site class,") + analysis::gmm_site_name(comparison.choices.site) + "\n";
    out += "sigma (log10)," + viewer::csv_number(comparison.sigma) + "\n";
    out += "tau (log10)," + viewer::csv_number(comparison.tau) + "\n";
    out += std::string("outside the model's data range,") + (comparison.outside_data_range ? "yes" : "no") +
           "\n";

    // The leading newline leaves the blank line between the blocks. The header has six columns,
    // which the station rows and the event mean must both keep to.
    out += "\nstation,hypocentral distance (km),observed " + measure + " (" + unit + "),median " + measure +
           " (" + unit + "),residual log10(observed/median),residual (sigma; tau for the event mean)\n";
    for (const analysis::StationComparison& station : comparison.stations) {
        out += viewer::csv_field(event.stations.at(station.station).name) + "," +
               viewer::csv_number(station.distance_km) + "," + viewer::csv_number(station.observed) + "," +
               viewer::csv_number(station.prediction.median()) + "," +
               viewer::csv_number(station.residual.log10) + "," +
               viewer::csv_number(station.residual.sigma_units) + "\n";
    }
    // The event's mean residual estimates its event term: its scale is τ, not σ.
    if (comparison.mean_residual) {
        // The four commas leave distance, observed and median empty, so the mean lands in the
        // fifth and sixth columns under the residual headings.
        out += "event mean,,,," + viewer::csv_number(comparison.mean_residual->log10) + "," +
               viewer::csv_number(comparison.mean_residual->sigma_units) + "\n";
    }

    out += "\nhypocentral distance (km),median " + measure + " (" + unit + "),median x 10^sigma (" + unit +
           "),median / 10^sigma (" + unit + ")\n";
    // Uses the same distances and predictions as the chart, so the file reproduces the drawn
    // curve.
    for (const double distance : analysis::gmm_curve_distances(comparison)) {
        const ground_motion::GmmPrediction prediction = analysis::gmm_prediction_at(comparison, distance);
        // Sigma is in log10 units, so the band multiplies and divides the median. A median of 0.1
        // with sigma 0.3 gives 10^-0.7 = 0.1995 above and 10^-1.3 = 0.0501 below.
        out += viewer::csv_number(distance) + "," + viewer::csv_number(prediction.median()) + "," +
               viewer::csv_number(std::pow(10.0, prediction.log10_median + prediction.sigma)) + "," +
               viewer::csv_number(std::pow(10.0, prediction.log10_median - prediction.sigma)) + "\n";
    }
    // For site class B and PGA the name ends in "_gmm_pga_site_B.csv".
    return {event.name + "_gmm_" + analysis::gmm_measure_value_text(comparison.choices.measure) + "_site_" +
                gmm_site_value_text(comparison.choices.site) + ".csv",
            std::move(out)};
}

void register_gmm_csv_route(web::HttpServer& server) {
    server.get(GMM_CSV_ROUTE, [](const web::Request& request) {
        const std::string event_name = query_value(request, "event");
        // event_name_value() takes a JSON value as sent by the page, so the query text is wrapped
        // first. The shared pointer keeps the event alive until the response is built.
        const EventPtr event = event_from_cache(event_name_value(Json(event_name)));
        if (!event || event->stations.empty())
            return web::Response::text(404, "The event '" + event_name + "' is not loaded.");
        const analysis::GmmChoices choices{gmm_measure_value(Json(query_value(request, "measure"))),
                                           gmm_site_value(Json(query_value(request, "site")))};
        GmmCsv file = gmm_csv(*event, analysis::compare_with_gmm(*event, choices));
        // Only the text is moved out; file_name is still intact for the header below.
        web::Response response = web::Response::text(200, std::move(file.text));
        // Replaces the content type that Response::text() set, so the browser receives the body as
        // CSV.
        response.content_type = CSV_CONTENT_TYPE;
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"" + file.file_name + "\"");
        return response;
    });
}

}  // namespace app
