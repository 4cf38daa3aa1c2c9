#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/across_events/across_events_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "ground_motion/volcanic_gmm.h"

namespace app {
namespace {

std::string fixed(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Shortest text that reads back as the same double; empty when not finite.
std::string number(double value) {
    if (!std::isfinite(value)) return {};
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string cell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string fit_block(const analysis::AcrossEventTerms& terms) {
    return "parameter,value\nc," + number(terms.c) + "\ntau," + number(terms.tau) + "\nphi_s2s," +
           number(terms.phi_s2s) + "\nphi_0," + number(terms.phi_0) + "\n";
}

}  // namespace

std::string across_events_summary(const analysis::AcrossEventTerms& terms) {
    if (terms.shortfall) return *terms.shortfall;
    const ground_motion::VolcanicGmmCoefficients& model =
        ground_motion::volcanic_gmm_coefficients(terms.choices.measure);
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
    const std::string suffix = gmm_measure_value_text(terms.choices.measure) + "_site_" +
                               gmm_site_value_text(terms.choices.site) + ".csv";
    const std::string measure = analysis::gmm_measure_name(terms.choices.measure);
    const std::string unit = analysis::gmm_measure_unit(terms.choices.measure);
    if (table == "records") {
        std::string out = "event,station,magnitude,hypocentral distance (km),observed " + measure + " (" +
                          unit + "),median " + measure + " (" + unit + "),R,dB,dS2S,dWS\n";
        for (const analysis::ResidualRow& row : terms.rows) {
            out += cell(row.event) + "," + cell(row.station) + "," + number(row.magnitude) + "," +
                   number(row.distance_km) + "," + number(row.observed) + "," + number(row.median) + "," +
                   number(row.residual) + "," + number(row.event_term) + "," + number(row.station_term) +
                   "," + number(row.within) + "\n";
        }
        return AcrossEventsCsv{"residuals_" + suffix, out + "\n" + fit_block(terms)};
    }
    if (table == "event-terms") {
        std::string out = "event,origin time (UTC),magnitude,stations,dB,standard error\n";
        for (const analysis::TermRow& row : terms.event_terms) {
            out += cell(row.name) + "," + row.origin_time + "," + number(row.magnitude) + "," +
                   std::to_string(row.records) + "," + number(row.term.value) + "," +
                   number(row.term.standard_error) + "\n";
        }
        return AcrossEventsCsv{"event_terms_" + suffix, out};
    }
    if (table == "station-terms") {
        std::string out = "station,events,dS2S,standard error\n";
        for (const analysis::TermRow& row : terms.station_terms) {
            out += cell(row.name) + "," + std::to_string(row.records) + "," + number(row.term.value) + "," +
                   number(row.term.standard_error) + "\n";
        }
        return AcrossEventsCsv{"station_terms_" + suffix, out};
    }
    return std::nullopt;
}

}  // namespace app
