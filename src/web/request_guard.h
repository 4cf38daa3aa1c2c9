#pragma once

#include <optional>
#include <string_view>

namespace web {

// Why a request is refused before it reaches a route; none when it may go on.
enum class Refusal { ForeignHost, ForeignOrigin };

// The checks that keep other web pages from driving the local server, given the request's Host and
// Origin headers (an absent Origin is none) and the port the server listens on:
// - the Host must name the loopback address or "localhost" with that port, so a foreign name that a
//   DNS rebinding points at 127.0.0.1 never gets an answer a foreign page could read;
// - an Origin, when sent, must be the page's own ("http://127.0.0.1:<port>" or
//   "http://localhost:<port>"). Browsers send it with every cross-site request that can change
//   anything, so a request without one comes from a program, not from a web page.
std::optional<Refusal> refusal_for(std::string_view host, std::optional<std::string_view> origin, int port);

// Whether a Content-Type header names `media_type` ("application/json"), parameters such as the
// charset allowed, in any letter case.
bool has_media_type(std::string_view content_type, std::string_view media_type);

}  // namespace web
