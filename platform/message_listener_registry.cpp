#include "platform/message_listener_registry.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::detail {

namespace {

// How long the accept thread rests when the process is out of descriptors; retrying at once
// would spin on the still-pending connection.
constexpr int kOutOfDescriptorsPauseMs = 100;

struct Listener {
    UniqueFd socket;
    socket_io::WakeUp wake;
    std::thread accept_thread;
    std::vector<std::weak_ptr<ConnectionSink>> sinks;  // oldest first
};

class Registry {
public:
    // Never destroyed, so servers that outlive main() still find it.
    static Registry& instance() {
        static auto* registry = new Registry;
        return *registry;
    }

    std::error_code attach(const std::string& name, std::weak_ptr<ConnectionSink> sink);
    void detach(const std::string& name, const ConnectionSink* sink);

private:
    void accept_loop(Listener& listener);
    bool wait_for_connection(Listener& listener, int pause_ms);
    std::shared_ptr<ConnectionSink> newest_sink(Listener& listener);

    // Held across binding and closing, so a name this process is releasing is free again
    // before anyone here binds it anew. The accept threads never take it.
    std::mutex lifecycle_;
    // Guards listeners_ and every sinks list; held only briefly.
    std::mutex sinks_;
    std::map<std::string, std::unique_ptr<Listener>> listeners_;
};

std::error_code Registry::attach(const std::string& name, std::weak_ptr<ConnectionSink> sink) {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard lock(sinks_);
        if (auto found = listeners_.find(name); found != listeners_.end()) {
            found->second->sinks.push_back(std::move(sink));
            return {};
        }
    }
    std::error_code error;
    auto listener = std::make_unique<Listener>();
    listener->socket = socket_io::listen_on(name, error);
    if (error) return error;
    listener->sinks.push_back(std::move(sink));
    listener->accept_thread = std::thread([this, raw = listener.get()] { accept_loop(*raw); });
    std::lock_guard lock(sinks_);
    listeners_.emplace(name, std::move(listener));
    return {};
}

void Registry::detach(const std::string& name, const ConnectionSink* sink) {
    std::lock_guard lifecycle(lifecycle_);
    std::unique_ptr<Listener> closing;
    {
        std::lock_guard lock(sinks_);
        auto found = listeners_.find(name);
        if (found == listeners_.end()) return;
        auto& sinks = found->second->sinks;
        std::erase_if(sinks, [sink](const std::weak_ptr<ConnectionSink>& weak) {
            const auto strong = weak.lock();
            return !strong || strong.get() == sink;
        });
        if (!sinks.empty()) return;
        closing = std::move(found->second);
        listeners_.erase(found);
    }
    closing->wake.notify();
    closing->accept_thread.join();
}

void Registry::accept_loop(Listener& listener) {
    int pause_ms = -1;
    while (wait_for_connection(listener, pause_ms)) {
        std::error_code error;
        UniqueFd connection = socket_io::accept_from(listener.socket.get(), error);
        pause_ms = error ? kOutOfDescriptorsPauseMs : -1;
        if (!connection) continue;
        const auto peer = socket_io::peer_credentials(connection.get());
        // A connection nobody is left to serve is closed here; its client sees the server leave.
        if (auto sink = newest_sink(listener); sink && peer) sink->adopt(std::move(connection), *peer);
    }
}

// False once the listener is closing. A pause (after a failed accept) waits for the wake-up
// alone before the socket is polled again.
bool Registry::wait_for_connection(Listener& listener, int pause_ms) {
    pollfd wake{listener.wake.fd(), POLLIN, 0};
    if (pause_ms >= 0 && ::poll(&wake, 1, pause_ms) > 0) return false;
    pollfd fds[2] = {{listener.socket.get(), POLLIN, 0}, wake};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return (fds[1].revents & POLLIN) == 0;
}

std::shared_ptr<ConnectionSink> Registry::newest_sink(Listener& listener) {
    std::lock_guard lock(sinks_);
    for (auto it = listener.sinks.rbegin(); it != listener.sinks.rend(); ++it)
        if (auto sink = it->lock()) return sink;
    return nullptr;
}

}  // namespace

std::error_code attach_listener(const std::string& name, std::weak_ptr<ConnectionSink> sink) {
    return Registry::instance().attach(name, std::move(sink));
}

void detach_listener(const std::string& name, const ConnectionSink* sink) {
    Registry::instance().detach(name, sink);
}

}  // namespace platform::detail
