#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "web/binding.h"
#include "web/element.h"
#include "web/http_server.h"

namespace web {

// The dashboard application: one page built from an element tree, its bindings, the assets folder
// under /assets/ (every .js and .css there is loaded by the page), the front-end libraries and the
// browser runtime under /_web/. Its HTTP server is `server()`, onto which other routes are added.
class Dashboard {
public:
    struct Titles {
        std::string title;          // the document title
        std::string loading_title;  // the title while any binding call is pending
    };

    // `assets_folder` is served under /assets/; `web_folder` holds the runtime and front-end libraries
    // (runtime.js, plotly, tom-select), served under /_web/.
    Dashboard(Titles titles, std::filesystem::path assets_folder, std::filesystem::path web_folder);

    HttpServer& server() { return server_; }
    void set_layout(Element root);
    void add_binding(Binding binding);

    // The page's HTML (also what "/" serves).
    std::string page_html() const;
    // Runs one binding as the HTTP endpoint would (tests): name, inputs, states, the input that fired.
    std::vector<Update> call(const std::string& binding_name, const CallContext& context) const;

private:
    Titles titles_;
    std::filesystem::path assets_folder_;
    std::filesystem::path web_folder_;
    HttpServer server_;
    Element layout_;
    std::vector<Binding> bindings_;
};

}  // namespace web
