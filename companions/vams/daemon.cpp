#include "companions/vams/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "companions/vams/connection_limits.h"
#include "companions/vams/daemon_log.h"
#include "companions/vams/pid_file.h"
#include "companions/vams/realtime/realtime_protection.h"
#include "companions/vams/realtime/written_threat_quarantine.h"
#include "companions/vams/scan_service.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"
#include "platform/escaped_text.h"
#include "platform/message_server.h"
#include "platform/message_socket.h"
#include "platform/mount_selection.h"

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

// An empty file loads without error, and so does one whose first byte is a Ctrl-Z (which ends
// a database file): both leave a database that finds nothing, which must not pass unnoticed.
void warn_about_empty_databases(const SignatureStore& store) {
    const auto databases = store.current();
    const auto warn = [](const std::string& path, const char* kind, const char* found_by) {
        log_line(LogLevel::Warning, std::string(kind) + " database " + platform::escape_control_characters(path) +
                                        " holds no records: no file will be found by its " + found_by);
    };
    if (databases->signatures->detection_names.size() == 0) warn(store.signatures_path(), "signature", "content");
    if (databases->names->detection_names.size() == 0) warn(store.names_path(), "names", "name");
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

bool admit(const platform::MessageServer& server, const platform::PeerCredentials& client) {
    if (admits_connection(client.uid, {server.connection_count(), server.connection_count(client.uid)})) return true;
    log_limited("too many connections", LogLevel::Warning,
                "connection of uid " + std::to_string(client.uid) + " refused: too many connections");
    return false;
}

bool reload(SignatureStore& store) {
    std::string why;
    if (!store.load(&why)) {
        log_line(LogLevel::Error, "reload failed, the databases loaded before stay in use: " + why);
        return false;
    }
    log_line(LogLevel::Info, "databases reloaded");
    warn_about_empty_databases(store);
    return true;
}

// The log line is what the tray notice reads; a program run in a loop must not flood it, nor hide
// what was found in written files.
void log_finding(const RealtimeFinding& finding, const std::string& outcome) {
    const std::string where = platform::escape_control_characters(finding.path);
    const std::string who = " (pid " + std::to_string(finding.pid) + ")";
    if (finding.kind == RealtimeFinding::Kind::ExecutionRefused)
        log_limited("realtime refusal", LogLevel::Warning,
                    "real-time protection refused to run " + where + ": " + finding.detection + who);
    else if (finding.kind == RealtimeFinding::Kind::RanBeforeVerdict)
        log_limited("realtime finding", LogLevel::Warning,
                    "real-time protection found " + finding.detection + " in " + where +
                        " after it ran: its scan outlasted the wait" + who);
    else
        log_limited("realtime finding", LogLevel::Warning,
                    "real-time protection found " + finding.detection + " in written file " + where + who +
                        (outcome.empty() ? "" : ": " + platform::escape_control_characters(outcome)));
}

// Null when real-time protection is not wanted or cannot run; the scan server serves on.
std::unique_ptr<RealtimeProtection> start_realtime(const DaemonOptions& options, SignatureStore& store) {
    if (!options.realtime) return nullptr;
    RealtimeSettings settings;
    // By default the disks "My Computer" walks, whole; a chosen folder watches only its mount.
    settings.watched = options.realtime_paths.empty() ? platform::my_computer_roots() : options.realtime_paths;
    settings.mark_kind = options.realtime_paths.empty() ? MarkKind::FileSystem : MarkKind::Mount;
    settings.answer_within = std::chrono::milliseconds(options.realtime_wait_ms);
    settings.max_file_bytes = std::uint64_t{options.max_file_size_mib} << 20;
    const auto on_finding = [quarantine = options.realtime_quarantine,
                             data_root = options.data_root](const RealtimeFinding& finding) {
        const bool move = quarantine && finding.kind == RealtimeFinding::Kind::Written;
        log_finding(finding, move ? quarantine_written_threat(data_root, finding) : std::string());
    };
    auto realtime = std::make_unique<RealtimeProtection>(store, std::move(settings), on_finding);
    std::string why;
    if (!realtime->start(&why)) {
        log_line(LogLevel::Error, "real-time protection is off: " + why);
        return nullptr;
    }
    std::string watched;
    for (const auto& path : realtime->watching())
        watched += (watched.empty() ? "" : ", ") + platform::escape_control_characters(path);
    log_line(LogLevel::Info, "real-time protection on, watching " + watched);
    return realtime;
}

// Null, with the reason logged, when the file is held by another process or cannot be written.
std::unique_ptr<PidFile> take_pid_file(const std::string& path) {
    try {
        return std::make_unique<PidFile>(path);
    } catch (const std::exception& e) {
        log_line(LogLevel::Error, e.what());
        return nullptr;
    }
}

// Reloads on SIGHUP; returns on SIGTERM or SIGINT.
void serve_signals(const sigset_t& signals, SignatureStore& store, RealtimeProtection* realtime) {
    for (;;) {
        int signal_number = 0;
        if (::sigwait(&signals, &signal_number) != 0) continue;
        if (signal_number != SIGHUP) return;
        if (reload(store) && realtime != nullptr) realtime->databases_changed();
    }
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
    warn_about_empty_databases(store);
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
        [&](const std::shared_ptr<platform::ServerConnection>& connection, const std::string& message) {
            handle_request(service, *connection, message);
        },
        [&](const platform::PeerCredentials& client) { return server_ref != nullptr && admit(*server_ref, client); },
        kMaxRequestSize);
    server_ref = &server;
    if (!server.listen()) {
        log_line(LogLevel::Error, "cannot serve the request socket: " + server.listen_error().message());
        return 1;
    }
    // Only once the instance is ours: a second server on it must not touch the first one's file.
    const auto pid_file = take_pid_file(options.pid_file);
    if (pid_file) {
        const auto realtime = start_realtime(options, store);
        log_line(LogLevel::Info, "serving scan requests with " + std::to_string(options.workers) + " workers");
        serve_signals(signals, store, realtime.get());
        log_line(LogLevel::Info, "stopping");
    }
    service.close();  // releases I/O threads waiting on a full queue, so stop() cannot hang
    server.stop();
    return pid_file ? 0 : 1;
}

}  // namespace vams
