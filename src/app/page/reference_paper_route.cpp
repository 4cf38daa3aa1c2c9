/*
 * Serves the PDFs of the reference table over HTTP: the handler looks up the requested identifier,
 * checks that the file exists and returns it.
 */
#include <system_error>

#include "app/page/reference_papers.h"
#include "app/startup/startup_state.h"
#include "web/http_server.h"

namespace app {

namespace {

constexpr const char* PDF_CONTENT_TYPE = "application/pdf";

}  // namespace

web::Response reference_paper(std::string_view paper_id, const std::filesystem::path& app_root) {
    const auto paper = find_reference_paper(paper_id);
    if (!paper) return web::Response::text(404, "Not found");
    // The path is built from the table's file name, not from the request text.
    const std::filesystem::path file = app_root / REFERENCES_FOLDER / paper->file_name;
    std::error_code error;
    // The error_code overload returns false for a missing file instead of throwing.
    if (!std::filesystem::is_regular_file(file, error)) return web::Response::text(404, "Not found");
    const std::string file_name(paper->file_name);
    web::Response response = web::Response::file(file, file_name, false);
    response.content_type = PDF_CONTENT_TYPE;
    return response;
}

void register_reference_paper_route(web::HttpServer& server, const StartupState& state) {
    // The state is captured by reference, so it must outlive the route.
    server.get("/reference-paper/([^/]*)", [&state](const web::Request& request) {
        return reference_paper(request.captures.at(0), state.app_root);
    });
}

}  // namespace app
