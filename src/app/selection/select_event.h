#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data_service/catalogue.h"
#include "data_service/event.h"
#include "web/binding.h"

namespace app {

// The outputs of the event list's binding, in this order; the last one tells the status dot whether the
// event came through the database or from the disk cache alone.
inline const std::vector<web::Address> SELECTION_OUTPUTS = {
    {"active-event", "data"},      {"station-dropdown", "options"}, {"station-dropdown", "value"},
    {"shake-dropdown", "options"}, {"shake-dropdown", "value"},     {"catalogue-info", "children"},
    {"event-info", "children"},    {"status-bar", "children"},      {"download-event-link", "href"},
    {"status-bar", "className"},
};

// Makes the picked event the active one: from memory, else downloaded into the disk cache, else (when
// the database fails) from the copy already cached; parsed and kept in memory. Publishes its progress
// under the picked identifier and turns every failure into page texts. An empty pick changes nothing.
std::vector<web::Update> select_event(const web::Json& selected, const std::filesystem::path& cache_root,
                                      const data_service::EventMagnitudes& magnitudes);

// The sidebar texts of a loaded event; `today` is the local date as YYYY-MM-DD.
std::string catalogue_text(const data_service::Event& event, const std::string& today);
std::string event_text(const data_service::Event& event);
// The computer's local date as YYYY-MM-DD.
std::string local_date_today();

}  // namespace app
