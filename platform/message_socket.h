// Shared vocabulary of the two message links between the windowed program and the scan server:
// where each socket lives, who is on the other end, and the limits both ends keep.
//
// Both links are SOCK_SEQPACKET Unix sockets in the abstract namespace, so a name is a string
// that starts with '\0' and nothing is left behind on disk.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Sockets are named after an instance; the product uses the default one, and a separate scan
// server started with another instance name (tests, a second copy) never meets it.
inline constexpr std::string_view kDefaultInstance = "varnolex";

// The daemon serves requests here; the windowed program is the client.
std::string request_socket_name(std::string_view instance = kDefaultInstance);
// The daemon takes changes of the settings it obeys here, from root and the product's
// administrators alone; the windowed program is the client.
std::string settings_socket_name(std::string_view instance = kDefaultInstance);
// Each user's windowed program serves verdicts here; the daemon is the client.
std::string verdict_socket_name(uid_t uid, std::string_view instance = kDefaultInstance);

// Who is on the other end, as the kernel saw it when the connection was made.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    friend bool operator==(const PeerCredentials&, const PeerCredentials&) = default;
};

// A client stops taking more messages once this many bytes wait in its queue.
inline constexpr std::size_t kWriteThrottleBytes = 10'240'000;

}  // namespace platform
