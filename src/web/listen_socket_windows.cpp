#include <winsock2.h>

#include "web/listen_socket.h"

namespace web {

// SO_EXCLUSIVEADDRUSE: no other socket may bind the port while this one holds it.
void reuse_address_only(NativeSocket socket) {
    BOOL yes = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&yes), sizeof(yes));
}

// Winsock keeps the queue length of the first listen: the Windows build of cpp-httplib
// (scripts/windows/build_deps.sh) listens with the long queue at once instead.
void widen_listen_backlog(NativeSocket, int) {}

}  // namespace web
