#include "companions/vams/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "companions/vams/connection_limits.h"
#include "companions/vams/log.h"
#include "companions/vams/pid_file.h"
#include "companions/vams/scan_service.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"
#include "platform/message_server.h"
#include "platform/message_socket.h"

namespace vams {
namespace {

sigset_t control_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// The classic double fork: no controlling terminal, not a session leader, stdio on /dev/null.
bool detach() {
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid > 0) ::_exit(0);
    ::setsid();
    pid = ::fork();
    if (pid < 0) return false;
    if (pid > 0) ::_exit(0);
    if (::chdir("/") != 0) return false;
    ::umask(022);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::close(null);
    return true;
}

void handle_request(ScanService& service, const platform::ServerConnection& connection, const std::string& text) {
    const platform::PeerCredentials& peer = connection.peer();
    std::string why;
    auto request = parse_scan_request(text, &why);
    if (!request) {
        log_limited("bad request", LogLevel::Warning,
                    "request of uid " + std::to_string(peer.uid) + " refused: " + why);
        return;
    }
    service.submit(ScanJob{Identity{peer.uid, peer.gid, connection.peer_groups()}, std::move(*request)});
}

}  // namespace

int run_daemon(const DaemonOptions& options) {
    const sigset_t signals = control_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread exists, so all inherit it
    ::signal(SIGPIPE, SIG_IGN);

    SignatureStore store(options.signatures, options.names);
    std::string why;
    if (!store.load(&why)) {
        log_line(LogLevel::Error, "cannot load the databases: " + why);
        return 1;
    }
    if (!options.foreground) {
        if (!detach()) {
            log_line(LogLevel::Error, "cannot detach from the terminal");
            return 1;
        }
        log_to_syslog(true);
    }
    VerdictRoutes routes([&](uid_t uid) { return platform::verdict_socket_name(uid, options.instance); });
    ScanService service(store, routes, options.workers, std::uint64_t{options.max_file_size_mib} << 20);
    platform::MessageServer* server_ref = nullptr;
    platform::MessageServer server(
        platform::request_socket_name(options.instance),
        [&](const std::shared_ptr<platform::ServerConnection>& connection, std::string message) {
            handle_request(service, *connection, message);
        },
        [&](const platform::PeerCredentials& client) {
            if (server_ref != nullptr && admits_connection(client.uid, {server_ref->connection_count(),
                                                                        server_ref->connection_count(client.uid)}))
                return true;
            log_limited("too many connections", LogLevel::Warning,
                        "connection of uid " + std::to_string(client.uid) + " refused: too many connections");
            return false;
        },
        kMaxRequestSize);
    server_ref = &server;
    if (!server.listen()) {
        log_line(LogLevel::Error, "cannot serve the request socket: " + server.listen_error().message());
        return 1;
    }
    // Only once the instance is ours: a second server on it must not touch the first one's file.
    std::unique_ptr<PidFile> pid_file;
    try {
        pid_file = std::make_unique<PidFile>(options.pid_file);
    } catch (const std::exception& e) {
        log_line(LogLevel::Error, e.what());
        service.close();
        server.stop();
        return 1;
    }
    log_line(LogLevel::Info, "serving scan requests with " + std::to_string(options.workers) + " workers");

    for (;;) {
        int signal_number = 0;
        if (::sigwait(&signals, &signal_number) != 0) continue;
        if (signal_number != SIGHUP) break;
        if (store.load(&why))
            log_line(LogLevel::Info, "databases reloaded");
        else
            log_line(LogLevel::Error, "reload failed, the databases loaded before stay in use: " + why);
    }
    log_line(LogLevel::Info, "stopping");
    service.close();  // releases I/O threads waiting on a full queue, so stop() cannot hang
    server.stop();
    return 0;
}

}  // namespace vams
