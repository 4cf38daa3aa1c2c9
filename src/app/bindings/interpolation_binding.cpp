/*
 * Answers a button press with the spectral acceleration at the period entered. The event, station
 * and period are states, so changing them does not by itself start a calculation. The handler
 * looks the event up in the cache, and replies with the prompt if any value is missing.
 */
#include "app/bindings/interpolation_binding.h"

#include <algorithm>

#include "analysis/sa_at_period.h"
#include "app/figures/dashboard_figures.h"
#include "app/selection/event_cache.h"

namespace app {

void register_interpolation(web::Dashboard& dashboard) {
    web::Binding binding;
    binding.name = "interpolate_sa";
    binding.outputs = {{"interpolation-result", "children"}};
    binding.inputs = {{"interpolate-button", "n_clicks"}};
    binding.states = {{"period-input", "value"}, {"active-event", "data"}, {"station-dropdown", "value"}};
    binding.run_at_load = web::RunAtLoad::No;
    binding.handler = [](const web::CallContext& context) -> std::vector<web::Update> {
        const web::Json& period = context.states.at(0);
        // Held for the whole call: another request may evict the event meanwhile.
        const EventPtr event = event_from_cache(event_name_value(context.states.at(1)));
        const std::optional<long long> index = station_index_value(context.states.at(2));
        // The null check must come before the look at the stations. An empty list has to end here
        // too, since `last` would be -1 and std::clamp requires its lower bound not to exceed the
        // upper.
        if (!event || !index || !period.is_number() || event->stations.empty()) {
            return {web::Json(INTERPOLATION_PROMPT)};
        }
        // The station list only offers valid positions; anything else is clamped as the charts do.
        const long long last = static_cast<long long>(event->stations.size()) - 1;
        const auto station = static_cast<std::size_t>(std::clamp(*index, 0LL, last));
        return {web::Json(analysis::interpolate_sa(event->periods.at(station), event->spectra.at(station),
                                                   period.get<double>()))};
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
