/*
 * Runs one residual analysis across the cached events and prints it as JSON or CSV. The options
 * are read and checked before the analysis starts, so a mistyped one costs no computing. The fit,
 * the record rows and the event and station terms come back in a single AcrossEventTerms, which
 * both writers read. JSON carries all of these with the chosen measure and site, while CSV holds
 * only the record rows and the fit.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/event_station_residuals.h"
#include "analysis/gmm_comparison.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "common/error.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Cells are matched to these names by position, so a change of order here needs the same change in
// record_table.
const std::vector<std::string> RECORD_COLUMNS = {
    "event", "station", "magnitude", "distance (km)", "observed", "median", "R", "dB", "dS2S", "dWS"};

ground_motion::GmmMeasure measure_option(const std::optional<std::string>& text) {
    // Without the option the default-constructed measure is used.
    if (!text) return {};
    for (const ground_motion::GmmMeasure& measure : ground_motion::volcanic_gmm_measures()) {
        // The accepted spellings are generated from the model's own measures, so a period added
        // there is accepted here without a change. The comparison is exact: where the generated
        // text is sa-1, sa-1.0 is refused.
        if (analysis::gmm_measure_value_text(measure) == *text) return measure;
    }
    throw UsageError(
        "--measure takes pga, pgv or sa-T with T one of the model's periods (sa-0.1, sa-0.3, sa-1, "
        "...), not '" +
        *text + "'");
}

ground_motion::SiteClass site_option(const std::optional<std::string>& text) {
    // A is both the default and an accepted value; matching is case-sensitive, so a lower-case b
    // is refused.
    if (!text || *text == "A") return ground_motion::SiteClass::A;
    if (*text == "B") return ground_motion::SiteClass::B;
    if (*text == "CD") return ground_motion::SiteClass::CD;
    throw UsageError("--site takes A, B or CD, not '" + *text + "'");
}

Table record_table(const analysis::AcrossEventTerms& terms) {
    Table table{RECORD_COLUMNS, {}};
    for (const analysis::ResidualRow& row : terms.rows) {
        table.rows.push_back({row.event, row.station, row.magnitude, row.distance_km, row.observed,
                              row.median, row.residual, row.event_term, row.station_term, row.within});
    }
    return table;
}

// Numbers in shortest round-trip form, as in the tables; null for one that is not finite.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

std::string json_text(const analysis::AcrossEventTerms& terms) {
    // An ordered_json object keeps its keys in the order they are inserted, so the order of these
    // assignments is the order in the output.
    Json out = Json::object();
    out["measure"] = analysis::gmm_measure_name(terms.choices.measure);
    out["site"] = analysis::gmm_site_name(terms.choices.site);
    out["c"] = number(terms.c);
    out["tau"] = number(terms.tau);
    out["phi_s2s"] = number(terms.phi_s2s);
    out["phi_0"] = number(terms.phi_0);
    Json records = Json::array();
    for (const analysis::ResidualRow& row : terms.rows) {
        // A braced list whose items are all pairs starting with a string becomes a JSON object,
        // not an array.
        records.push_back({{"event", row.event},
                           {"station", row.station},
                           {"magnitude", number(row.magnitude)},
                           {"distance_km", number(row.distance_km)},
                           {"observed", number(row.observed)},
                           {"median", number(row.median)},
                           {"R", number(row.residual)},
                           {"dB", number(row.event_term)},
                           {"dS2S", number(row.station_term)},
                           {"dWS", number(row.within)}});
    }
    out["records"] = std::move(records);
    Json events = Json::array();
    for (const analysis::TermRow& term : terms.event_terms) {
        // The records count of a TermRow is written as stations for an event, and as events for a
        // station further down.
        events.push_back({{"event", term.name},
                          {"origin_time", term.origin_time},
                          {"magnitude", number(term.magnitude)},
                          {"stations", term.records},
                          {"term", number(term.term.value)},
                          {"standard_error", number(term.term.standard_error)}});
    }
    out["event_terms"] = std::move(events);
    Json stations = Json::array();
    for (const analysis::TermRow& term : terms.station_terms) {
        stations.push_back({{"station", term.name},
                            {"events", term.records},
                            {"term", number(term.term.value)},
                            {"standard_error", number(term.term.standard_error)}});
    }
    out["station_terms"] = std::move(stations);
    return out.dump(2) + "\n";
}

// The rows, a blank line, then the fit as parameter,value lines.
std::string csv_text(const analysis::AcrossEventTerms& terms) {
    Table fit{{"parameter", "value"}, {}};
    fit.rows.push_back({std::string("c"), terms.c});
    fit.rows.push_back({std::string("tau"), terms.tau});
    fit.rows.push_back({std::string("phi_s2s"), terms.phi_s2s});
    fit.rows.push_back({std::string("phi_0"), terms.phi_0});
    // The two tables have ten and two columns, so a CSV reader has to take them separately, split
    // at the blank line.
    return to_csv(record_table(terms)) + "\n" + to_csv(fit);
}

}  // namespace

int run_residuals(const Arguments& arguments, const Context& context) {
    if (!arguments.positionals.empty())
        throw UsageError("residuals takes no event: it reads every whole cached event");
    analysis::GmmChoices choices;
    choices.measure = measure_option(arguments.value("measure"));
    choices.site = site_option(arguments.value("site"));
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const analysis::AcrossEventTerms terms = analysis::across_event_terms(context.cache_root, choices);
    // A shortfall is the reason there are no terms to print. Throwing it before write_output means
    // no output is written, and main turns it into exit status 1.
    if (terms.shortfall) throw viewer::Error(*terms.shortfall);
    write_output(format == Format::Json ? json_text(terms) : csv_text(terms), output);
    return 0;
}

}  // namespace cli
