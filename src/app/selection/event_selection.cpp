#include "app/selection/event_selection.h"

#include <exception>
#include <system_error>

#include "analysis/parameter_index.h"
#include "app/figures/dashboard_figures.h"
#include "app/selection/event_cache.h"
#include "app/selection/load_progress.h"
#include "app/selection/select_event.h"
#include "app/selection/shakemap_label.h"
#include "common/event_id.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_download.h"
#include "data_service/event_file_refetch.h"
#include "data_service/event_loader.h"
#include "data_service/station_tables.h"

namespace app {
namespace {

using web::Json;

constexpr const char* ONLINE_STATUS = "event loaded automatically from Velmora";
constexpr const char* OFFLINE_STATUS = "cached event loaded (offline mode)";
constexpr const char* DOWNLOAD_ROUTE = "/download-event/";
// Between the note of an incomplete cached copy and the error that stopped its download.
constexpr const char* DOWNLOAD_FAILURE_SEPARATOR = " \u00B7 ";
constexpr const char* INVALID_IDENTIFIER = "Invalid event identifier.";
// How much of a picked text that is no identifier the status quotes (identifiers are 23 characters).
constexpr std::size_t QUOTED_NAME_BYTES = 40;
constexpr std::string_view ELLIPSIS = "\u2026";
// The message of a failure that carries no text of its own.
constexpr const char* UNEXPECTED_FAILURE = "an unexpected internal error stopped the load.";

// Progress points of one selection; the download reports its own between these.
constexpr int PREPARING_PERCENT = 5;
constexpr int CACHED_COPY_PERCENT = 55;
constexpr int READING_PERCENT = 82;
constexpr int BUILDING_PERCENT = 94;
constexpr int DONE_PERCENT = 100;

enum class Origin { Online, Offline };

struct LoadedEvent {
    EventPtr event;
    Origin origin = Origin::Online;
    // A disk copy whose download never finished and that lacks stations the catalogue lists.
    bool download_incomplete = false;
    std::string download_failure;  // why the download failed, for a copy loaded from the disk cache
};

std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return UNEXPECTED_FAILURE;
    }
}

// An unfinished copy, or one with damaged files, is not kept as the whole event: picked again, it is read
// again, and healed once the database answers with sound copies.
CopyState copy_state(const LoadedEvent& loaded) {
    return loaded.download_incomplete || !loaded.event->damaged_files.empty() ? CopyState::Partial
                                                                              : CopyState::Whole;
}

// The disk-cache copy of an event, when it is complete enough to parse. A text that is not an event
// identifier never becomes a path.
std::optional<data_service::EventPaths> cached_copy(const std::string& name,
                                                    const std::filesystem::path& cache_root) {
    if (!viewer::is_event_identifier(name)) return std::nullopt;
    data_service::EventPaths paths = data_service::cached_event_paths(name, cache_root);
    std::error_code error;
    if (!std::filesystem::is_directory(paths.folder, error) ||
        !std::filesystem::is_regular_file(paths.workbook, error)) {
        return std::nullopt;
    }
    return paths;
}

// The start of `text`, cut on a UTF-8 character boundary and marked as cut.
std::string quoted_prefix(const std::string& text) {
    if (text.size() <= QUOTED_NAME_BYTES) return text;
    std::size_t end = QUOTED_NAME_BYTES;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + std::string(ELLIPSIS);
}

// With the database answering, a cached station file that cannot be read is fetched again once, then
// the load is tried again: a damaged file would otherwise break its event for good, as a file with
// content is never downloaded again. When the fetch fails, the load's own error stands.
EventPtr load_with_one_refetch(const std::string& name, const data_service::EventPaths& paths,
                               const data_service::EventMagnitudes& magnitudes,
                               const data_service::TimeLimit& limit) {
    try {
        return data_service::load_event(paths.folder, paths.workbook, &magnitudes);
    } catch (const data_service::UnreadableStationFile& unreadable) {
        const std::exception_ptr load_error = std::current_exception();
        set_load_progress(name, READING_PERCENT, "Downloading a damaged station file again");
        std::size_t replaced = 0;
        try {
            replaced = data_service::refetch_event_files(name, {unreadable.file()}, limit);
        } catch (const std::exception&) {
            // The database does not answer: the load's error says what is wrong.
        }
        if (replaced == 0) std::rethrow_exception(load_error);
    }
    set_load_progress(name, READING_PERCENT, "Reading records and spectra");
    return data_service::load_event(paths.folder, paths.workbook, &magnitudes);
}

