#pragma once

#include <string_view>

namespace app {

// True when `url` is an http or https address of this viewer's own server: host 127.0.0.1 or
// localhost (in any letter case) and `server_port`. Files are saved only from there, so a page cannot
// have the viewer fetch and write what another host serves.
bool is_local_source(std::string_view url, int server_port);

}  // namespace app
