// Which verdicts the windowed program shows and acts on. Anyone on the machine can connect to the
// verdict socket, so a verdict is taken only from a peer running as root (the installed scan
// server) or as this user (a scan server started from the build tree); any other is logged and
// dropped. Of those taken, a detection is acted on only when it names a path that this program
// run has requested and that has no detection verdict yet (RequestedPaths); any other is shown
// but never acted on, and logged. The log is rate-limited, so a flood of forged verdicts cannot
// flood the system log.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/scanlink/requested_paths.h"
#include "gui/scanlink/scan_messages.h"
#include "platform/message_socket.h"

namespace scanlink {

// Root or the user; the accept filter of the verdict socket and the gate both ask this.
bool trusted_verdict_peer(const platform::PeerCredentials& peer, uid_t own_uid);

// Shortens text to a loggable line: bytes outside printable ASCII as \xNN, at most 200 bytes.
std::string loggable(std::string_view text);

// A verdict from a trusted peer.
struct AdmittedVerdict {
    VerdictReply reply;
    // "ok", or a detection that took its request: to act on. False for a detection of a path
    // not awaiting a verdict, which is only shown.
    bool requested = false;
    friend bool operator==(const AdmittedVerdict&, const AdmittedVerdict&) = default;
};

class VerdictGate {
public:
    using Clock = std::chrono::steady_clock;
    using Logger = std::function<void(const std::string& line)>;

    // At most this many log lines a minute; the rest are counted into the next line.
    static constexpr int kLogLinesPerMinute = 10;

    // log defaults to platform::log_component_line("vamgui", ...).
    VerdictGate(RequestedPaths& requested, uid_t own_uid, Logger log = {});

    // The verdict of a trusted peer; nullopt when it is dropped (and logged). A detection takes
    // its request from the registry, so a second verdict for one request is not requested.
    std::optional<AdmittedVerdict> admit(const platform::PeerCredentials& peer, std::string_view message,
                                         Clock::time_point now);

private:
    void log_drop(const std::string& line, Clock::time_point now);

    RequestedPaths& requested_;
    const uid_t own_uid_;
    const Logger log_;
    Clock::time_point window_start_{};
    int lines_in_window_ = 0;
    std::size_t unlogged_ = 0;
};

}  // namespace scanlink
