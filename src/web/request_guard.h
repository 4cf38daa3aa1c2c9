#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Why a request is refused before it reaches a route; none when it may go on.
enum class Refusal {
    BadHost,        // not exactly one Host field, or one with a control character: 400
    ForeignHost,    // 403
    ForeignOrigin,  // 403
};

// The values of every field named `name` (any letter case) in a request head as it came, in order,
// optional white space around each removed. Lines that do not end in CR LF are passed over, as the
// library passes them over.
std::vector<std::string> field_values(std::string_view head, std::string_view name);

// The checks that keep other web pages from driving the local server, given every Host and Origin
// field of the request as sent, its method and the port the server listens on:
// - exactly one Host, without control characters (RFC 9112), naming the loopback address or
//   "localhost" (any letter case) with that port, so a foreign name that a DNS rebinding points at
//   127.0.0.1 never gets an answer a foreign page could read; no Host field at all counts as foreign;
// - at most one Origin, and when sent, the page's own ("http://127.0.0.1:<port>" or
//   "http://localhost:<port>"). Browsers send it with every cross-site request that can change
//   anything, so a request without one comes from a program, not from a web page. An empty Origin
//   counts as absent for GET and HEAD and as foreign for a method that can change something.
std::optional<Refusal> refusal_for(const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& origins, std::string_view method,
                                   int port);

// Whether a Content-Type header names `media_type` ("application/json"), parameters such as the
// charset allowed, in any letter case.
bool has_media_type(std::string_view content_type, std::string_view media_type);

}  // namespace web