// The same for the files the load could read but not use (a station table of the wrong width, a shaking
// map cut short or replaced by a page of text): fetched again once while the database answers, then the
// event is read again. What stays damaged is named in the status.
EventPtr load_and_heal(const std::string& name, const data_service::EventPaths& paths,
                       const data_service::EventMagnitudes& magnitudes,
                       const data_service::TimeLimit& limit) {
    EventPtr event = load_with_one_refetch(name, paths, magnitudes, limit);
    if (event->damaged_files.empty()) return event;
    set_load_progress(name, READING_PERCENT, "Downloading damaged files again");
    bool replaced = true;
    try {
        replaced = data_service::refetch_event_files(name, event->damaged_files, limit) > 0;
    } catch (const std::exception&) {
        // The database stopped answering, maybe after some files: the event is read as the files now are.
    }
    if (!replaced) return event;
    set_load_progress(name, READING_PERCENT, "Reading records and spectra");
    return data_service::load_event(paths.folder, paths.workbook, &magnitudes);
}

// A memory miss: the download into the disk cache, else the copy already there, parsed and kept. The
// pick's network work, the download and damaged files fetched again, ends by one limit.
LoadedEvent load_into_memory(const std::string& name, const std::filesystem::path& cache_root,
                             const data_service::EventMagnitudes& magnitudes) {
    LoadedEvent loaded;
    data_service::EventPaths paths;
    std::exception_ptr download_error;
    const data_service::TimeLimit limit = data_service::event_download_limit();
    try {
        paths = data_service::prepare_remote_event(
            name, cache_root,
            [&name](int percent, const std::string& stage) { set_load_progress(name, percent, stage); },
            limit);
    } catch (...) {
        download_error = std::current_exception();
        const auto cached = cached_copy(name, cache_root);
        if (!cached) throw;
        paths = *cached;
        loaded.origin = Origin::Offline;
        set_load_progress(name, CACHED_COPY_PERCENT, "Loading cached event data");
    }
    set_load_progress(name, READING_PERCENT, "Reading records and spectra");
    if (loaded.origin == Origin::Online) {
        loaded.event = load_and_heal(name, paths, magnitudes, limit);
    } else {
        try {
            loaded.event = data_service::load_event(paths.folder, paths.workbook, &magnitudes);
        } catch (...) {
            // The copy failing too says nothing new; the user needs to know why the download failed.
            std::rethrow_exception(download_error);
        }
        loaded.download_incomplete = !data_service::holds_whole_event(paths.folder, *loaded.event);
        if (loaded.download_incomplete) loaded.download_failure = message_of(download_error);
    }
    // Views across events read the parameter index: a whole event goes in as soon as it is read. The
    // index is rebuilt from the cache whenever a view finds it out of date, so a failure here loses nothing.
    try {
        if (!loaded.download_incomplete && data_service::holds_whole_event(paths.folder, *loaded.event))
            analysis::index_loaded_event(cache_root, paths.folder, *loaded.event);
    } catch (const std::exception&) {
    }
    remember_event(loaded.event, copy_state(loaded));
    return loaded;
}

std::string file_name_text(const std::filesystem::path& file) {
    const std::u8string name = file.filename().u8string();
    return std::string(name.begin(), name.end());
}

// What the status adds to its text about the copy shown, in parentheses; "" when there is nothing to say.
std::string copy_notes(const LoadedEvent& loaded) {
    std::vector<std::string> notes;
    const data_service::Event& event = *loaded.event;
    if (loaded.download_incomplete) {
        const std::size_t count = event.stations.size();
        notes.push_back("download incomplete: " + std::to_string(count) +
                        (count == 1 ? " station" : " stations") + " cached");
    }
    if (!event.damaged_files.empty()) {
        std::string note = event.damaged_files.size() == 1 ? "damaged file: " : "damaged files: ";
        for (std::size_t i = 0; i < event.damaged_files.size(); ++i) {
            if (i > 0) note += ", ";
            note += file_name_text(event.damaged_files[i]);
        }
        notes.push_back(std::move(note));
    }
    if (notes.empty()) return {};
    std::string text = " (";
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i > 0 ? "; " : "") + notes[i];
    return text + ")";
}

