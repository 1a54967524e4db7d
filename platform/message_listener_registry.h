// The listening sockets this process holds, one per name, shared by every server on that name.
// Internal to platform.
//
// An abstract name can be bound once, yet re-linking starts a new server on a name while the
// old server still serves its connections. So the first server on a name binds it, later ones
// join it, each accepted connection goes to the newest server still attached, and the socket
// closes when the last one detaches.
#pragma once
#include <memory>
#include <string>
#include <system_error>

#include "platform/message_socket.h"
#include "platform/message_socket_io.h"

namespace platform::detail {

// What a server offers the registry: somewhere to hand accepted connections.
class ConnectionSink {
public:
    virtual ~ConnectionSink() = default;
    // Called on the name's accept thread; must not attach or detach any sink.
    virtual void adopt(UniqueFd connection, const PeerCredentials& peer) = 0;
};

// Makes sink the newest server on name, binding the name first if this process does not
// listen on it yet. The error is that of bind(): EADDRINUSE when another process holds it.
std::error_code attach_listener(const std::string& name, std::weak_ptr<ConnectionSink> sink);
// Stops handing new connections to sink. When it was the last on name, returns only once the
// accept thread has ended and the name is free again.
void detach_listener(const std::string& name, const ConnectionSink* sink);

}  // namespace platform::detail
