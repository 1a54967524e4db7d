#include "platform/peer_groups.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

std::vector<gid_t> peer_groups(int socket) {
    std::vector<gid_t> groups(32);
    for (;;) {
        auto length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        // ERANGE gives the length needed; the kernel allows at most 65,536 groups.
        if (errno != ERANGE || length / sizeof(gid_t) <= groups.size()) return {};
        groups.resize(length / sizeof(gid_t));
    }
}

}  // namespace platform
