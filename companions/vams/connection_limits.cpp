#include "companions/vams/connection_limits.h"

namespace vams {

bool admits_connection(uid_t uid, const ConnectionCounts& counts) {
    if (counts.open >= kMaxConnections) return false;
    if (uid == 0) return true;  // root may take the reserve, and is not held to a user's share
    if (counts.open_of_user >= kMaxConnectionsPerUser) return false;
    return counts.open < kMaxConnections - kReservedConnections || counts.open_of_user == 0;
}

}  // namespace vams
