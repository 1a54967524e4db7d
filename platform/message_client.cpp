/*
 * Manages one replaceable ClientLink behind a shared_ptr. open_link builds and starts a new link
 * under connect_mutex_. Every other call copies link_ under mutex_ and then works on that copy
 * without the lock. The copied share keeps the link alive for the whole call, even if disconnect()
 * or a reconnect replaces link_ meanwhile.
 */
#include "platform/message_client.h"

#include <system_error>
#include <utility>

#include "platform/message_client_link.h"
#include "platform/message_socket_io.h"

namespace platform {

MessageClient::MessageClient(std::string name, MessageHandler on_message, std::size_t max_message_bytes)
    : name_(std::move(name)), on_message_(std::move(on_message)), max_message_bytes_(max_message_bytes) {}

MessageClient::~MessageClient() {
    disconnect();
}

bool MessageClient::connect() {
    return open_link(true);
}

bool MessageClient::try_connect() {
    return open_link(false);
}

bool MessageClient::open_link(bool wait_for_backlog) {
    // Held for the whole attempt so two connects cannot both build a link. mutex_ is held only
    // briefly, so status and write calls are not blocked while a connect waits.
    std::lock_guard connecting(connect_mutex_);
    // A live link makes this succeed with no new connection; a dead one is closed first and then
    // replaced.
    if (auto current = link()) {
        if (current->alive()) return true;
        current->close();  // its thread has ended or is ending: joining is brief
    }
    std::error_code error;
    UniqueFd socket =
        socket_io::connect_to(name_, error, wait_for_backlog ? socket_io::Wait::kYes : socket_io::Wait::kNo);
    const auto server = socket ? socket_io::peer_credentials(socket.get()) : std::nullopt;
    // A socket whose peer credentials cannot be read is dropped and reported as not_connected.
    if (socket && !server) error = std::make_error_code(std::errc::not_connected);
    std::shared_ptr<ClientLink> fresh;
    if (server) {
        try {
            fresh = std::make_shared<ClientLink>(std::move(socket), *server, on_message_, max_message_bytes_);
            fresh->start();
        } catch (const std::system_error& refused) {  // no thread or descriptor to be had
            fresh.reset();
            error = refused.code();
        }
    }
    std::lock_guard lock(mutex_);
    // Stored even when null, so a failed attempt also clears the old dead link and records why it
    // failed.
    link_ = fresh;
    connect_error_ = error;
    return fresh != nullptr;
}

std::error_code MessageClient::connect_error() const {
    std::lock_guard lock(mutex_);
    return connect_error_;
}

bool MessageClient::is_connected() const {
    const auto current = link();
    return current && current->alive();
}

std::optional<PeerCredentials> MessageClient::server_credentials() const {
    const auto current = link();
    if (!current || !current->alive()) return std::nullopt;
    return current->server();
}

bool MessageClient::write(std::string text) {
    const auto current = link();
    return current && current->enqueue(std::move(text), ClientLink::Throttle::kWait);
}

bool MessageClient::try_write(std::string text) {
    const auto current = link();
    return current && current->enqueue(std::move(text), ClientLink::Throttle::kRefuse);
}

bool MessageClient::drain() {
    const auto current = link();
    return current && current->drain();
}

bool MessageClient::wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) {
    const auto current = link();
    // With no link nothing is queued, so the room counts as available.
    return !current || current->wait_for_room(limit, timeout);
}

std::size_t MessageClient::queued_messages() const {
    const auto current = link();
    return current ? current->queued_messages() : 0;
}

void MessageClient::disconnect() {
    // Every caller closes the same link, so each returns only once its thread has ended.
    const auto current = link();
    if (!current) return;
    current->close();
    std::lock_guard lock(mutex_);
    // Clears link_ only if no connect has installed a newer link in the meantime.
    if (link_ == current) link_.reset();
}

std::shared_ptr<ClientLink> MessageClient::link() const {
    std::lock_guard lock(mutex_);
    return link_;
}

}  // namespace platform
