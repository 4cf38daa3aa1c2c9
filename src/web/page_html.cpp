#include "web/page_html.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "common/text.h"
#include "web/element.h"
#include "web/json_text.h"

namespace web {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LIBRARY_STYLESHEETS[] = {"/_web/tom-select.default.min.css", "/_web/runtime.css"};
constexpr std::string_view LIBRARY_SCRIPTS[] = {"/_web/plotly.min.js", "/_web/tom-select.complete.min.js",
                                                "/_web/runtime.js"};

}  // namespace

std::vector<std::string> asset_urls(const fs::path& folder, const std::string& url_prefix,
                                    std::string_view extension) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string name = it->path().filename().string();
        if (viewer::to_lower_ascii(it->path().extension().string()) == extension) names.push_back(name);
    }
    // File names sort compared in lower case, as everywhere in the viewer.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string lower_a = viewer::to_lower_ascii(a), lower_b = viewer::to_lower_ascii(b);
        return lower_a != lower_b ? lower_a < lower_b : a < b;
    });
    std::vector<std::string> urls;
    for (const auto& name : names) urls.push_back(url_prefix + viewer::percent_encode_unreserved(name));
    return urls;
}

std::string script_safe_json(const Json& value) {
    const std::string text = json_text(value);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string page_document(const PageParts& parts) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + escape_html(parts.title) + "</title>\n";
    for (const auto url : LIBRARY_STYLESHEETS)
        out += "<link rel=\"stylesheet\" href=\"" + std::string(url) + "\">\n";
    for (const auto& url : parts.stylesheets)
        out += "<link rel=\"stylesheet\" href=\"" + escape_html(url) + "\">\n";
    out += "</head>\n<body>\n";
    out += parts.body_html;
    const Json config = {
        {"title", parts.title}, {"loadingTitle", parts.loading_title}, {"bindings", parts.bindings}};
    out += "\n<script type=\"application/json\" id=\"viewer-runtime-config\">" + script_safe_json(config) +
           "</script>\n";
    for (const auto url : LIBRARY_SCRIPTS) out += "<script src=\"" + std::string(url) + "\"></script>\n";
    for (const auto& url : parts.scripts) out += "<script src=\"" + escape_html(url) + "\"></script>\n";
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace web
