#include "companions/vams/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "companions/vams/connection_limits.h"
#include "companions/vams/daemon_log.h"
#include "companions/vams/file_change_watch.h"
#include "companions/vams/pid_file.h"
#include "companions/vams/realtime/realtime_choice.h"
#include "companions/vams/realtime/realtime_switch.h"
#include "companions/vams/scan_service.h"
#include "companions/vams/settings_service.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"
#include "gui/scanning/exclusions.h"
#include "platform/escaped_text.h"
#include "platform/message_server.h"
#include "platform/message_socket.h"
#include "platform/protection_settings.h"

namespace vams {
namespace {

constexpr std::chrono::seconds kSettingsCheckInterval{2};
// A whole exclusion list of 1 MiB and its framing.
constexpr std::size_t kMaxSettingsRequestSize = 2 * 1024 * 1024;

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

// Null, with the reason logged, when the file is held by another process or cannot be written.
std::unique_ptr<PidFile> take_pid_file(const std::string& path) {
    try {
        return std::make_unique<PidFile>(path);
    } catch (const std::exception& e) {
        log_line(LogLevel::Error, e.what());
        return nullptr;
    }
}

// The files that choose what real-time protection does: vam.ini and the exclusion list.
class ProtectionFiles {
public:
    explicit ProtectionFiles(const std::string& data_root)
        : settings_(data_root + "/" + platform::kSettingsFileName),
          exclusions_(data_root + "/" + scanning::kExclusionListFileName) {}
    // Asks both, so each forgets the change it saw.
    bool changed() {
        const bool settings = settings_.changed();
        const bool exclusions = exclusions_.changed();
        return settings || exclusions;
    }

private:
    FileChangeWatch settings_, exclusions_;
};

// Reloads on SIGHUP; returns on SIGTERM or SIGINT. The settings are read again on SIGHUP and
// whenever vam.ini or the exclusion list changed, looked at every kSettingsCheckInterval: whoever
// may write the files may change the setting, and needs no right to signal the server.
void serve_signals(const sigset_t& signals, SignatureStore& store, RealtimeSwitch& realtime,
                   const DaemonOptions& options, ProtectionFiles& files) {
    const timespec interval{kSettingsCheckInterval.count(), 0};
    for (;;) {
        const int signal_number = ::sigtimedwait(&signals, nullptr, &interval);
        if (signal_number < 0) {
            if (files.changed()) realtime.apply(choose_realtime(options.data_root, options));
            continue;
        }
        if (signal_number != SIGHUP) return;
        files.changed();
        realtime.apply(choose_realtime(options.data_root, options));
        if (reload(store)) realtime.databases_changed();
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
    SettingsService settings(options.data_root, options.administrators);
    platform::MessageServer* settings_ref = nullptr;
    platform::MessageServer settings_server(
        platform::settings_socket_name(options.instance),
        [&](const std::shared_ptr<platform::ServerConnection>& connection, const std::string& message) {
            connection->send(settings.answer(connection->peer(), connection->peer_groups(), message));
        },
        [&](const platform::PeerCredentials& client) {
            return settings_ref != nullptr && admit(*settings_ref, client);
        },
        kMaxSettingsRequestSize);
    settings_ref = &settings_server;
    // Before the request socket, whose connections tell tests and the service control that the
    // server is up. Scans go on without it; only changes through the server wait for a start.
    if (!settings_server.listen())
        log_line(LogLevel::Error, "cannot serve the settings socket: " + settings_server.listen_error().message());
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
        ProtectionFiles files(options.data_root);  // before the first read, so no change slips between
        RealtimeSwitch realtime(options, store);
        realtime.apply(choose_realtime(options.data_root, options));
        log_line(LogLevel::Info, "serving scan requests with " + std::to_string(options.workers) + " workers");
        serve_signals(signals, store, realtime, options, files);
        log_line(LogLevel::Info, "stopping");
    }
    service.close();  // releases I/O threads waiting on a full queue, so stop() cannot hang
    settings_server.stop();
    server.stop();
    return pid_file ? 0 : 1;
}

}  // namespace vams
