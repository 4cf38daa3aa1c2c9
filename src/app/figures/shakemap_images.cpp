#include "app/figures/shakemap_images.h"

#include <algorithm>

#include "app/figures/dashboard_figures.h"
#include "app/figures/image_decoding.h"
#include "app/figures/png_data_uri.h"
#include "app/selection/event_cache.h"

namespace app {

std::string shakemap_data_uri(const std::filesystem::path& path) {
    if (std::optional<std::string> cached = cached_shake_image(path)) return std::move(*cached);
    // Decoding and encoding take no lock: two requests converting the same map store the same text.
    std::string data_uri = png_data_uri(encode_png(decode_image_file(path)));
    remember_shake_image(path, data_uri);
    return data_uri;
}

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
