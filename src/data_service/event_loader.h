#pragma once

#include <filesystem>
#include <memory>

#include "data_service/catalogue.h"
#include "data_service/event.h"

namespace data_service {

// Turns one event folder of the disk cache and the catalogue workbook into an Event. `magnitudes`,
// when given and not empty, supplies the catalogue summary; otherwise the workbook is read for it.
std::shared_ptr<const Event> load_event(const std::filesystem::path& folder,
                                        const std::filesystem::path& workbook_path,
                                        const EventMagnitudes* magnitudes = nullptr);

}  // namespace data_service
