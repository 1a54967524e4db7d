// The socket calls behind the message links, one small function each. Internal to platform.
//
// Every socket is close-on-exec, has SO_PASSCRED on, and sends with MSG_NOSIGNAL: a peer that
// went away shows up as a failed call, never as SIGPIPE.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/message_socket.h"
#include "platform/unique_fd.h"

namespace platform::socket_io {

enum class Wait { kYes, kNo };

// A bound, listening, non-blocking socket; empty with error set when the name is taken or bad.
UniqueFd listen_on(const std::string& name, std::error_code& error);
// A connected blocking socket; fails at once when nobody listens on name. A server whose backlog
// is full is waited for a few seconds, or with Wait::kNo not at all (EAGAIN).
UniqueFd connect_to(const std::string& name, std::error_code& error, Wait wait = Wait::kYes);
// The next pending connection; empty when none is pending, with error set when accepting failed
// for a reason other than that.
UniqueFd accept_from(int listener, std::error_code& error);
std::optional<PeerCredentials> peer_credentials(int socket);

enum class Received { kPacket, kClosed, kNothingYet };
struct ReceiveResult {
    Received what;
    std::size_t size = 0;  // bytes placed in the buffer for kPacket
};
// Reads one packet. A packet larger than the buffer comes back cut to the buffer's size, so a
// buffer one byte over the largest acceptable packet shows every oversized one as too long.
// An empty packet is a packet: it carries credentials, the end of the connection carries none.
ReceiveResult receive_packet(int socket, std::span<char> buffer, Wait wait);

enum class Sent { kDone, kWouldBlock, kBroken };
Sent send_packet(int socket, std::string_view packet, Wait wait);

// An eventfd that wakes a poll() from another thread.
class WakeUp {
public:
    WakeUp();
    int fd() const { return fd_.get(); }
    void notify();
    void clear();

private:
    UniqueFd fd_;
};

}  // namespace platform::socket_io
