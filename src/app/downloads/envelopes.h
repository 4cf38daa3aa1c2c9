#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_service/listings.h"
#include "web/binding.h"
#include "web/dashboard.h"
#include "web/http_server.h"

namespace app {

// update_envelope_images: for each direction, the remote image URL and the local download route of the
// chosen envelope, or an empty image and no link when the index does not name one. Never fails.
std::vector<web::Update> update_envelope_images(const data_service::EnvelopeMaps& maps,
                                                const web::Json& horizontal_index,
                                                const web::Json& vertical_index);

// The disk copy of envelope `index` of `direction` ("horizontal" or "vertical"), fetched from the
// database unless a non-empty copy is already there; none for an unknown direction, an index out of
// range, or a URL whose last segment cannot be a file name. A failed fetch throws and writes nothing. A
// copy that is not a whole JPEG or PNG picture is fetched once more in its place; when that fails, or the
// database's own copy is damaged, the error names the file.
std::optional<std::filesystem::path> envelope_copy(const data_service::EnvelopeMaps& maps,
                                                   const std::filesystem::path& cache_root,
                                                   const std::string& direction, const std::string& index);

// The file name of an envelope URL: the last segment of its path, as stored (already decoded).
std::string envelope_file_name(const std::string& url);

void register_envelope_binding(web::Dashboard& dashboard, const data_service::EnvelopeMaps& maps);
// GET /download-envelope/<direction>/<map_index>: the envelope as an attachment named after its file.
void register_envelope_download_route(web::HttpServer& server, const data_service::EnvelopeMaps& maps,
                                      const std::filesystem::path& cache_root);

}  // namespace app
