// Who may open another request connection. Each connection costs the daemon a thread, so their
// number is bounded; one user may hold only a few of them, and the last places are kept for
// root and for users who hold none yet, so a user who takes every place allowed to it still
// locks nobody else out.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace vams {

struct ConnectionCounts {
    std::size_t open = 0;          // connections served now, all users
    std::size_t open_of_user = 0;  // of them, the requesting user's
};

// Enough for every user's program several times over (the windowed program holds one, two
// after a re-link).
inline constexpr std::size_t kMaxConnections = 256;
inline constexpr std::size_t kMaxConnectionsPerUser = 16;
// Places that only root and users holding no connection may take.
inline constexpr std::size_t kReservedConnections = 32;

bool admits_connection(uid_t uid, const ConnectionCounts& counts);

}  // namespace vams
