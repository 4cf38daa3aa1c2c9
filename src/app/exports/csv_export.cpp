#include "app/exports/csv_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/spectra_table.h"
#include "analysis/station_analysis.h"
#include "app/bindings/processing_binding.h"
#include "app/figures/dashboard_figures.h"
#include "app/figures/engineering_figures.h"
#include "common/csv.h"

namespace app {
namespace {

constexpr const char* CSV_CONTENT_TYPE = "text/csv; charset=utf-8";
constexpr const char* PROCESSED_SUFFIX = "_bandpass";

struct TableName {
    CsvTable table;
    const char* name;
};
constexpr TableName TABLE_NAMES[] = {{CsvTable::Records, "records"},
                                     {CsvTable::Spectra, "spectra"},
                                     {CsvTable::Fourier, "fourier"},
                                     {CsvTable::Parameters, "parameters"}};

// A file name part of letters, digits, '.', '-' and '_' only.
std::string file_part(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        part += plain ? c : '_';
    }
    return part.empty() ? "station" : part;
}

void write_columns(std::string& out, const std::vector<std::string>& header, const std::vector<double>& first,
                   const std::vector<const std::vector<double>*>& columns) {
    for (std::size_t k = 0; k < header.size(); ++k) out += (k ? "," : "") + viewer::csv_field(header[k]);
    out += '\n';
    for (std::size_t i = 0; i < first.size(); ++i) {
        out += viewer::csv_number(first[i]);
        for (const auto* column : columns) {
            out += ',';
            if (i < column->size()) out += viewer::csv_number((*column)[i]);
        }
        out += '\n';
    }
}

std::vector<std::string> component_header(const std::string& first, const std::string& quantity,
                                          const analysis::Processing& applied) {
    std::vector<std::string> header = {first};
    for (const char* c : data_service::COMPONENTS)
        header.push_back(analysis::processed_heading(std::string(c) + " " + quantity, applied));
    return header;
}

std::string records_csv(const data_service::Event& event, std::size_t station,
                        const analysis::StationAnalysis& analysis, analysis::Quantity quantity) {
    const data_service::ComponentRows& rows =
        quantity == analysis::Quantity::Velocity       ? analysis.velocity_cm_s()
        : quantity == analysis::Quantity::Displacement ? analysis.displacement_cm()
                                                       : analysis.accelerations(event);
    std::string out;
    write_columns(out, component_header("t (s)", quantity_text(quantity).csv_column, analysis.processing()),
                  event.times.at(station), {&rows[0], &rows[1], &rows[2]});
    return out;
}

std::string spectra_csv(const data_service::Event& event, std::size_t station,
                        const analysis::StationAnalysis& analysis, const analysis::ChartChoices& choices) {
    const analysis::SpectraTable table = analysis::spectra_table(event, station, analysis, choices);
    std::vector<std::string> header = {analysis::SPECTRA_PERIOD_HEADER};
    header.insert(header.end(), table.headers.begin(), table.headers.end());
    std::vector<const std::vector<double>*> pointers;
    for (const auto& column : table.columns) pointers.push_back(&column);
    std::string out;
    write_columns(out, header, table.periods_s, pointers);
    return out;
}

std::string fourier_csv(const analysis::StationAnalysis& analysis, analysis::Smoothing smoothing) {
    std::string out;
    if (smoothing == analysis::Smoothing::KonnoOhmachi) {
        const auto smoothed = analysis.smoothed_fourier();
        write_columns(out, component_header("f (Hz)", "FAS Konno-Ohmachi b=40 (g·s)", analysis.processing()),
                      analysis.smoothing_centres_hz(), {&(*smoothed)[0], &(*smoothed)[1], &(*smoothed)[2]});
    } else {
        const auto& f = analysis.fourier();
        write_columns(out, component_header("f (Hz)", "FAS (g·s)", analysis.processing()),
                      f[0].frequencies_hz, {&f[0].amplitudes, &f[1].amplitudes, &f[2].amplitudes});
    }
    return out;
}

std::string parameters_csv(const analysis::StationAnalysis& analysis) {
    std::string out = "parameter";
    for (const char* column : data_service::COMPONENTS)
        out += "," + viewer::csv_field(analysis::processed_heading(column, analysis.processing()));
    for (const char* column : analysis::ROTATED_COLUMNS)
        out += "," + viewer::csv_field(analysis::processed_heading(column, analysis.processing()));
    out += '\n';
    const auto& m = analysis.measures();
    const auto row = [&](const char* label, auto field, const char* rotated_key = nullptr) {
        out += viewer::csv_field(label);
        for (std::size_t c = 0; c < 3; ++c) out += "," + viewer::csv_number(m[c].*field);
        if (rotated_key) {
            for (const double value : analysis::rotated_values(analysis, rotated_key))
                out += "," + viewer::csv_number(value);
        } else {
            out += std::string(analysis::ROTATED_COLUMNS.size(), ',');
        }
        out += '\n';
    };
    using M = ground_motion::IntensityMeasures;
    row("PGA (g)", &M::pga_g, "pga");
    row("PGV (cm/s)", &M::pgv_cm_s, "pgv");
    row("PGD (cm)", &M::pgd_cm, "pgd");
    row("Arias intensity (m/s)", &M::arias_m_s);
    row("CAV (m/s)", &M::cav_m_s);
    row("D5-75 (s)", &M::d5_75_s);
    row("D5-95 (s)", &M::d5_95_s);
    row("Bracketed duration > 0.05 g (s)", &M::bracketed_s);
    row("Mean period Tm (s)", &M::mean_period_s);
    row("Time of PGA (s)", &M::peak_time_s);
    return out;
}

std::string query_value(const web::Request& request, const std::string& name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

// The band-pass of the query (band_low, band_high in Hz, band_order), when all three are numbers.
analysis::Processing processing_query(const web::Request& request) {
    Json filter = Json::object();
    const std::pair<const char*, const char*> keys[] = {
        {"band_low", "low_hz"}, {"band_high", "high_hz"}, {"band_order", "order"}};
    for (const auto& [query, key] : keys) {
        const std::string text = query_value(request, query);
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        filter[key] = value;
    }
    return processing_value(filter);
}

}  // namespace

std::optional<CsvTable> csv_table_value(const std::string& name) {
    for (const TableName& entry : TABLE_NAMES) {
        if (name == entry.name) return entry.table;
    }
    return std::nullopt;
}

std::string columns_csv(const std::vector<std::string>& headers,
                        const std::vector<std::vector<double>>& columns) {
    std::string out;
    if (columns.empty()) return out;
    std::vector<const std::vector<double>*> others;
    for (std::size_t k = 1; k < columns.size(); ++k) others.push_back(&columns[k]);
    write_columns(out, headers, columns.front(), others);
    return out;
}

std::string csv_file_name_part(const std::string& text) { return file_part(text); }

web::Response csv_attachment(CsvFile file) {
    web::Response response = web::Response::text(200, std::move(file.text));
    response.content_type = CSV_CONTENT_TYPE;
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file.file_name + "\"");
    return response;
}

