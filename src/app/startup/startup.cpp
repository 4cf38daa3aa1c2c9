#include "app/startup/startup.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <stop_token>

#include "common/error.h"
#include "data_service/catalogue.h"
#include "data_service/disk_cache.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"

namespace app {

namespace {

// Remote and cached identifiers, each once, newest first; events known only to the cache are kept.
std::vector<std::string> merged_event_list(const std::vector<std::string>& remote,
                                           const std::vector<std::string>& cached) {
    std::vector<std::string> merged;
    merged.reserve(remote.size() + cached.size());
    merged.insert(merged.end(), remote.begin(), remote.end());
    merged.insert(merged.end(), cached.begin(), cached.end());
    std::sort(merged.begin(), merged.end(), std::greater<>());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    return merged;
}

}  // namespace

std::string online_status(std::size_t remote_event_count) {
    return "Online catalogue connected \u00B7 " + std::to_string(remote_event_count) + " events available";
}

std::string offline_status(std::size_t cached_event_count) {
    if (cached_event_count == 0) return "Offline mode \u00B7 no cached events are available yet";
    return "Offline mode \u00B7 " + std::to_string(cached_event_count) + " cached events available";
}

std::string unwritable_cache_status(std::size_t cached_event_count,
                                    const std::vector<std::filesystem::path>& tried_folders) {
    std::string tried;
    for (std::size_t i = 0; i < tried_folders.size(); ++i) {
        if (i > 0) tried += i + 1 == tried_folders.size() ? " and " : ", ";
        tried += tried_folders[i].string();
    }
    std::string status = "No writable cache folder \u00B7 ";
    status += cached_event_count == 0 ? std::string("events cannot be downloaded")
                                      : std::to_string(cached_event_count) +
                                            " cached events available, new events cannot be downloaded";
    if (!tried.empty()) status += " (tried " + tried + ")";
    return status;
}

namespace {

// What the database tells at start; the steps fail in the order the start takes them.
struct OnlineFindings {
    data_service::EventMagnitudes event_magnitudes;
    std::vector<std::string> remote_events;
    data_service::EnvelopeMaps envelope_maps;
};

// Catalogue, event listing, envelope listings: one after the other.
OnlineFindings ask_in_turn(const std::filesystem::path& cache_root, const data_service::TimeLimit& limit) {
    OnlineFindings found;
    found.event_magnitudes = data_service::catalogue_event_magnitudes(data_service::prepare_catalogue(
        cache_root, data_service::CatalogueRefresh::Force, std::nullopt, {}, limit));
    found.remote_events = data_service::list_remote_events(limit);
    found.envelope_maps = data_service::list_shakemap_envelopes({}, limit);
    return found;
}

// The same answers with the envelope listings travelling beside the catalogue, which they do not depend
// on. The event list is still asked for only once the catalogue has arrived and passed validation (it
// travels while the workbook is written and flushed), and the envelope listings count as the last step:
// whatever fails first in time, the catalogue refresh runs to its end, so the cached workbook is the same
// as after asking in turn.
OnlineFindings ask_side_by_side(const std::filesystem::path& cache_root,
                                const data_service::TimeLimit& limit) {
    std::stop_source stop_envelopes;
    auto envelopes = std::async(std::launch::async, [stop = stop_envelopes.get_token(), &limit] {
        return data_service::list_shakemap_envelopes(stop, limit);
    });
    // The envelope listings are ended (and waited for) before this returns, whichever way it does.
    struct StopAndWait {
        std::stop_source& stop;
        std::future<data_service::EnvelopeMaps>& listings;
        ~StopAndWait() {
            stop.request_stop();
            if (listings.valid()) listings.wait();
        }
    } join{stop_envelopes, envelopes};

    std::future<std::vector<std::string>> remote_events;
    const auto ask_for_event_list = [&remote_events, &limit] {
        remote_events =
            std::async(std::launch::async, [&limit] { return data_service::list_remote_events(limit); });
    };
    OnlineFindings found;
    found.event_magnitudes = data_service::catalogue_event_magnitudes(data_service::prepare_catalogue(
        cache_root, data_service::CatalogueRefresh::Force, std::nullopt, ask_for_event_list, limit));
    // A catalogue that served from the cache without a download never called the hook.
    found.remote_events =
        remote_events.valid() ? remote_events.get() : data_service::list_remote_events(limit);
    found.envelope_maps = envelopes.get();
    return found;
}

// The online half of discovery; false when any request to the database failed.
bool discover_online(StartupState& state, const data_service::TimeLimit& limit) {
    try {
        OnlineFindings found = data_service::requests_overlap() ? ask_side_by_side(state.cache_root, limit)
                                                                : ask_in_turn(state.cache_root, limit);
        state.event_magnitudes = std::move(found.event_magnitudes);
        state.envelope_maps = std::move(found.envelope_maps);
        state.initial_events = merged_event_list(found.remote_events, state.cached_events);
        state.initial_status = online_status(found.remote_events.size());
        state.online = true;
        return true;
    } catch (...) {
        // Any failure of the database means offline mode; only the status text tells the user.
        state.event_magnitudes.clear();
        state.envelope_maps = {};
        return false;
    }
}

}  // namespace

data_service::TimeLimit start_limit() {
    return data_service::TimeLimit("the start", data_service::request_options().start_deadline_seconds);
}

namespace {

// The events of the cache, or none when its events folder cannot be listed (its permissions, another
// user's folder): the viewer still starts, online or offline, and `problem` tells why none is shown.
std::vector<std::string> readable_cached_events(const std::filesystem::path& cache_root,
                                                std::string& problem) {
    try {
        return data_service::list_cached_events(cache_root);
    } catch (const viewer::Error& error) {
        problem = error.what();
        std::cerr << "starting without the cached events: " << problem << std::endl;
        return {};
    }
}

// A status followed by the reason the cached events are missing from it, when there is one.
std::string with_problem(std::string status, const std::string& problem) {
    if (!problem.empty()) status += " (" + problem + ")";
    return status;
}

}  // namespace

void run_startup_discovery(StartupState& state, const data_service::TimeLimit& limit) {
    std::string events_problem;
    state.cached_events = readable_cached_events(state.cache_root, events_problem);
    state.event_magnitudes.clear();
    state.envelope_maps = {};

    const bool cache_writable = state.cache_location != viewer::CacheLocation::NotWritable;
    if (cache_writable && discover_online(state, limit)) {
        state.initial_status = with_problem(std::move(state.initial_status), events_problem);
        return;
    }

    state.online = false;
    try {
        state.event_magnitudes =
            data_service::catalogue_event_magnitudes(data_service::cached_workbook_path(state.cache_root));
    } catch (const std::exception& error) {
        // Without a readable catalogue no cached event can be loaded: start with none and say why,
        // rather than ending the program.
        state.cached_events.clear();
        state.initial_events.clear();
        state.event_magnitudes.clear();
        state.initial_status =
            offline_status(0) + " (the cached catalogue cannot be read: " + error.what() + ")";
        return;
    }
    state.initial_events = state.cached_events;
    state.initial_status = with_problem(
        cache_writable ? offline_status(state.cached_events.size())
                       : unwritable_cache_status(state.cached_events.size(), state.cache_candidates),
        events_problem);
}

}  // namespace app
