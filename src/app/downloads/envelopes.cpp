#include "app/downloads/envelopes.h"

#include <charconv>
#include <system_error>

#include "app/figures/dashboard_figures.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "data_service/event_download.h"
#include "data_service/http_client.h"
#include "data_service/url.h"
#include "imaging/image_file_check.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr const char* HORIZONTAL = "horizontal";
constexpr const char* VERTICAL = "vertical";
constexpr const char* ENVELOPES_FOLDER = "envelopes";
constexpr const char* DOWNLOAD_ROUTE = "/download-envelope/";

const std::vector<data_service::EnvelopeMap>* envelope_list(const data_service::EnvelopeMaps& maps,
                                                            const std::string& direction) {
    if (direction == HORIZONTAL) return &maps.horizontal;
    if (direction == VERTICAL) return &maps.vertical;
    return nullptr;
}

// The index when it names an entry of `list`.
std::optional<std::size_t> valid_index(const std::optional<long long>& index,
                                       const std::vector<data_service::EnvelopeMap>& list) {
    if (!index || *index < 0 || static_cast<unsigned long long>(*index) >= list.size()) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

std::optional<long long> decimal_index(const std::string& digits) {
    long long index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return index;
}

bool holds_data(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error) && fs::file_size(file, error) > 0 && !error;
}

}  // namespace

std::vector<web::Update> update_envelope_images(const data_service::EnvelopeMaps& maps,
                                                const web::Json& horizontal_index,
                                                const web::Json& vertical_index) {
    std::vector<web::Update> images;
    std::vector<web::Update> links;
    for (const auto& [direction, value] :
         {std::pair{HORIZONTAL, &horizontal_index}, {VERTICAL, &vertical_index}}) {
        const auto& list = *envelope_list(maps, direction);
        const std::optional<std::size_t> index = valid_index(station_index_value(*value), list);
        if (index) {
            images.emplace_back(list[*index].url);
            links.emplace_back(std::string(DOWNLOAD_ROUTE) + direction + "/" + std::to_string(*index));
        } else {
            images.emplace_back("");
            links.emplace_back(nullptr);
        }
    }
    return {images[0], images[1], links[0], links[1]};
}

std::string envelope_file_name(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t path_start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path_start == std::string::npos) return {};
    // The stored URL is decoded, so a '#' is part of a name; a '?' still starts the query when fetched.
    const std::size_t path_end = url.find('?', path_start);
    return data_service::last_path_segment(std::string_view(url).substr(path_start, path_end - path_start));
}

std::optional<fs::path> envelope_copy(const data_service::EnvelopeMaps& maps, const fs::path& cache_root,
                                      const std::string& direction, const std::string& index_text) {
    const auto* list = envelope_list(maps, direction);
    if (!list) return std::nullopt;
    const std::optional<std::size_t> index = valid_index(decimal_index(index_text), *list);
    if (!index) return std::nullopt;
    const std::string& url = (*list)[*index].url;
    const std::string name = envelope_file_name(url);
    if (!data_service::is_safe_file_name(name)) return std::nullopt;

    const fs::path folder = cache_root / ENVELOPES_FOLDER / direction;
    const fs::path destination = folder / fs::path(std::u8string(name.begin(), name.end()));
    // Streamed into a temporary file renamed into place once whole, as event files are: a fetch cut short
    // or two downloads at once never leave a partial copy that later requests would serve.
    if (!holds_data(destination)) {
        data_service::download_file(url, destination);
    } else if (!imaging::is_whole_image_file(destination)) {
        // A copy damaged after its download (cut short, a page of text in its place) would be served for
        // ever, as a file with content is never fetched again: it is fetched once more, in its place.
        try {
            viewer::AtomicFileWriter replacement(destination);
            data_service::request(url, [&replacement](std::string_view piece) { replacement.write(piece); });
            replacement.commit(viewer::Durability::rename_only);
        } catch (const std::exception& error) {
            throw viewer::Error("The envelope image '" + name +
                                "' in the cache is damaged and cannot be fetched again: " + error.what());
        }
    }
    if (!imaging::is_whole_image_file(destination))
        throw viewer::Error("The envelope image '" + name + "' of the database is damaged.");
    return destination;
}

void register_envelope_binding(web::Dashboard& dashboard, const data_service::EnvelopeMaps& maps) {
    web::Binding binding;
    binding.name = "update_envelope_images";
    binding.outputs = {{"horizontal-envelope-image", "src"},
                       {"vertical-envelope-image", "src"},
                       {"save-horizontal-envelope", "href"},
                       {"save-vertical-envelope", "href"}};
    binding.inputs = {{"horizontal-envelope-dropdown", "value"}, {"vertical-envelope-dropdown", "value"}};
    binding.handler = [maps](const web::CallContext& context) {
        return update_envelope_images(maps, context.inputs.at(0), context.inputs.at(1));
    };
    dashboard.add_binding(std::move(binding));
}

void register_envelope_download_route(web::HttpServer& server, const data_service::EnvelopeMaps& maps,
                                      const fs::path& cache_root) {
    server.get("/download-envelope/([^/]+)/([0-9]+)", [maps, cache_root](const web::Request& request) {
        const std::optional<fs::path> copy =
            envelope_copy(maps, cache_root, request.captures.at(0), request.captures.at(1));
        if (!copy) return web::Response::text(404, "Not found");
        const std::u8string name = copy->filename().u8string();
        return web::Response::file(*copy, std::string(name.begin(), name.end()), true);
    });
}

}  // namespace app
