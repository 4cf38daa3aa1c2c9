#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace web {
class HttpServer;
struct Response;
}  // namespace web

namespace app {

struct StartupState;

// One paper of the References window, shipped as a PDF with the application.
struct ReferencePaper {
    std::string_view id;         // short lower-case identifier: /reference-paper/<id>
    std::string_view citation;   // the full citation shown as the link text
    std::string_view file_name;  // the PDF in REFERENCES_FOLDER
};

// Folder of the paper PDFs, relative to the application's own files (APP_ROOT).
inline constexpr std::string_view REFERENCES_FOLDER = "assets/references";

// The fixed table of papers, in the order of the References list.
std::span<const ReferencePaper> reference_papers();
// The paper with exactly this identifier, or nothing.
std::optional<ReferencePaper> find_reference_paper(std::string_view paper_id);
// "/reference-paper/<id>": where the page links the paper.
std::string reference_paper_path(const ReferencePaper& paper);

// reference_paper: the paper's PDF below `app_root`, shown inline with its file name as download name;
// 404 for an identifier that is not in the table or a PDF that is missing.
web::Response reference_paper(std::string_view paper_id, const std::filesystem::path& app_root);

// GET /reference-paper/<paper_id>
void register_reference_paper_route(web::HttpServer& server, const StartupState& state);

}  // namespace app
