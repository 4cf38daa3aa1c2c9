/*
 * Builds the page's three dialogs and binds the buttons that show and hide them. Each dialog is
 * described by one constant, which feeds both the markup and the binding, so that their ids and
 * class names agree. Whether a dialog is visible rests on the class of its outer container alone:
 * the markup starts it closed, and the binding then replaces the whole class on each click. The
 * envelopes dialog adds two sections of its own, built from a second kind of description.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/page/page_layout.h"
#include "app/page/page_sections.h"

namespace app {
namespace {

// One dialog of the page: an outer window whose class carries " hidden" while closed, the inner dialog,
// and the buttons that open and close it.
struct DialogParts {
    // Name under which the toggle is registered with the dashboard.
    std::string_view binding;
    std::string_view outer;  // id and class of the outer container
    std::string_view inner_class;
    std::string_view head_class;
    std::string_view heading;
    // Element ids. dialog() builds the close button from its id, while the open button's id is
    // only used by the binding, so it must match a button placed elsewhere on the page.
    std::string_view open_button;
    std::string_view close_button;
};

constexpr DialogParts SA_DIALOG{.binding = "toggle_interpolator",
                                .outer = "sa-modal",
                                .inner_class = "sa-dialog",
                                .head_class = "sa-dialog-head",
                                .heading = "Spectral acceleration interpolation",
                                .open_button = "open-interpolator",
                                .close_button = "close-interpolator"};
constexpr DialogParts SHAKEMAP_DIALOG{.binding = "toggle_shakemap_modal",
                                      .outer = "shakemap-modal",
                                      .inner_class = "shakemap-dialog",
                                      .head_class = "shakemap-dialog-head",
                                      .heading = "Estimated Shaking",
                                      .open_button = "open-shakemap-modal",
                                      .close_button = "close-shakemap-modal"};
constexpr DialogParts ENVELOPES_DIALOG{.binding = "toggle_envelopes_modal",
                                       .outer = "envelopes-modal",
                                       .inner_class = "envelopes-dialog",
                                       .head_class = "envelopes-dialog-head",
                                       .heading = "ShakeMap Envelopes",
                                       .open_button = "open-envelopes",
                                       .close_button = "close-envelopes"};

// The leading blank separates two class names: "sa-modal" becomes "sa-modal hidden".
constexpr std::string_view HIDDEN_SUFFIX = " hidden";

// Used for the first markup and for the binding's answer alike, so a closed dialog has the same
// class at load and after a click.
std::string closed_class(const DialogParts& dialog) {
    return std::string(dialog.outer) + std::string(HIDDEN_SUFFIX);
}

// Wraps the body in two containers, with the heading and close button placed before it. `body` is
// taken by value because its elements are moved into the dialog.
web::Element dialog(const DialogParts& parts, std::vector<web::Element> body) {
    web::Element head =
        web::html("div", std::string(parts.head_class),
                  {web::text_element("h2", std::string(parts.heading)),
                   web::button(std::string(parts.close_button), "×", /*class_name=*/{}, /*title=*/"Close")});
    web::Element inner = web::html("div", std::string(parts.inner_class));
    inner.add(std::move(head));
    for (web::Element& part : body) inner.add(std::move(part));
    web::Element outer = web::html("div", closed_class(parts), {std::move(inner)});
    outer.with_id(std::string(parts.outer));
    return outer;
}

// The texts and element ids of one half of the envelopes dialog; the horizontal and vertical
// halves differ only in these and in their maps.
struct EnvelopeSection {
    std::string_view heading;
    std::string_view dropdown;
    std::string_view placeholder;
    std::string_view save_link;
    std::string_view image;
    std::string_view image_alt;
};

constexpr EnvelopeSection HORIZONTAL_SECTION{.heading = "Horizontal envelopes",
                                             .dropdown = "horizontal-envelope-dropdown",
                                             .placeholder = "Select horizontal envelope…",
                                             .save_link = "save-horizontal-envelope",
                                             .image = "horizontal-envelope-image",
                                             .image_alt = "Horizontal ShakeMap envelope"};
constexpr EnvelopeSection VERTICAL_SECTION{.heading = "Vertical envelopes",
                                           .dropdown = "vertical-envelope-dropdown",
                                           .placeholder = "Select vertical envelope…",
                                           .save_link = "save-vertical-envelope",
                                           .image = "vertical-envelope-image",
                                           .image_alt = "Vertical ShakeMap envelope"};

