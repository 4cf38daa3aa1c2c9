/*
 * Assembles the sequence view's outputs from the startup event list, the workbook rows, the disk
 * cache and the page's filter. Each call of the registered handler fills a SequenceCardInput;
 * sequence_card_outputs turns it into events, filters them once for the three charts and the
 * count, and returns one update per output address. A workbook or cache that cannot be read does
 * not stop the call: its part of the input stays empty. The updates must keep the order of
 * SEQUENCE_OUTPUTS, and the handler reads its inputs by their position in SEQUENCE_INPUTS.
 */
#include "app/sequence/sequence_card.h"

#include <exception>
#include <memory>
#include <set>

#include "app/page/page_layout.h"
#include "app/sequence/sequence_figures.h"
#include "data_service/catalogue_event_rows.h"
#include "data_service/disk_cache.h"

namespace app {
namespace {

const std::vector<web::Address> SEQUENCE_OUTPUTS = {
    {"sequence-map", "figure"},     {"sequence-magnitude", "figure"}, {"sequence-depth", "figure"},
    {"sequence-count", "children"}, {"sequence-source", "children"},  {"event-dropdown", "options"},
};
const std::vector<web::Address> SEQUENCE_INPUTS = {{"active-event", "data"}, {"sequence-filter", "data"}};

// The event list's options that pass the filter, in the list's order; the active event stays, so that
// the list still names what the page shows.
web::Json filtered_options(const SequenceCardInput& input, const std::vector<SequenceEvent>& events) {
    // Passing names go into a set first, so that the loop below can follow the list's order with
    // one lookup per name.
    std::set<std::string> passing;
    for (const auto& event : events) {
        if (input.filter.passes(event)) passing.insert(event.name);
    }
    web::Json options = web::Json::array();
    for (const auto& name : input.source.listed_events) {
        if (!passing.contains(name) && name != input.current_event) continue;
        const EventOption option = event_option(name, input.magnitudes);
        options.push_back({{"label", option.label}, {"value", option.value}});
    }
    return options;
}

std::string source_note(const SequenceCardInput& input) {
    // A workbook problem takes precedence over the offline note; with neither, the note is empty.
    if (!input.catalogue_problem.empty()) {
        return "The catalogue workbook cannot be read (" + input.catalogue_problem +
               "): the events are shown by time only.";
    }
    return input.source.online ? std::string() : std::string(SEQUENCE_OFFLINE_NOTE);
}

}  // namespace

std::string sequence_count_text(std::size_t shown, std::size_t total, std::size_t not_in_catalogue) {
    // 1 of 1 gives "1 event", but 0 of 1 gives "0 of 1 events": the singular is used only when
    // nothing is filtered out.
    std::string text = shown == total ? std::to_string(total) + (total == 1 ? " event" : " events")
                                      : std::to_string(shown) + " of " + std::to_string(total) + " events";
    if (not_in_catalogue > 0) text += " · " + std::to_string(not_in_catalogue) + " " + NOT_IN_CATALOGUE;
    return text;
}

std::vector<web::Update> sequence_card_outputs(const SequenceCardInput& input) {
    const std::vector<SequenceEvent> events = sequence_events(input.source);
    std::vector<SequenceEvent> shown;
    std::size_t not_in_catalogue = 0;
    for (const auto& event : events) {
        if (!input.filter.passes(event)) continue;
        // Counted after the filter, so the number refers to the events drawn, not to the total.
        if (!event.in_catalogue) ++not_in_catalogue;
        shown.push_back(event);
    }
    return {sequence_map_figure(shown, input.current_event),
            sequence_magnitude_figure(shown, input.current_event),
            sequence_depth_figure(shown, input.current_event),
            sequence_count_text(shown.size(), events.size(), not_in_catalogue),
            source_note(input),
            input.filter_changed ? web::Update(filtered_options(input, events)) : web::no_update()};
}

void register_sequence_card(web::Dashboard& dashboard, const StartupState& state) {
    // The handler holds the memo through a shared pointer, so that it outlives this function and
    // copies of the handler use the same one.
    auto memo = std::make_shared<data_service::CatalogueEventRowsMemo>(
        data_service::cached_workbook_path(state.cache_root));
    // The workbook's event rows are read on the card's first call, after the page is served, and kept
    // for every later call while the workbook stays the same: the start does not wait for them.

    web::Binding binding;
    binding.name = "update_sequence_card";
    binding.outputs = SEQUENCE_OUTPUTS;
    binding.inputs = SEQUENCE_INPUTS;
    binding.run_at_load = web::RunAtLoad::Yes;
    binding.handler = [memo, cache_root = state.cache_root, listed = state.initial_events,
                       online = state.online,
                       magnitudes = state.event_magnitudes](const web::CallContext& context) {
        SequenceCardInput input;
        input.source.listed_events = listed;
        input.source.online = online;
        input.magnitudes = magnitudes;
        const web::Json& current = context.inputs.at(0);
        // Anything but a string leaves the current event empty, and then no event is marked as
        // current.
        if (current.is_string()) input.current_event = current.get<std::string>();
        input.filter = sequence_filter_from_json(context.inputs.at(1));
        input.filter_changed = context.triggered_by("sequence-filter");
        try {
            // On failure the catalogue stays empty, and the events then come from the startup list
            // alone, without magnitude, depth or epicentre.
            input.source.catalogue = *memo->rows().rows;
        } catch (const std::exception& error) {
            input.catalogue_problem = error.what();
        }
        try {
            const auto cached = data_service::list_cached_events(cache_root);
            input.source.cached_events = {cached.begin(), cached.end()};
        } catch (const std::exception&) {
            // An unreadable events folder shows every event as not cached.
        }
        return sequence_card_outputs(input);
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
