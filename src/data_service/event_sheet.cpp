#include "data_service/event_sheet.h"

#include <limits>

#include "common/error.h"
#include "common/text.h"

namespace data_service {

namespace {

constexpr std::size_t HEADER_ROW = 1;
constexpr std::size_t FIRST_STATION_ROW = 2;
constexpr std::string_view STATION_LABEL = "Station";

LabelLookup header_labels(const xlsx::Sheet& sheet) {
    if (sheet.last_row() < HEADER_ROW) return {};
    return LabelLookup(sheet.row(HEADER_ROW));
}

}  // namespace

EventSheet::EventSheet(const xlsx::Sheet& sheet) : sheet_(sheet), labels_(header_labels(sheet)) {
    const std::size_t station_column = column(STATION_LABEL);
    for (std::size_t row = FIRST_STATION_ROW; row <= sheet_.last_row(); ++row) {
        const xlsx::Cell& cell = sheet_.cell(row, station_column);
        if (cell.is_blank()) continue;
        std::string code(viewer::trim(cell.as_text()));
        // A cell of white space only names no station, as a blank cell does.
        if (code.empty()) continue;
        const auto [found, inserted] = station_index_.try_emplace(code, stations_.size());
        if (inserted) {
            stations_.emplace_back(std::move(code), row);
        } else {
            // A repeated code takes the values of its lower row but keeps the place of its first one.
            stations_[found->second].second = row;
        }
    }
}

std::size_t EventSheet::column(std::string_view label) const {
    const auto found = labels_.find(label);
    if (!found) throw viewer::Error("Catalogue column missing: " + std::string(label));
    return *found;
}

std::size_t EventSheet::station_row(std::string_view code) const {
    const auto found = station_index_.find(std::string(code));
    return found == station_index_.end() ? 0 : stations_[found->second].second;
}

std::vector<std::string> EventSheet::station_codes() const {
    std::vector<std::string> codes;
    codes.reserve(stations_.size());
    for (const auto& station : stations_) codes.push_back(station.first);
    return codes;
}

double EventSheet::real(std::size_t row, std::string_view label) const {
    const std::size_t col = column(label);
    return cell_to_real(sheet_.cell(row, col), "'" + std::string(label) + "' in row " + std::to_string(row) +
                                                   " of the catalogue sheet '" + sheet_.name() + "'");
}

StationMetric EventSheet::station_metric(std::size_t row, const ComponentLabels& labels) const {
    bool found = false;
    double best_value = 0.0;
    std::string_view best_component = "-";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::size_t col = column(labels[i]);
        if (sheet_.cell(row, col).is_blank()) continue;
        const double value = real(row, labels[i]);
        const std::string_view component = COMPONENTS[i];
        // Components come in text order (EW < NS < UD), so on equal values the later one wins.
        if (!found || value > best_value || (value == best_value && component > best_component)) {
            best_value = value;
            best_component = component;
            found = true;
        }
    }
    if (!found) return {};
    return {best_value / CM_PER_S2_IN_G, std::string(best_component)};
}

EventMaximum EventSheet::event_maximum(const ComponentLabels& labels) const {
    double best_value = -std::numeric_limits<double>::infinity();
    const std::string* best_station = nullptr;
    std::size_t best_component = 0;
    for (const auto& [code, row] : stations_) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::size_t col = column(labels[i]);
            if (sheet_.cell(row, col).is_blank()) continue;
            const double value = real(row, labels[i]);
            if (value > best_value) {
                best_value = value;
                best_station = &code;
                best_component = i;
            }
        }
    }
    if (best_station == nullptr) return {};
    return {best_value / CM_PER_S2_IN_G, *best_station, COMPONENTS[best_component]};
}

}  // namespace data_service
