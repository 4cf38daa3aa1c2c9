#include "app/figures/shakemap_images.h"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "app/figures/dashboard_figures.h"
#include "app/selection/event_cache.h"
#include "imaging/image_decoding.h"
#include "imaging/image_scaling.h"
#include "imaging/png_encoding.h"

namespace app {
namespace {

// The conversions running now, one a map path; waiting requests share the converting one's result.
// Taken before EVENT_CACHE_LOCK, never while holding it.
std::mutex CONVERSIONS_LOCK;
std::map<std::filesystem::path, std::shared_future<std::shared_ptr<const std::string>>> CONVERSIONS;
ShakemapConversionHooks HOOKS;

// Decoded, fitted and encoded; each large buffer is released before the next one is built.
std::string convert(const std::filesystem::path& path) {
    if (HOOKS.converting) HOOKS.converting(path);
    return imaging::png_data_uri(imaging::encode_png(imaging::fit_within(imaging::decode_image_file(path))));
}

}  // namespace

std::string shakemap_data_uri(const std::filesystem::path& path) {
    if (std::optional<std::string> cached = cached_shake_image(path)) return std::move(*cached);
    std::promise<std::shared_ptr<const std::string>> promise;
    {
        std::unique_lock lock(CONVERSIONS_LOCK);
        if (const auto running = CONVERSIONS.find(path); running != CONVERSIONS.end()) {
            const std::shared_future<std::shared_ptr<const std::string>> result = running->second;
            lock.unlock();
            if (HOOKS.joining) HOOKS.joining(path);
            return *result.get();
        }
        // A conversion that ended since the first look stored its text before leaving CONVERSIONS.
        if (std::optional<std::string> cached = cached_shake_image(path)) return std::move(*cached);
        CONVERSIONS.emplace(path, promise.get_future().share());
    }
    // Decoding and encoding take no lock; the entry is removed whatever the outcome, so a failure
    // reaches the requests waiting now and the next display tries again.
    const auto finish = [&path] {
        const std::scoped_lock lock(CONVERSIONS_LOCK);
        CONVERSIONS.erase(path);
    };
    std::shared_ptr<const std::string> data_uri;
    try {
        data_uri = std::make_shared<const std::string>(convert(path));
        remember_shake_image(path, *data_uri);
    } catch (...) {
        finish();
        promise.set_exception(std::current_exception());
        throw;
    }
    finish();
    promise.set_value(data_uri);
    return *data_uri;
}

void set_shakemap_conversion_hooks(ShakemapConversionHooks hooks) { HOOKS = std::move(hooks); }

std::vector<web::Update> update_shakemap(const web::Json& event_name, const web::Json& map_index) {
    const std::vector<web::Update> empty{web::Json(""), web::Json("")};
    const EventPtr event = event_from_cache(event_name_value(event_name));
    const std::optional<long long> index = station_index_value(map_index);
    if (!event || event->shaking_maps.empty() || !index) return empty;
    const long long last = static_cast<long long>(event->shaking_maps.size()) - 1;
    const auto chosen = static_cast<std::size_t>(std::clamp(*index, 0LL, last));
    try {
        web::Json source = shakemap_data_uri(event->shaking_maps[chosen]);
        return {source, std::move(source)};
    } catch (const std::exception&) {
        return empty;
    }
}

void register_shakemap_binding(web::Dashboard& dashboard) {
    web::Binding binding;
    binding.name = "update_shakemap";
    binding.outputs = {{"shake-image", "src"}, {"shake-image-large", "src"}};
    binding.inputs = {{"active-event", "data"}, {"shake-dropdown", "value"}};
    binding.handler = [](const web::CallContext& context) {
        return update_shakemap(context.inputs.at(0), context.inputs.at(1));
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
