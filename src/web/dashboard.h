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
    // Layout and bindings are set before serving starts and only read afterwards.
    void set_layout(Element root);
    // Throws viewer::Error for a binding without name or handler, or with a name already taken.
    void add_binding(Binding binding);
    const std::vector<Binding>& bindings() const { return bindings_; }

    // The page's HTML (also what "/" serves).
    std::string page_html() const;
    // Runs one binding as the HTTP endpoint would (tests): name, inputs, states, the input that fired.
    // Throws viewer::Error for an unknown name or a handler that answers the wrong number of outputs;
    // what the handler throws passes through.
    std::vector<Update> call(const std::string& binding_name, const CallContext& context) const;

  private:
    const Binding* find_binding(const std::string& name) const;
    Response binding_endpoint(const Request& request) const;

    Titles titles_;
    std::filesystem::path assets_folder_;
    std::filesystem::path web_folder_;
    Element layout_;
    std::string layout_html_;
    std::vector<Binding> bindings_;
    // Last, so it is destroyed first: its destructor waits for requests that still read the bindings.
    HttpServer server_;
};

}  // namespace web
