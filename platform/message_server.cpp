#include "platform/message_server.h"

#include <utility>

#include "platform/message_server_core.h"

namespace platform {

MessageServer::MessageServer(std::string name, MessageHandler on_message, AcceptFilter accept_filter,
                             std::size_t max_message_bytes)
    : name_(std::move(name)),
      on_message_(std::move(on_message)),
      accept_filter_(std::move(accept_filter)),
      max_message_bytes_(max_message_bytes) {}

MessageServer::~MessageServer() {
    stop();
}

bool MessageServer::listen() {
    std::lock_guard lock(mutex_);
    if (core_ && core_->is_listening()) return true;
    // Each run gets a fresh core: threads of a stopped run may still be finishing in it.
    core_ = std::make_shared<ServerCore>(name_, on_message_, accept_filter_, max_message_bytes_);
    listen_error_ = core_->listen();
    return !listen_error_;
}

std::error_code MessageServer::listen_error() const {
    std::lock_guard lock(mutex_);
    return listen_error_;
}

bool MessageServer::is_listening() const {
    const auto current = core();
    return current && current->is_listening();
}

void MessageServer::stop() {
    // Not under mutex_: a callback of this server may call in here while stop() waits for it.
    if (const auto current = core()) current->stop();
}

std::size_t MessageServer::connection_count() const {
    const auto current = core();
    return current ? current->connection_count() : 0;
}

std::size_t MessageServer::connection_count(uid_t uid) const {
    const auto current = core();
    return current ? current->connection_count(uid) : 0;
}

std::shared_ptr<ServerCore> MessageServer::core() const {
    std::lock_guard lock(mutex_);
    return core_;
}

}  // namespace platform
