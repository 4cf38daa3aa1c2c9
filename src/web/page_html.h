#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "web/binding.h"

namespace web {

// Everything that goes into the page document besides the element tree.
struct PageParts {
    std::string title;
    std::string loading_title;
    std::string body_html;                 // the rendered element tree
    Json bindings;                         // binding_table_json
    std::vector<std::string> stylesheets;  // URLs, in order
    std::vector<std::string> scripts;      // URLs, in order, after the runtime
};

// The files of `folder` (not its sub-folders) whose name ends in `extension` (any letter case), as
// URLs below `url_prefix`, sorted by name compared in lower case; none when the folder does not exist.
std::vector<std::string> asset_urls(const std::filesystem::path& folder, const std::string& url_prefix,
                                    std::string_view extension);

// The whole HTML document: the libraries and the runtime from /_web/, the page's own stylesheets and
// scripts, and the runtime's configuration (titles, bindings) as embedded JSON.
std::string page_document(const PageParts& parts);

// JSON that can sit inside a <script> element: "<", ">" and "&" are written as \u escapes, so no
// text in it can close the element.
std::string script_safe_json(const Json& value);

}  // namespace web