// Each option's value is the map's position in the list, not its label: two maps give the values 0
// and 1. Whatever resolves a selection must therefore index the same list in the same order.
web::Element envelope_section(const EnvelopeSection& parts,
                              const std::vector<data_service::EnvelopeMap>& maps) {
    web::Json options = web::Json::array();
    for (std::size_t index = 0; index < maps.size(); ++index) {
        options.push_back({{"label", maps[index].label}, {"value", index}});
    }
    // The first map is selected at the start; an empty list has no position 0, so the selection is
    // null.
    const web::Json selected = maps.empty() ? web::Json(nullptr) : web::Json(0);

    // No href until an envelope is shown; the empty download attribute makes the browser save the reply
    // under the name the server gives it.
    web::Element save_link = web::text_element("a", "Save image", "save-envelope");
    save_link.with_id(std::string(parts.save_link)).with_attribute("download", "");

    return web::html(
        "section", {},
        {web::text_element("h3", std::string(parts.heading)),
         web::dropdown(std::string(parts.dropdown), std::move(options), selected,
                       std::string(parts.placeholder)),
         std::move(save_link), page::empty_image(std::string(parts.image), std::string(parts.image_alt))});
}

// Registers one binding for both buttons of a dialog. For the interpolation dialog, a click on
// "open-interpolator" answers "sa-modal" and one on "close-interpolator" answers "sa-modal
// hidden".
void register_toggle(web::Dashboard& dashboard, const DialogParts& parts) {
    // The handler captures copies of these strings, so it does not depend on `parts` after this
    // call returns.
    const std::string open_class(parts.outer);
    const std::string hidden_class = closed_class(parts);
    const std::string open_button(parts.open_button);
    // The binding does not run at load, which leaves the closed class from the markup in place
    // until the first click.
    dashboard.add_binding(web::Binding{
        .name = std::string(parts.binding),
        .outputs = {{std::string(parts.outer), "className"}},
        .inputs = {{open_button, "n_clicks"}, {std::string(parts.close_button), "n_clicks"}},
        .states = {},
        .run_at_load = web::RunAtLoad::No,
        // Only which button fired matters: repeated clicks on one button keep the dialog in its state.
        .handler =
            [open_button, open_class, hidden_class](const web::CallContext& context) {
                // Any trigger other than the open button closes the dialog.
                const std::string& answer = context.triggered_by(open_button) ? open_class : hidden_class;
                return std::vector<web::Update>{web::Update(answer)};
            },
    });
}

}  // namespace

namespace page {

// The result element starts with a hint and has an id, so that its text can be replaced by the
// interpolated values.
web::Element sa_dialog() {
    return dialog(SA_DIALOG,
                  {web::text_element("p", "Enter the period T to interpolate Sa for the active station."),
                   web::number_input("period-input", 0, "any", "Period T (s)"),
                   web::button("interpolate-button", "Interpolate"),
                   web::text_element("pre", "Enter T to obtain EW, NS and UD values.")
                       .with_id("interpolation-result")});
}

web::Element shakemap_dialog() {
    return dialog(SHAKEMAP_DIALOG, {empty_image("shake-image-large", "Enlarged estimated shaking map")});
}

// The maps are only read while the options are built; the dialog keeps their labels and positions,
// not the maps themselves.
web::Element envelopes_dialog(const data_service::EnvelopeMaps& envelope_maps) {
    return dialog(ENVELOPES_DIALOG,
                  {web::html("div", "envelopes-grid",
                             {envelope_section(HORIZONTAL_SECTION, envelope_maps.horizontal),
                              envelope_section(VERTICAL_SECTION, envelope_maps.vertical)})});
}

}  // namespace page

// A new dialog has to be added to this list as well as built above: without its binding, nothing
// here would take the hidden class off. The list holds pointers, so the constants are not copied.
void register_dialog_bindings(web::Dashboard& dashboard) {
    for (const DialogParts* parts : {&SA_DIALOG, &SHAKEMAP_DIALOG, &ENVELOPES_DIALOG})
        register_toggle(dashboard, *parts);
}

}  // namespace app
