/*
 * Ties the page, its bindings and the static folders to the HTTP server. The constructor registers
 * the routes, whose handlers read the layout and bindings at request time, so both can be filled
 * in afterwards but before serving starts. A binding call is looked up by name, parsed against its
 * declaration, run through call and encoded as JSON.
 */
#include "web/dashboard.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "web/binding_protocol.h"
#include "web/page_html.h"

namespace web {
namespace {

// The captured group is the binding's name and cannot span a slash, which is why add_binding
// refuses names holding one.
constexpr std::string_view BINDING_ROUTE = R"(/_web/binding/([^/]+))";
// A call carries the values of a binding's inputs and states: a few kilobytes, figures included.
constexpr std::size_t MAX_BINDING_CALL_BYTES = 1024 * 1024;
constexpr std::string_view BINDING_CALL_TYPE = "application/json";

}  // namespace

// The handlers capture this, so the object must stay at its address while the server exists.
// layout_html_ is rendered from layout_, which works because layout_ is declared, and so
// initialized, before it.
Dashboard::Dashboard(Titles titles, std::filesystem::path assets_folder, std::filesystem::path web_folder)
    : titles_(std::move(titles)),
      assets_folder_(std::move(assets_folder)),
      web_folder_(std::move(web_folder)),
      layout_html_(render_html(layout_)) {
    server_.get("/", [this](const Request&) {
        Response response = Response::text(200, page_html());
        response.content_type = "text/html; charset=utf-8";
        // The page embeds the bindings; a cached copy from an earlier run could name other ones.
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    });
    server_.mount("/assets/", assets_folder_);
    server_.mount("/_web/", web_folder_);
    server_.post(
        std::string(BINDING_ROUTE), [this](const Request& request) { return binding_endpoint(request); },
        BodyRule{MAX_BINDING_CALL_BYTES, std::string(BINDING_CALL_TYPE)});
}

void Dashboard::set_layout(Element root) {
    // Rendered before the move, which may leave root empty.
    layout_html_ = render_html(root);
    layout_ = std::move(root);
}

void Dashboard::add_binding(Binding binding) {
    if (binding.name.empty() || binding.name.find('/') != std::string::npos) {
        throw viewer::Error("a binding needs a name without '/': '" + binding.name + "'");
    }
    if (!binding.handler) throw viewer::Error("binding '" + binding.name + "' has no handler");
    if (find_binding(binding.name))
        throw viewer::Error("a binding named '" + binding.name + "' exists already");
    // Growing the vector can invalidate pointers from find_binding, one more reason to add
    // bindings only before serving.
    bindings_.push_back(std::move(binding));
}

std::string Dashboard::page_html() const {
    PageParts parts;
    parts.title = titles_.title;
    parts.loading_title = titles_.loading_title;
    parts.body_html = layout_html_;
    parts.bindings = binding_table_json(bindings_);
    // The folders are looked up again for each page, not once at construction.
    parts.stylesheets = asset_urls(assets_folder_, "/assets/", ".css");
    parts.scripts = asset_urls(assets_folder_, "/assets/", ".js");
    return page_document(parts);
}

// The pointer refers into bindings_ and is null when no name matches.
const Binding* Dashboard::find_binding(const std::string& name) const {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const Binding& binding) { return binding.name == name; });
    return found == bindings_.end() ? nullptr : &*found;
}

std::vector<Update> Dashboard::call(const std::string& binding_name, const CallContext& context) const {
    const Binding* binding = find_binding(binding_name);
    if (!binding) throw viewer::Error("there is no binding named '" + binding_name + "'");
    std::vector<Update> outputs = binding->handler(context);
    // The JSON answer carries values without addresses, so only their position ties them to
    // outputs; a wrong count would break that pairing.
    if (outputs.size() != binding->outputs.size()) {
        throw viewer::Error("binding '" + binding_name + "' answered " + std::to_string(outputs.size()) +
                            " values for " + std::to_string(binding->outputs.size()) + " outputs");
    }
    return outputs;
}

Response Dashboard::binding_endpoint(const Request& request) const {
    const std::string& name = request.captures.at(0);
    const Binding* binding = find_binding(name);
    if (!binding) return Response::text(404, "there is no binding named '" + name + "'");
    CallContext context;
    // Parsing has its own try block so that only a bad request gives 400. A viewer::Error thrown
    // by the handler, or by the count check in call, reaches the second block and gives 500.
    try {
        context = parse_binding_call(request.body, *binding);
    } catch (const viewer::Error& error) {
        return Response::text(400, error.what());
    }
    try {
        return Response::json(200, binding_answer_json(call(name, context)));
    } catch (const std::exception& error) {
        return Response::text(500, error.what());
    }
}

}  // namespace web
