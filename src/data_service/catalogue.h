#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_service/time_limit.h"

namespace data_service {

// Event identifier to duration magnitude, in the workbook's sheet order (ties are broken by it).
using EventMagnitudes = std::vector<std::pair<std::string, double>>;
std::optional<double> find_magnitude(const EventMagnitudes& magnitudes, std::string_view event_name);

inline constexpr double CATALOGUE_REFRESH_INTERVAL_SECONDS = 300.0;

enum class CatalogueRefresh { Force, IfStale };

// Called once a downloaded workbook has passed validation, before it is written: work that depends only on
// the database having answered may start while the copy is written and flushed.
using CatalogueValidated = std::function<void()>;

// Makes sure the cached catalogue workbook is fresh enough (see the throttle), downloading, validating
// in memory and atomically replacing it otherwise. Returns the workbook's path. The download ends by
// `limit` (the operation that needs the catalogue) at the latest, besides its own deadline.
std::filesystem::path prepare_catalogue(const std::filesystem::path& cache_root,
                                        CatalogueRefresh refresh = CatalogueRefresh::Force,
                                        const std::optional<std::string>& required_event = std::nullopt,
                                        const CatalogueValidated& validated = {},
                                        const TimeLimit& limit = {});

// Duration magnitude of every event sheet; empty for a missing file.
EventMagnitudes catalogue_event_magnitudes(const std::filesystem::path& workbook_path);

// Forgets every refresh time (tests).
void reset_catalogue_refresh_record();

}  // namespace data_service
