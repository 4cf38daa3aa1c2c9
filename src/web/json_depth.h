#pragma once

#include <cstddef>
#include <string_view>

namespace web {

// Nesting the page never comes near; deeper input is refused before any value is built from it.
constexpr std::size_t MAX_JSON_DEPTH = 64;

// Whether `text` opens more than `max_depth` arrays and objects inside one another before its first
// syntax error. The text is only scanned, never turned into a value, so no input can exhaust the stack
// here, and a value later parsed from a text that passes has a bounded depth (copying and destroying
// JSON values recurse).
bool nests_deeper_than(std::string_view text, std::size_t max_depth);

}  // namespace web
