#include "platform/message_server_core.h"

#include <sys/socket.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/message_framing.h"
#include "platform/peer_groups.h"

namespace platform {

namespace {

// The server whose callback this thread is running, if any.
thread_local const ServerCore* tls_serving = nullptr;

}  // namespace

// The descriptor stays open until the last owner lets go, even after close(): a handler may
// still hold the connection, and a closed-and-reused descriptor would send to a stranger.
class SocketConnection final : public ServerConnection {
public:
    SocketConnection(UniqueFd socket, const PeerCredentials& peer)
        : socket_(std::move(socket)), peer_(peer), peer_groups_(platform::peer_groups(socket_.get())) {}

    const PeerCredentials& peer() const override { return peer_; }
    const std::vector<gid_t>& peer_groups() const override { return peer_groups_; }

    bool send(std::string_view text) override {
        std::lock_guard lock(send_mutex_);
        if (!open_) return false;
        for (const std::string_view packet : frame_packets(text)) {
            if (socket_io::send_packet(socket_.get(), packet, socket_io::Wait::kYes) != socket_io::Sent::kDone) {
                // Part of a framed text may be out; nothing sent later could be read right.
                close();
                return false;
            }
        }
        return true;
    }

    // shutdown() also wakes this connection's blocked recvmsg() and any blocked send().
    void close() override {
        open_ = false;
        ::shutdown(socket_.get(), SHUT_RDWR);
    }

    bool is_open() const { return open_; }
    int socket() const { return socket_.get(); }
    bool finished() const { return finished_; }
    void mark_finished() { finished_ = true; }

private:
    const UniqueFd socket_;
    const PeerCredentials peer_;
    const std::vector<gid_t> peer_groups_;
    std::mutex send_mutex_;
    std::atomic<bool> open_{true};
    std::atomic<bool> finished_{false};
};

ServerCore::ServerCore(std::string name, MessageServer::MessageHandler on_message,
                       MessageServer::AcceptFilter accept_filter, std::size_t max_message_bytes)
    : name_(std::move(name)),
      on_message_(std::move(on_message)),
      accept_filter_(std::move(accept_filter)),
      max_message_bytes_(max_message_bytes) {}

std::error_code ServerCore::listen() {
    // Listening before attaching: the accept thread may hand over a connection at once.
    set_listening(true);
    std::error_code error;
    try {
        error = detail::attach_listener(name_, weak_from_this());
    } catch (const std::system_error& refused) {  // no thread or descriptor to be had
        error = refused.code();
    }
    if (error) set_listening(false);
    return error;
}

void ServerCore::set_listening(bool listening) {
    std::lock_guard lock(mutex_);
    listening_ = listening;
}

bool ServerCore::is_listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

void ServerCore::stop() {
    std::unique_lock serial(stop_mutex_, std::defer_lock);
    // From its own callback a thread must not wait for a stop() that is waiting for it: when
    // another stop() is under way, that one closes and joins everything, this thread included.
    if (tls_serving == this) {
        if (!serial.try_lock()) return;
    } else {
        serial.lock();
    }
    bool was_listening = false;
    std::vector<Link> links;
    {
        std::lock_guard lock(mutex_);
        was_listening = std::exchange(listening_, false);
        links.swap(links_);
    }
    if (was_listening) detail::detach_listener(name_, this);
    for (Link& link : links) link.connection->close();
    end_threads(links);
}

std::size_t ServerCore::connection_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(links_, [](const Link& link) { return !link.connection->finished(); }));
}

std::size_t ServerCore::connection_count(uid_t uid) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(links_, [uid](const Link& link) {
        return !link.connection->finished() && link.connection->peer().uid == uid;
    }));
}

void ServerCore::adopt(UniqueFd socket, const PeerCredentials& peer) {
    if (accept_filter_ && !accept_filter_(peer)) return;
    auto connection = std::make_shared<SocketConnection>(std::move(socket), peer);
    std::lock_guard lock(mutex_);
    if (!listening_) return;
    reap_finished_locked();
    // Without a thread the connection closes unserved, as if refused by the filter.
    try {
        links_.push_back(
            {connection, std::thread([self = shared_from_this(), connection] { self->serve(connection); })});
    } catch (const std::system_error&) {}
}

void ServerCore::serve(const std::shared_ptr<SocketConnection>& connection) {
    tls_serving = this;
    const std::shared_ptr<ServerConnection> handle = connection;
    FrameJoiner joiner(max_message_bytes_);
    // One byte over the largest packet, so an oversized one arrives too long and breaks the
    // framing instead of being cut to a valid size.
    std::vector<char> buffer(kMaxChunkBytes + 1);
    for (;;) {
        const auto got = socket_io::receive_packet(connection->socket(), buffer, socket_io::Wait::kYes);
        if (got.what != socket_io::Received::kPacket) break;
        const auto step = joiner.push({buffer.data(), got.size});
        if (step == FrameJoiner::Step::kBroken || !connection->is_open()) break;
        if (step == FrameJoiner::Step::kMessage && on_message_) on_message_(handle, joiner.take());
    }
    connection->close();
    connection->mark_finished();
}

// Finished threads are joined when the next connection arrives, so a long-lived server keeps
// no trail of dead ones.
void ServerCore::reap_finished_locked() {
    std::vector<Link> finished;
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->connection->finished()) {
            finished.push_back(std::move(*it));
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
    end_threads(finished);
}

void ServerCore::end_threads(std::vector<Link>& links) {
    for (Link& link : links) {
        if (link.thread.get_id() == std::this_thread::get_id())
            link.thread.detach();
        else if (link.thread.joinable())
            link.thread.join();
    }
}

}  // namespace platform
