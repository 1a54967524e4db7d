// Sends verdicts to each requesting user's own verdict socket, one connection per user, made
// when first needed and made again when it is gone. A socket served by anyone but that user is
// never written to, and a user's program that stops reading or accepting only loses its own
// verdicts: neither the connect nor the send ever waits, and what waits to be sent is bounded
// per user by the client's write throttle.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/message_client.h"

namespace vams {

class VerdictRoutes {
public:
    using NameOf = std::function<std::string(uid_t)>;
    // `what` names the messages in log lines ("verdict", "notice").
    explicit VerdictRoutes(NameOf verdict_socket_name, std::string what = "verdict");
    ~VerdictRoutes();
    VerdictRoutes(const VerdictRoutes&) = delete;
    VerdictRoutes& operator=(const VerdictRoutes&) = delete;

    // False when the verdict could not be handed over (nobody serves the socket, a wrong
    // server, or the user's queue is full); the reason is logged.
    bool send(uid_t uid, const std::string& verdict);

private:
    struct Route {
        std::mutex mutex;
        std::unique_ptr<platform::MessageClient> client;
    };
    Route& route_for(uid_t uid);
    bool connect(Route& route, uid_t uid);

    const NameOf name_of_;
    const std::string what_;
    std::mutex mutex_;
    std::unordered_map<uid_t, std::unique_ptr<Route>> routes_;
};

}  // namespace vams
