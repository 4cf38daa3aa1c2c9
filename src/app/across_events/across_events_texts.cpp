/*
 * Writes a fit as text, either as the one-line summary or as one of three CSV tables. Both public
 * functions only read the terms, and take the measure and site class from the choices stored with
 * them, so labels and file names follow the fit itself. The small helpers format single numbers
 * and counts, and the block of fit parameters that ends the records table.
 */
#include <cmath>
#include <cstdio>

#include "app/across_events/across_events_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "common/csv.h"
#include "ground_motion/volcanic_gmm.h"

namespace app {
namespace {

// `format` must consume exactly one double. The result is cut at 31 characters, which leaves room
// for the terminating zero; 0.474 with "%+.3f" gives "+0.474".
std::string fixed(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Only a count of 1 takes the singular, so 0 gives "0 events".
std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string fit_block(const analysis::AcrossEventTerms& terms) {
    return "parameter,value\nc," + viewer::csv_number(terms.c) + "\ntau," + viewer::csv_number(terms.tau) +
           "\nphi_s2s," + viewer::csv_number(terms.phi_s2s) + "\nphi_0," + viewer::csv_number(terms.phi_0) +
           "\n";
}

}  // namespace

std::string across_events_summary(const analysis::AcrossEventTerms& terms) {
    // A shortfall replaces the whole summary, so no fitted number is shown beside it.
    if (terms.shortfall) return *terms.shortfall;
    const ground_motion::VolcanicGmmCoefficients& model =
        ground_motion::volcanic_gmm_coefficients(terms.choices.measure);
    // Fitted values have three fixed decimals, while the model's use "%.4g", which drops trailing
    // zeros: 0.189 stays "0.189".
    return count_text(terms.qualifying_events, "event", "events") + " with terms, " +
           count_text(terms.station_count, "station", "stations") + ", " +
           count_text(terms.rows.size(), "record", "records") + " · c = " + fixed(terms.c, "%+.3f") +
           " · τ = " + fixed(terms.tau, "%.3f") + " (model " + fixed(model.tau, "%.4g") +
           ") · φS2S = " + fixed(terms.phi_s2s, "%.3f") + " (model " + fixed(model.phi_s2s, "%.4g") +
           ") · φ0 = " + fixed(terms.phi_0, "%.3f") + " (model " + fixed(model.sigma0, "%.4g") +
           ") · log10 units";
}

std::optional<AcrossEventsCsv> across_events_csv(const analysis::AcrossEventTerms& terms,
                                                 const std::string& table) {
    const std::string suffix = analysis::gmm_measure_value_text(terms.choices.measure) + "_site_" +
                               gmm_site_value_text(terms.choices.site) + ".csv";
    const std::string measure = analysis::gmm_measure_name(terms.choices.measure);
    const std::string unit = analysis::gmm_measure_unit(terms.choices.measure);
    if (table == "records") {
        // The ten column names must stay in the order in which the loop below writes its fields.
        std::string out = "event,station,magnitude,hypocentral distance (km),observed " + measure + " (" +
                          unit + "),median " + measure + " (" + unit + "),R,dB,dS2S,dWS\n";
        for (const analysis::ResidualRow& row : terms.rows) {
            out += viewer::csv_field(row.event) + "," + viewer::csv_field(row.station) + "," +
                   viewer::csv_number(row.magnitude) + "," + viewer::csv_number(row.distance_km) + "," +
                   viewer::csv_number(row.observed) + "," + viewer::csv_number(row.median) + "," +
                   viewer::csv_number(row.residual) + "," + viewer::csv_number(row.event_term) + "," +
                   viewer::csv_number(row.station_term) + "," + viewer::csv_number(row.within) + "\n";
        }
        // The blank line separates the records from the second small table, which has its own
        // header and two columns.
        return AcrossEventsCsv{"residuals_" + suffix, out + "\n" + fit_block(terms)};
    }
    if (table == "event-terms") {
        std::string out = "event,origin time (UTC),magnitude,stations,dB,standard error\n";
        for (const analysis::TermRow& row : terms.event_terms) {
            // The origin time is written without csv_field, so it must contain no comma or quote.
            out += viewer::csv_field(row.name) + "," + row.origin_time + "," +
                   viewer::csv_number(row.magnitude) + "," + std::to_string(row.records) + "," +
                   viewer::csv_number(row.term.value) + "," + viewer::csv_number(row.term.standard_error) +
                   "\n";
        }
        return AcrossEventsCsv{"event_terms_" + suffix, out};
    }
    if (table == "station-terms") {
        std::string out = "station,events,dS2S,standard error\n";
        for (const analysis::TermRow& row : terms.station_terms) {
            out += viewer::csv_field(row.name) + "," + std::to_string(row.records) + "," +
                   viewer::csv_number(row.term.value) + "," + viewer::csv_number(row.term.standard_error) +
                   "\n";
        }
        return AcrossEventsCsv{"station_terms_" + suffix, out};
    }
    // An unknown table name is answered with no value, which the caller must check before using
    // the result.
    return std::nullopt;
}

}  // namespace app
