/*
 * Filters verdict messages before they reach the windowed program. admit first checks that the
 * sender's uid is root or the program's own uid, then parses the reply; an "ok" reply is always
 * requested, and a detection is requested only when taking its path out of the shared
 * RequestedPaths registry succeeds. Drops and detections that are not acted on go to log_drop,
 * which keeps a one-minute window, the number of lines written in it and the number held back, and
 * appends that number to the next line it writes.
 */
#include "gui/scanlink/verdict_gate.h"

#include <cstdio>

#include "platform/component_log.h"

namespace scanlink {

bool trusted_verdict_peer(const platform::PeerCredentials& peer, uid_t own_uid) {
    return peer.uid == 0 || peer.uid == own_uid;
}

std::string loggable(std::string_view text) {
    constexpr std::size_t kMaxBytes = 200;
    std::string line;
    for (const char c : text) {
        // The limit is checked before each byte, so an escape added at 199 bytes can bring the
        // line to 203; "..." is added only when more text follows.
        if (line.size() >= kMaxBytes) {
            line += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            line.push_back(c);
        } else {
            char escaped[8];
            // Four characters and the terminating NUL fit in the buffer of 8.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        }
    }
    return line;
}

VerdictGate::VerdictGate(RequestedPaths& requested, uid_t own_uid, Logger log)
    : requested_(requested), own_uid_(own_uid), log_(log ? std::move(log) : Logger([](const std::string& line) {
          platform::log_component_line("vamgui", line);
      })) {}

std::optional<AdmittedVerdict> VerdictGate::admit(const platform::PeerCredentials& peer, std::string_view message,
                                                  Clock::time_point now) {
    if (!trusted_verdict_peer(peer, own_uid_)) {
        log_drop("verdict dropped: sent by uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) +
                     "), neither root nor this user: \"" + loggable(message) + "\"",
                 now);
        return std::nullopt;
    }
    VerdictReply reply = parse_verdict_reply(message);
    // An "ok" reply short-circuits, so take() is called only for a detection, and a successful
    // take removes the path so it can be taken only once.
    if (reply.clean || requested_.take(reply.path)) return AdmittedVerdict{std::move(reply), true};
    log_drop("verdict not acted on: \"" + loggable(reply.detection_name) + "\" for a path not awaiting a verdict: \"" +
                 loggable(reply.path) + "\"",
             now);
    return AdmittedVerdict{std::move(reply), false};
}

void VerdictGate::log_drop(const std::string& line, Clock::time_point now) {
    // A count of zero also starts a new window, so the window opens at the first drop after a
    // quiet spell rather than at a fixed time.
    if (lines_in_window_ == 0 || now - window_start_ >= std::chrono::minutes(1)) {
        window_start_ = now;
        lines_in_window_ = 0;
    }
    if (lines_in_window_ >= kLogLinesPerMinute) {
        ++unlogged_;
        return;
    }
    ++lines_in_window_;
    if (unlogged_ == 0) {
        log_(line);
    } else {
        // The held-back count rides on the first line logged in a new window and is then cleared.
        log_(line + " (" + std::to_string(unlogged_) + " more dropped before, not logged)");
        unlogged_ = 0;
    }
}

}  // namespace scanlink
