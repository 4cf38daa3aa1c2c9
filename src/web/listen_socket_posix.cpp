#include <sys/socket.h>

#include "web/listen_socket.h"

namespace web {

void reuse_address_only(NativeSocket socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Listening again on a listening socket only changes its queue length.
void widen_listen_backlog(NativeSocket socket, int backlog) { ::listen(socket, backlog); }

}  // namespace web
