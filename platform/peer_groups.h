// The supplementary groups of a Unix socket's peer, as the kernel saw them at connect()
// (SO_PEERGROUPS): what the peer process held, not what the account database says its user
// should hold.
#pragma once
#include <sys/types.h>

#include <vector>

namespace platform {

// Empty when the kernel cannot tell (before Linux 4.13): the peer then counts as holding none.
std::vector<gid_t> peer_groups(int socket);

}  // namespace platform
