#pragma once

#include <string>
#include <string_view>

namespace app {

// The file name of a Content-Disposition header value: its extended parameter filename*
// (charset'language'percent-encoded, read as UTF-8) when present, otherwise its filename parameter,
// quoted or not. "" when the header names no file.
std::string content_disposition_file_name(std::string_view header);

}  // namespace app