std::string status_text(const LoadedEvent& loaded) {
    const char* status = loaded.origin == Origin::Online ? ONLINE_STATUS : OFFLINE_STATUS;
    std::string text = std::string(status) + ": " + loaded.event->name + copy_notes(loaded);
    // Why the rest of an incomplete copy is missing: the download's own error.
    if (loaded.download_incomplete) text += DOWNLOAD_FAILURE_SEPARATOR + loaded.download_failure;
    return text;
}

std::vector<web::Update> loaded_outputs(const LoadedEvent& loaded) {
    const data_service::Event& event = *loaded.event;
    Json stations = Json::array();
    for (std::size_t i = 0; i < event.stations.size(); ++i) {
        stations.push_back({{"label", event.stations[i].name}, {"value", i}});
    }
    Json maps = Json::array();
    for (std::size_t i = 0; i < event.shaking_maps.size(); ++i) {
        maps.push_back({{"label", shakemap_label(event.shaking_maps[i])}, {"value", i}});
    }
    const Json first_map = event.shaking_maps.empty() ? Json(nullptr) : Json(0);
    return {Json(event.name),
            std::move(stations),
            Json(0),
            std::move(maps),
            first_map,
            Json(catalogue_text(event, local_date_today())),
            Json(event_text(event)),
            Json(status_text(loaded)),
            Json(DOWNLOAD_ROUTE + event.name),
            Json(status_class(loaded.origin == Origin::Online))};
}

// The status dot keeps its colour: a failed pick says nothing new about the database.
std::vector<web::Update> failure_outputs(const std::string& name, const std::string& message) {
    return {Json(nullptr),  Json::array(),
            Json(nullptr),  Json::array(),
            Json(nullptr),  Json("Unable to load catalogue data."),
            Json("\u2014"), Json("Unable to load " + name + ": " + message),
            Json(nullptr),  web::no_update()};
}

}  // namespace

std::vector<web::Update> select_event(const Json& selected, const std::filesystem::path& cache_root,
                                      const data_service::EventMagnitudes& magnitudes) {
    const std::optional<std::string> picked = event_name_value(selected);
    if (!picked) return std::vector<web::Update>(SELECTION_OUTPUTS.size(), web::no_update());
    const std::string& name = *picked;
    // Anything else the page could send is no event: it gets its failure texts, quoted short, and
    // enters no table, so no text sent can make the registry grow.
    if (!viewer::is_event_identifier(name)) return failure_outputs(quoted_prefix(name), INVALID_IDENTIFIER);

    std::string failure;
    try {
        set_load_progress(name, PREPARING_PERCENT, "Preparing event");
        LoadedEvent loaded;
        if (EventPtr held = whole_event_from_cache(name)) {
            set_load_progress(name, READING_PERCENT, "Loading event from memory");
            loaded.event = std::move(held);
        } else {
            loaded = load_into_memory(name, cache_root, magnitudes);
        }
        set_load_progress(name, BUILDING_PERCENT, "Preparing plots and station information");
        std::vector<web::Update> outputs = loaded_outputs(loaded);
        set_load_progress(name, DONE_PERCENT, "Event ready", false);
        return outputs;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        // Whatever ends the selection, the page must learn of it, or its progress overlay waits forever.
        failure = UNEXPECTED_FAILURE;
    }
    set_load_progress(name, DONE_PERCENT, "Unable to load event", false);
    return failure_outputs(name, failure);
}

void register_event_selection(web::Dashboard& dashboard, const StartupState& state) {
    web::Binding binding;
    binding.name = "select_event";
    binding.outputs = SELECTION_OUTPUTS;
    binding.inputs = {{"event-dropdown", "value"}};
    binding.run_at_load = web::RunAtLoad::No;
    binding.handler = [cache_root = state.cache_root,
                       magnitudes = state.event_magnitudes](const web::CallContext& context) {
        return select_event(context.inputs.at(0), cache_root, magnitudes);
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
