#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/binding.h"

namespace web {

// "id.property" → Address; none when either part is missing. The property is what follows the last
// dot, as property names never hold one.
std::optional<Address> parse_address(std::string_view text);

// The body of a binding call, {"inputs": [...], "states": [...], "triggered": "id.prop" | null}, checked
// against the binding: as many inputs and states as it declares, and a triggering input that is one of
// its inputs, nested no deeper than MAX_JSON_DEPTH. Throws viewer::Error saying what is wrong.
CallContext parse_binding_call(std::string_view body, const Binding& binding);

// The answer {"outputs": [{"value": V} | {"no_update": true}, ...]}.
std::string binding_answer_json(const std::vector<Update>& outputs);

// What the browser runtime needs to know of the bindings: names, addresses and whether each runs at
// page load.
Json binding_table_json(const std::vector<Binding>& bindings);

}  // namespace web
