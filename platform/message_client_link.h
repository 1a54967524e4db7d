// One connection of a MessageClient and its I/O thread. Internal to platform.
//
// The thread owns a share of the link, so disconnecting or destroying the client from inside
// its own callback leaves the thread something to finish its loop on.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_framing.h"
#include "platform/message_socket_io.h"

namespace platform {

class ClientLink : public std::enable_shared_from_this<ClientLink> {
public:
    ClientLink(UniqueFd socket, const PeerCredentials& server, MessageClient::MessageHandler on_message,
               std::size_t max_message_bytes);
    // Joins the I/O thread, or lets it go when the thread itself drops the last share.
    ~ClientLink();
    ClientLink(const ClientLink&) = delete;  // owns the socket and the I/O thread
    ClientLink& operator=(const ClientLink&) = delete;

    void start();
    bool alive() const;
    const PeerCredentials& server() const { return server_; }
    enum class Throttle { kWait, kRefuse };
    bool enqueue(std::string text, Throttle throttle);
    bool drain();
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds timeout);
    std::size_t queued_messages() const;
    // Asks the I/O thread to end and waits for it, except on the I/O thread itself.
    void close();

private:
    bool on_io_thread() const;
    void run();
    bool step();
    bool has_output();
    bool send_output();
    bool receive();
    void end();

    const UniqueFd socket_;
    const PeerCredentials server_;
    const MessageClient::MessageHandler on_message_;
    socket_io::WakeUp wake_;

    mutable std::mutex mutex_;         // guards the seven below
    std::condition_variable drained_;  // also told when the queue shrinks to room_limit_
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t room_waiters_ = 0;
    std::size_t room_limit_ = 0;  // the largest limit a waiter in wait_for_room asked for
    bool alive_ = true;
    bool stop_requested_ = false;

    // Touched by the I/O thread only.
    std::string sending_;
    std::vector<std::string_view> packets_;  // views into sending_
    std::size_t next_packet_ = 0;
    FrameJoiner joiner_;
    std::vector<char> buffer_;

    std::mutex join_mutex_;  // one joiner at a time
    std::thread thread_;
};

}  // namespace platform
