// The two sockets between the windowed program and the scan server: the request client, which
// sends one scan request per file, and the verdict server, which receives the verdicts.
//
// Main thread only, except the verdict sink: it runs on the verdict connection's I/O thread,
// which reads that connection's next verdict only after the sink returns. The windowed program
// hands each verdict to the main thread with a blocking queued connection and passes it through
// a VerdictGate there. The destructor waits for sink calls in progress, so a sink waiting on the
// main thread must be released before the main thread destroys the link.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/scanlink/request_relinker.h"
#include "gui/scanlink/requested_paths.h"
#include "platform/message_client.h"
#include "platform/message_server.h"

namespace scanlink {

// What the hidden label of the scan page says while the request link is down.
inline constexpr const char* kNoConnectionText = "no connection to server";

// A verdict is a detection name and a path of at most a page; anything far larger is no verdict
// and ends the connection that sent it.
inline constexpr std::size_t kMaxVerdictBytes = 64 * 1024;

class ScanLink final : public RequestRelinker {
public:
    using VerdictSink = std::function<void(const platform::PeerCredentials& peer, std::string message)>;
    using Logger = std::function<void(const std::string& line)>;

    // Nothing is connected until startconnection(). instance and own_uid name the sockets
    // (tests use an instance of their own); log defaults to the "vamgui" component log.
    ScanLink(VerdictSink sink, RequestedPaths& requested,
             std::string instance = std::string(platform::kDefaultInstance), uid_t own_uid = ::getuid(),
             Logger log = {});
    // The request client first, then every verdict server, so no sink runs afterwards.
    ~ScanLink() override;
    ScanLink(const ScanLink&) = delete;  // owns its sockets
    ScanLink& operator=(const ScanLink&) = delete;

    // A new verdict server listening (earlier ones keep the connections they hold, so no verdict
    // on its way is lost) and a new request client connected once. True when the link is up.
    bool startconnection() override;
    bool connect_again() override;

    // The request client is connected to a root or own-user server and a verdict server listens.
    bool connected() const;
    // The text of the scan page's hidden label: kNoConnectionText after a failed connect, empty
    // once connected.
    const std::string& connection_label() const { return label_; }

    // Before a scan run walks: one re-link when the link is down. False when it is still down;
    // the run then does not walk.
    bool prepare_run();

    enum class SendResult {
        Sent,         // queued, and the path remembered as requested
        PathRefused,  // a path the scan server refuses (see scan_request): skip the file
        LinkDown,     // no request can go out: the run should stop and say so
    };
    // Queues the request for path at level and remembers the path as requested.
    SendResult send_scan_request(std::string_view path, int level);
    // Waits until the request client has taken every queued request; at once when not connected.
    bool drain();
    // Waits at most timeout until at most limit requests wait to go out; true when they do or
    // when not connected (the next request then finds the link down).
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds timeout);
    // The requests queued and not yet taken for sending.
    std::size_t queued_requests() const;

    std::size_t verdict_server_count() const { return servers_.size(); }

private:
    bool connect_client();

    const VerdictSink sink_;
    RequestedPaths& requested_;
    const std::string instance_;
    const uid_t own_uid_;
    const Logger log_;
    std::vector<std::unique_ptr<platform::MessageServer>> servers_;
    std::unique_ptr<platform::MessageClient> client_;
    std::string label_;
};

}  // namespace scanlink
