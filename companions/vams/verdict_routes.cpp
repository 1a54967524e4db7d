#include "companions/vams/verdict_routes.h"

#include "companions/vams/daemon_log.h"

namespace vams {

VerdictRoutes::VerdictRoutes(NameOf verdict_socket_name, std::string what)
    : name_of_(std::move(verdict_socket_name)), what_(std::move(what)) {}

VerdictRoutes::~VerdictRoutes() = default;

VerdictRoutes::Route& VerdictRoutes::route_for(uid_t uid) {
    const std::lock_guard lock(mutex_);
    auto& route = routes_[uid];
    if (!route) route = std::make_unique<Route>();
    return *route;
}

bool VerdictRoutes::connect(Route& route, uid_t uid) {
    // Verdicts are discarded on the windowed program's side, so it never sends us anything.
    route.client = std::make_unique<platform::MessageClient>(name_of_(uid), nullptr);
    // Never waits for a place in the backlog: a user who leaves their socket unattended would
    // hold a worker, and every other user's scans with it.
    if (!route.client->try_connect()) {
        const auto error = route.client->connect_error();
        const std::string why = error == std::errc::resource_unavailable_try_again
                                    ? "its " + what_ + " socket takes no connections"
                                    : error.message();
        log_limited(("no " + what_ + " socket").c_str(), LogLevel::Warning,
                    what_ + " for uid " + std::to_string(uid) + " not sent: " + why);
        route.client.reset();
        return false;
    }
    const auto server = route.client->server_credentials();
    if (!server || server->uid != uid) {
        // Another account took the user's socket name: it must not learn the user's verdicts.
        log_limited(("foreign " + what_ + " socket").c_str(), LogLevel::Warning,
                    what_ + " socket of uid " + std::to_string(uid) + " is served by uid " +
                        (server ? std::to_string(server->uid) : std::string("unknown")) + "; not sending");
        route.client.reset();
        return false;
    }
    return true;
}

bool VerdictRoutes::send(uid_t uid, const std::string& verdict) {
    Route& route = route_for(uid);
    const std::lock_guard lock(route.mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if ((!route.client || !route.client->is_connected()) && !connect(route, uid)) return false;
        if (route.client->try_write(verdict)) return true;
        if (route.client->is_connected()) {
            log_limited((what_ + " queue full").c_str(), LogLevel::Warning,
                        what_ + " for uid " + std::to_string(uid) + " dropped: its program is not reading");
            return false;
        }
        route.client.reset();  // the link went away: connect once more
    }
    return false;
}

}  // namespace vams
