/*
 * Translates between the JSON exchanged with the page and the types of binding.h. An incoming call
 * is checked against its Binding before a CallContext is returned, so a handler gets as many
 * inputs and states as the binding declares; a mismatch throws viewer::Error. In the other
 * direction, a handler's updates become the answer, and the bindings themselves become a table
 * with addresses written as text.
 */
#include "web/binding_protocol.h"

#include <algorithm>

#include "common/error.h"
#include "web/json_depth.h"
#include "web/json_text.h"

namespace web {
namespace {

Json address_list(const std::vector<Address>& addresses) {
    Json list = Json::array();
    for (const auto& address : addresses) list.push_back(address.text());
    return list;
}

// A missing list is accepted only when the binding declares none of that kind. The count must
// match exactly, because handlers tell values apart by position alone.
std::vector<Json> value_list(const Json& call, const char* key, std::size_t expected,
                             const std::string& binding) {
    const auto found = call.find(key);
    if (found == call.end()) {
        if (expected == 0) return {};
        throw viewer::Error("the call of binding '" + binding + "' lacks \"" + key + "\"");
    }
    if (!found->is_array()) throw viewer::Error("\"" + std::string(key) + "\" must be a list");
    if (found->size() != expected) {
        throw viewer::Error("binding '" + binding + "' takes " + std::to_string(expected) + " " + key +
                            ", not " + std::to_string(found->size()));
    }
    return found->get<std::vector<Json>>();
}

}  // namespace

// Splits at the last dot, so an id may itself contain dots: "a.b.value" gives {"a.b", "value"}.
// Text with no dot, or with nothing before or after the last one, gives nullopt.
std::optional<Address> parse_address(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    return Address{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

CallContext parse_binding_call(std::string_view body, const Binding& binding) {
    // Checked on the raw text, before parsing builds any nested values.
    if (nests_deeper_than(body, MAX_JSON_DEPTH)) {
        throw viewer::Error("the call of binding '" + binding.name + "' nests values deeper than " +
                            std::to_string(MAX_JSON_DEPTH) + " levels");
    }
    // The false argument turns off parse exceptions; bad syntax yields a discarded value instead,
    // tested next.
    const Json call = Json::parse(body, nullptr, false);
    if (call.is_discarded())
        throw viewer::Error("the call of binding '" + binding.name + "' is not valid JSON");
    if (!call.is_object())
        throw viewer::Error("the call of binding '" + binding.name + "' must be a JSON object");

    CallContext context;
    context.inputs = value_list(call, "inputs", binding.inputs.size(), binding.name);
    context.states = value_list(call, "states", binding.states.size(), binding.name);

    const auto triggered = call.find("triggered");
    // A missing or null "triggered" leaves the field empty, which is how a handler recognises the
    // call at page load.
    if (triggered != call.end() && !triggered->is_null()) {
        if (!triggered->is_string()) throw viewer::Error("\"triggered\" must be an address text or null");
        const auto address = parse_address(triggered->get<std::string>());
        // Id and property must both match a declared input; the address of a state is refused.
        if (!address ||
            std::find(binding.inputs.begin(), binding.inputs.end(), *address) == binding.inputs.end()) {
            throw viewer::Error("'" + triggered->get<std::string>() + "' is not an input of binding '" +
                                binding.name + "'");
        }
        context.triggered = *address;
    }
    return context;
}

std::string binding_answer_json(const std::vector<Update>& outputs) {
    Json list = Json::array();
    for (const auto& output : outputs) {
        if (output.is_no_update()) {
            // An unchanged output still takes its place in the list, since entries are matched to
            // outputs by order. Its own key keeps it distinct from an update whose value is null.
            list.push_back({{"no_update", true}});
        } else {
            list.push_back({{"value", output.value()}});
        }
    }
    return json_text(Json{{"outputs", std::move(list)}});
}

Json binding_table_json(const std::vector<Binding>& bindings) {
    Json table = Json::array();
    for (const auto& binding : bindings) {
        table.push_back({{"name", binding.name},
                         {"outputs", address_list(binding.outputs)},
                         {"inputs", address_list(binding.inputs)},
                         {"states", address_list(binding.states)},
                         {"runAtLoad", binding.run_at_load == RunAtLoad::Yes}});
    }
    return table;
}

}  // namespace web
