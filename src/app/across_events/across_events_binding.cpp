/*
 * Connects the across-events section to the dashboard. One binding turns the section's controls
 * into a summary and four charts, and one route serves the tables behind them as CSV. Both read
 * the measure and the site through the same functions and call across_event_terms() with them, so
 * a download follows the same choices as the charts. They share no state but the cache path, which
 * each handler holds as its own copy.
 */
#include <exception>

#include "app/across_events/across_events_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/selection/event_cache.h"
#include "common/error.h"

namespace app {
namespace {

using web::Json;

constexpr const char* CSV_CONTENT_TYPE = "text/csv; charset=utf-8";
constexpr const char* CHARTS_CLASS = "across-events-charts";
constexpr const char* HIDDEN_CHARTS_CLASS = "across-events-charts hidden";

std::string query_value(const web::Request& request, const std::string& name) {
    const auto found = request.query.find(name);
    // A missing parameter reads the same as an empty one.
    return found == request.query.end() ? std::string() : found->second;
}

std::optional<std::string> current_event(const Json& value) {
    // The type is tested first because get_ref() throws on a value that is not a string. Null,
    // another type or empty text all mean that no event is current.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

// Summary, the charts' class, then the four charts. A failure (an unreadable cache, a fit without a
// maximum) is said in the summary and leaves no chart of other choices on screen.
std::vector<web::Update> outputs(const std::filesystem::path& cache_root, const analysis::GmmChoices& choices,
                                 const std::optional<std::string>& event) {
    analysis::AcrossEventTerms terms;
    try {
        terms = analysis::across_event_terms(cache_root, choices);
    } catch (const std::exception& failure) {
        // The four figures are left as they are and only hidden through the class; the next
        // successful run replaces them and shows them again.
        return {Json(std::string("Event and station terms could not be computed: ") + failure.what()),
                Json(HIDDEN_CHARTS_CLASS),
                web::no_update(),
                web::no_update(),
                web::no_update(),
                web::no_update()};
    }
    // A shortfall is a normal outcome with its own text for the user, not an exception, but it
    // hides the charts in the same way.
    if (terms.shortfall) {
        return {Json(*terms.shortfall), Json(HIDDEN_CHARTS_CLASS), web::no_update(),
                web::no_update(),       web::no_update(),          web::no_update()};
    }
    AcrossEventsFigures figures = across_events_figures(terms, event);
    return {Json(across_events_summary(terms)),     Json(CHARTS_CLASS),
            std::move(figures.event_terms_by_time), std::move(figures.event_terms_by_magnitude),
            std::move(figures.station_terms),       std::move(figures.within_event_residuals)};
}

}  // namespace

void register_across_events(web::Dashboard& dashboard, const std::filesystem::path& cache_root) {
    web::Binding binding;
    binding.name = "update_across_events";
    // The order is the contract with outputs(): its six updates are matched to these by position,
    // and the within-event residuals go to the distance plot.
    binding.outputs = {{"across-events-summary", "children"},    {"across-events-charts", "className"},
                       {"across-events-time-plot", "figure"},    {"across-events-magnitude-plot", "figure"},
                       {"across-events-station-plot", "figure"}, {"across-events-distance-plot", "figure"}};
    // The handler reads these by position: 0 is the open state, 1 the measure, 2 the site and 3
    // the active event. An input inserted in between shifts the later ones.
    binding.inputs = {{"across-events-open", "data"},
                      {"across-events-measure", "value"},
                      {"across-events-site", "value"},
                      {"active-event", "data"}};
    binding.run_at_load = web::RunAtLoad::No;
    // The path is captured by value because the handler is called after this function has
    // returned.
    binding.handler = [cache_root](const web::CallContext& context) -> std::vector<web::Update> {
        const auto& inputs = context.inputs;
        // Closed, the section costs nothing: it is brought up to date when it opens.
        if (inputs.at(0) != Json(true)) return std::vector<web::Update>(6, web::no_update());
        const analysis::GmmChoices choices{gmm_measure_value(inputs.at(1)), gmm_site_value(inputs.at(2))};
        return outputs(cache_root, choices, current_event(inputs.at(3)));
    };
    dashboard.add_binding(std::move(binding));

    dashboard.server().get(ACROSS_EVENTS_CSV_ROUTE, [cache_root](const web::Request& request) {
        const analysis::GmmChoices choices{gmm_measure_value(Json(query_value(request, "measure"))),
                                           gmm_site_value(Json(query_value(request, "site")))};
        try {
            const analysis::AcrossEventTerms terms = analysis::across_event_terms(cache_root, choices);
            // Terms that cannot be given for these choices, like an unknown table name below,
            // answer 404 with the reason; an exception answers 500.
            if (terms.shortfall) return web::Response::text(404, *terms.shortfall);
            std::optional<AcrossEventsCsv> file = across_events_csv(terms, query_value(request, "table"));
            if (!file)
                return web::Response::text(404, "No such table: '" + query_value(request, "table") + "'.");
            web::Response response = web::Response::text(200, std::move(file->text));
            response.content_type = CSV_CONTENT_TYPE;
            // Marks the answer as an attachment, so a browser saves it under the given name
            // instead of showing it.
            response.headers.emplace_back("Content-Disposition",
                                          "attachment; filename=\"" + file->file_name + "\"");
            return response;
        } catch (const std::exception& failure) {
            return web::Response::text(
                500, std::string("Event and station terms could not be computed: ") + failure.what());
        }
    });
}

}  // namespace app
