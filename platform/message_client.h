// The connecting end of a message link: one connection, written through a queue, with one I/O
// thread that sends what is queued and hands each whole incoming message to a callback.
//
// Every member is safe to call from any thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/message_framing.h"
#include "platform/message_socket.h"

namespace platform {

class ClientLink;

class MessageClient {
public:
    // Runs on the I/O thread, which reads the next message only after this returns. Must not
    // throw. May be empty, which discards what arrives.
    using MessageHandler = std::function<void(std::string message)>;

    MessageClient(std::string name, MessageHandler on_message, std::size_t max_message_bytes = kDefaultMaxMessageBytes);
    // Disconnects first.
    ~MessageClient();
    MessageClient(const MessageClient&) = delete;
    MessageClient& operator=(const MessageClient&) = delete;

    // True once connected, and at once when already connected. Fails at once when nobody
    // listens (connect_error() says why); waits at most a few seconds for a server whose
    // backlog is full.
    bool connect();
    // As connect(), but never waits: a server whose backlog is full fails it at once
    // (resource_unavailable_try_again).
    bool try_connect();
    std::error_code connect_error() const;
    // False once the server closed or broke the link, or after disconnect().
    bool is_connected() const;
    // The server as the kernel saw it at connect(); empty when not connected.
    std::optional<PeerCredentials> server_credentials() const;

    // Queues text (framed when long) and returns; false at once, queuing nothing, when not
    // connected. While more than kWriteThrottleBytes wait in the queue, first waits for the
    // queue to drain, or for the link to end (then false). On the I/O thread it never waits.
    bool write(std::string text);
    // As write(), but false instead of waiting when the queue is over the throttle.
    bool try_write(std::string text);
    // Waits until the I/O thread has taken every queued message for sending. False at once when
    // not connected, false when the link ends first. On the I/O thread it cannot wait, and is
    // true only when the queue is empty already.
    bool drain();
    // Waits until at most limit messages wait in the queue, for at most timeout: flow control
    // for a producer that must stay responsive. True when at most limit wait, which includes a
    // link that has ended (its queue is dropped). On the I/O thread it never waits.
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds timeout);
    // The messages queued and not yet taken for sending; 0 when not connected.
    std::size_t queued_messages() const;
    // Ends the I/O thread and closes the connection; what is still queued is dropped. From the
    // I/O thread's own callback, the thread ends once the callback returns.
    void disconnect();

private:
    bool open_link(bool wait_for_backlog);
    std::shared_ptr<ClientLink> link() const;

    const std::string name_;
    const MessageHandler on_message_;
    const std::size_t max_message_bytes_;
    std::mutex connect_mutex_;  // one connect() at a time
    mutable std::mutex mutex_;  // guards the two below
    std::shared_ptr<ClientLink> link_;
    std::error_code connect_error_;
};

}  // namespace platform
