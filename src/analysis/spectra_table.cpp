/*
 * Turns a station's chart choices into a table of spectra with named columns. One damping
 * decision, computed_damping(), steers both public functions: spectra_headers() and
 * spectra_table() test the same conditions in the same order (computed, file, rotated), so header
 * n names column n, and a block changed in one must be changed in the other. The periods and the
 * value columns go through one sorting permutation, which keeps each row on a single period.
 */
#include "analysis/spectra_table.h"

#include <algorithm>
#include <numeric>

namespace analysis {
namespace {

constexpr const char* PSA = "pseudo-spectral acceleration";
constexpr int FILE_DAMPING_PERCENT = 5;

// As on the chart: a processed record has its 5 % spectra computed, never the file's.
SpectraDamping computed_damping(const ChartChoices& choices) {
    // A chosen damping wins even for a processed record: 10 with processing gives 10, none with
    // processing gives 5, and none without processing gives nullopt, which means no computed
    // columns.
    return choices.damping      ? choices.damping
           : choices.processing ? SpectraDamping(FILE_DAMPING_PERCENT)
                                : std::nullopt;
}

bool with_file_spectra(const ChartChoices& choices) {
    // The file's spectra stay in the table with no damping chosen or with 5; at 10 they would
    // stand beside values of another damping.
    const SpectraDamping damping = computed_damping(choices);
    return !choices.processing && (!damping || *damping == FILE_DAMPING_PERCENT);
}

}  // namespace

std::vector<std::string> spectra_headers(const ChartChoices& choices) {
    const SpectraDamping damping = computed_damping(choices);
    std::vector<std::string> headers;
    if (damping) {
        for (const char* component : data_service::COMPONENTS)
            headers.push_back(std::string(component) + " " + PSA + " " + std::to_string(*damping) +
                              " % computed (g)");
    }
    if (with_file_spectra(choices)) {
        for (const char* component : data_service::COMPONENTS)
            headers.push_back(std::string(component) + " Sa 5 % file (g)");
    }
    if (choices.measure != HorizontalMeasure::AsRecorded) {
        // Without a chosen damping the rotated spectra fall back to 5 %, the same fallback
        // spectra_table() passes to rotated_spectra().
        const std::string damping_text = std::to_string(damping.value_or(FILE_DAMPING_PERCENT)) + " %";
        headers.push_back(std::string("RotD50 ") + PSA + " " + damping_text + " (g)");
        headers.push_back(std::string("RotD100 ") + PSA + " " + damping_text + " (g)");
        headers.push_back("RotD100 angle from EW towards NS (deg)");
        headers.push_back(std::string("RotD00 ") + PSA + " " + damping_text + " (g)");
    }
    // Every column of a processed record is computed from it.
    for (auto& header : headers) header = processed_heading(header, choices.processing);
    return headers;
}

SpectraTable spectra_table(const data_service::Event& event, std::size_t station,
                           const StationAnalysis& analysis, const ChartChoices& choices) {
    const SpectraDamping damping = computed_damping(choices);
    const auto& periods = event.periods.at(station);
    std::vector<std::size_t> order(periods.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions rather than periods: {1.0, 0.1, 0.5} gives the order {1, 2, 0}. Equal
    // periods keep their order in the file.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return periods[a] < periods[b]; });
    const auto sorted = [&](const auto& values) {
        std::vector<double> out;
        out.reserve(order.size());
        // A column shorter than the periods throws std::out_of_range here instead of giving a
        // misaligned table.
        for (const std::size_t i : order) out.push_back(values.at(i));
        return out;
    };

    // The columns in the order of spectra_headers().
    SpectraTable table{sorted(periods), spectra_headers(choices), {}};
    if (damping) {
        const auto computed = analysis.damped_spectra(event, *damping);
        for (const auto& values : *computed) table.columns.push_back(sorted(values));
    }
    if (with_file_spectra(choices)) {
        for (const auto& values : event.spectra.at(station)) table.columns.push_back(sorted(values));
    }
    if (choices.measure != HorizontalMeasure::AsRecorded) {
        const auto rotated = analysis.rotated_spectra(event, damping.value_or(FILE_DAMPING_PERCENT));
        table.columns.push_back(sorted(rotated->rotd50_g));
        table.columns.push_back(sorted(rotated->rotd100_g));
        table.columns.push_back(sorted(rotated->rotd100_angle_deg));
        table.columns.push_back(sorted(rotated->rotd00_g));
    }
    return table;
}

}  // namespace analysis