CsvFile csv_export(const EventPtr& event, std::size_t station, CsvTable table,
                   const analysis::ChartChoices& kept_choices) {
    // As on the charts: a kept processing that does not suit this station's sampling is not applied.
    analysis::ChartChoices choices = kept_choices;
    choices.processing =
        analysis::processing_for_station(kept_choices.processing, event->stations.at(station));
    const analysis::StationAnalysisPtr analysis =
        analysis::station_analysis(event, station, choices.processing);
    std::string suffix;
    for (const TableName& entry : TABLE_NAMES) {
        if (entry.table == table) suffix = entry.name;
    }
    CsvFile file;
    switch (table) {
        case CsvTable::Records:
            file.text = records_csv(*event, station, *analysis, choices.quantity);
            suffix = quantity_text(choices.quantity).value;
            break;
        case CsvTable::Spectra:
            file.text = spectra_csv(*event, station, *analysis, choices);
            suffix = choices.damping ? "spectra_" + std::to_string(*choices.damping) + "pct" : "spectra";
            break;
        case CsvTable::Fourier:
            file.text = fourier_csv(*analysis, choices.smoothing);
            if (choices.smoothing == analysis::Smoothing::KonnoOhmachi) suffix += "_smoothed";
            break;
        case CsvTable::Parameters:
            file.text = parameters_csv(*analysis);
            break;
    }
    if (choices.processing) suffix += PROCESSED_SUFFIX;
    file.file_name =
        file_part(event->name) + "_" + file_part(event->stations.at(station).name) + "_" + suffix + ".csv";
    return file;
}

void register_csv_export_route(web::HttpServer& server) {
    server.get("/export-csv/([a-z]+)", [](const web::Request& request) {
        const std::optional<CsvTable> table = csv_table_value(request.captures.at(0));
        if (!table) return web::Response::text(404, "No such table: '" + request.captures.at(0) + "'.");
        const std::string event_name = query_value(request, "event");
        const EventPtr event = event_from_cache(event_name_value(Json(event_name)));
        if (!event || event->stations.empty())
            return web::Response::text(404, "The event '" + event_name + "' is not loaded.");
        const std::optional<long long> index = station_index_value(Json(query_value(request, "station")));
        if (!index) return web::Response::text(400, "A station index is needed.");
        const analysis::ChartChoices choices{quantity_value(Json(query_value(request, "quantity"))),
                                             damping_value(Json(query_value(request, "damping"))),
                                             smoothing_value(Json(query_value(request, "smoothing"))),
                                             measure_value(Json(query_value(request, "measure"))),
                                             processing_query(request)};
        CsvFile file = csv_export(event, clamp_station(*event, *index), *table, choices);
        web::Response response = web::Response::text(200, std::move(file.text));
        response.content_type = CSV_CONTENT_TYPE;
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"" + file.file_name + "\"");
        return response;
    });
}

}  // namespace app
