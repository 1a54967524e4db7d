// One listening run of a MessageServer: its place in the listener registry and its
// connections with their I/O threads. Internal to platform.
//
// Shared between the server and each of its I/O threads, so a thread that stops or destroys
// the server from inside its own callback can still finish its loop afterwards.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/message_listener_registry.h"
#include "platform/message_server.h"

namespace platform {

class SocketConnection;

class ServerCore final : public detail::ConnectionSink, public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(std::string name, MessageServer::MessageHandler on_message, MessageServer::AcceptFilter accept_filter,
               std::size_t max_message_bytes);

    std::error_code listen();
    bool is_listening() const;
    void stop();
    std::size_t connection_count() const;
    std::size_t connection_count(uid_t uid) const;
    void adopt(UniqueFd socket, const PeerCredentials& peer) override;

private:
    struct Link {
        std::shared_ptr<SocketConnection> connection;
        std::thread thread;
    };

    void set_listening(bool listening);
    void serve(const std::shared_ptr<SocketConnection>& connection);
    void reap_finished_locked();
    static void end_threads(std::vector<Link>& links);

    const std::string name_;
    const MessageServer::MessageHandler on_message_;
    const MessageServer::AcceptFilter accept_filter_;
    const std::size_t max_message_bytes_;
    // Held through a whole stop(), so a concurrent stop() returns only once threads are joined.
    std::mutex stop_mutex_;
    mutable std::mutex mutex_;  // guards the two below
    bool listening_ = false;    // false once stopped: a core serves one listening run
    std::vector<Link> links_;
};

}  // namespace platform
