/*
 * Keeps the program's two-socket link to the scan server. Each startconnection adds a new verdict
 * MessageServer, replaces the request client, and has connect_client check who serves the request
 * socket. Verdict messages go straight to the sink with their sender's credentials. Each request's
 * path is recorded in RequestedPaths before it is written, so that detections can be matched.
 * connected() needs a connected client and at least one listening server; label_ carries the
 * no-connection text whenever a connect or a write fails.
 */
#include "gui/scanlink/scan_link.h"

#include "gui/scanlink/scan_messages.h"
#include "gui/scanlink/verdict_gate.h"
#include "platform/component_log.h"

namespace scanlink {

ScanLink::ScanLink(VerdictSink sink, RequestedPaths& requested, std::string instance, uid_t own_uid, Logger log)
    : sink_(std::move(sink)),
      requested_(requested),
      instance_(std::move(instance)),
      own_uid_(own_uid),
      log_(log ? std::move(log)
               : Logger([](const std::string& line) { platform::log_component_line("vamgui", line); })) {}

ScanLink::~ScanLink() {
    client_.reset();
    // Newest first: the newest server holds the shared listening socket last.
    while (!servers_.empty()) servers_.pop_back();
}

bool ScanLink::startconnection() {
    // Copies for the peer check, which captures them by value rather than through this.
    const uid_t own_uid = own_uid_;
    const Logger log = log_;
    auto server = std::make_unique<platform::MessageServer>(
        platform::verdict_socket_name(own_uid_, instance_),
        [sink = sink_](const std::shared_ptr<platform::ServerConnection>& connection, std::string message) {
            sink(connection->peer(), std::move(message));
        },
        [own_uid, log](const platform::PeerCredentials& peer) {
            // A refused peer is logged with its uid and pid, and returning false turns the
            // connection away.
            if (trusted_verdict_peer(peer, own_uid)) return true;
            log("verdict connection refused: uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) +
                ") is neither root nor this user");
            return false;
        },
        kMaxVerdictBytes);
    // A server that cannot listen is still kept; connected() then relies on another one that is
    // listening.
    if (!server->listen()) log_("cannot serve verdicts on the verdict socket: " + server->listen_error().message());
    // Earlier servers are never dropped here; each set-up adds one.
    servers_.push_back(std::move(server));

    // The client being replaced would never be written to again; it only held a connection.
    client_ = std::make_unique<platform::MessageClient>(platform::request_socket_name(instance_), nullptr);
    return connect_client();
}

bool ScanLink::connect_again() {
    // Never set up yet, so the full set-up runs.
    if (!client_) return startconnection();
    return connect_client();
}

bool ScanLink::connect_client() {
    bool up = client_->connect();
    if (up) {
        const auto server = client_->server_credentials();
        // Missing server credentials are treated like a foreign owner.
        if (!server || (server->uid != 0 && server->uid != own_uid_)) {
            // Someone else holds the request socket's name: paths sent there would tell a
            // stranger what this user has on disk.
            log_("request socket served by uid " + (server ? std::to_string(server->uid) : std::string("?")) +
                 ", neither root nor this user; not sending to it");
            client_->disconnect();
            up = false;
        }
    }
    // A connected client counts as up only while some verdict server is listening too.
    up = up && connected();
    // The label is empty while up.
    label_ = up ? std::string() : std::string(kNoConnectionText);
    return up;
}

bool ScanLink::connected() const {
    if (!client_ || !client_->is_connected()) return false;
    for (const auto& server : servers_)
        if (server->is_listening()) return true;
    return false;
}

bool ScanLink::prepare_run() {
    if (connected()) return true;
    return startconnection();
}

ScanLink::SendResult ScanLink::send_scan_request(std::string_view path, int level) {
    std::string request = scan_request(path, level);
    // An empty request means scan_request refused the path: per the log text, one that is not
    // absolute or is longer than kMaxRequestPathBytes.
    if (request.empty()) {
        log_("not sent to the scan server (it takes absolute paths of at most " + std::to_string(kMaxRequestPathBytes) +
             " bytes): \"" + loggable(path) + "\"");
        return SendResult::PathRefused;
    }
    // Nothing is recorded while the link is down.
    if (!connected()) return SendResult::LinkDown;
    // Remembered first: the verdict may be back before write() returns.
    requested_.add(std::string(path));
    // A failed write leaves its path recorded, to age out like any unanswered request.
    if (client_->write(std::move(request))) return SendResult::Sent;
    label_ = kNoConnectionText;
    return SendResult::LinkDown;
}

bool ScanLink::drain() {
    return client_ && client_->drain();
}

bool ScanLink::wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) {
    // With no client there is no queue to wait on, so this reports room at once.
    return !client_ || client_->wait_for_room(limit, timeout);
}

std::size_t ScanLink::queued_requests() const {
    return client_ ? client_->queued_messages() : 0;
}

}  // namespace scanlink
