// The serving end of a message link: accepts any number of clients on a name and hands each
// whole message to a callback, one I/O thread per connection.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/message_framing.h"
#include "platform/message_socket.h"

namespace platform {

class ServerCore;

// One accepted client. Shared, so a handler may keep it and answer later; every call is safe
// from any thread, and stays safe after the connection or its server has gone.
class ServerConnection {
public:
    virtual ~ServerConnection() = default;
    // The client as the kernel saw it at connect().
    virtual const PeerCredentials& peer() const = 0;
    // Its supplementary groups then; empty when the kernel cannot tell.
    virtual const std::vector<gid_t>& peer_groups() const = 0;
    // Sends text whole (framed when long), waiting while the client's buffer is full. False
    // once the connection is closed or broken; a failed send closes it. Concurrent sends never
    // interleave.
    virtual bool send(std::string_view text) = 0;
    // Ends the connection; its I/O thread delivers nothing more.
    virtual void close() = 0;
};

class MessageServer {
public:
    // Runs on the connection's I/O thread, which reads that connection's next message only
    // after this returns; other connections go on meanwhile. Must not throw.
    using MessageHandler =
        std::function<void(const std::shared_ptr<ServerConnection>& connection, std::string message)>;
    // Runs on the accept thread before a connection is served; false closes it unserved. Keep
    // it quick (it holds up every accept on the name) and never stop or destroy a server in it.
    using AcceptFilter = std::function<bool(const PeerCredentials& client)>;

    MessageServer(std::string name, MessageHandler on_message, AcceptFilter accept_filter = {},
                  std::size_t max_message_bytes = kDefaultMaxMessageBytes);
    // Stops first.
    ~MessageServer();
    MessageServer(const MessageServer&) = delete;
    MessageServer& operator=(const MessageServer&) = delete;

    // Starts accepting; true when already listening. When this process already listens on the
    // name, this server joins that socket and takes every new connection from now on, while
    // older servers keep the connections they have. False when the name cannot be bound
    // (listen_error() says why: address_in_use when another process holds it).
    bool listen();
    std::error_code listen_error() const;
    bool is_listening() const;
    // Stops accepting, closes every connection of this server and returns once none of its
    // threads runs a callback any more; listen() may start it again. Waits for callbacks in
    // progress, so whatever they wait on must not wait on the caller. May be called from this
    // server's own callbacks: the calling thread then ends after its callback returns.
    void stop();
    // Connections whose I/O thread still runs.
    std::size_t connection_count() const;
    // Those of them whose client runs as uid.
    std::size_t connection_count(uid_t uid) const;
    const std::string& name() const { return name_; }

private:
    std::shared_ptr<ServerCore> core() const;

    const std::string name_;
    const MessageHandler on_message_;
    const AcceptFilter accept_filter_;
    const std::size_t max_message_bytes_;
    mutable std::mutex mutex_;
    std::shared_ptr<ServerCore> core_;  // the current listening run
    std::error_code listen_error_;
};

}  // namespace platform
