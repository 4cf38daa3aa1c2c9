#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace web {

// The JSON text of an answer, or of data written into the page. Texts from outside the viewer (names of
// files and folders, messages of the system) may hold bytes that are not UTF-8; each such byte becomes
// U+FFFD instead of failing the whole answer.
std::string json_text(const nlohmann::json& value);

}  // namespace web
