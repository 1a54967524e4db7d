/*
 * Turns each message from the scan server's socket into a log line and, at most, one desktop
 * notice. A per-path map holds the time of each path's last notice, and a queue holds the times of
 * all notices shown within kQuiet. take() first drops entries older than kQuiet from both, then
 * shows a notice only for a path absent from the map while fewer than kShownPerMinute remain in
 * the queue.
 */
#include "companions/guardian/blocked_notices.h"

#include "platform/blocked_notice.h"
#include "platform/escaped_text.h"

namespace guardian {
namespace {

// Everything after the last '/', or the whole path when it has none; "/a/" gives an empty name.
std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BlockedNotices::Decision BlockedNotices::take(std::string_view message, Clock::time_point now) {
    const auto program = platform::parse_blocked_notice(message);
    // A message that does not parse gives an empty Decision, with no notice and an empty log,
    // which the tray takes as nothing to log.
    if (!program) return {};
    const std::string path = platform::escape_control_characters(program->path);
    const bool opening = program->access == platform::BlockedAccess::Opening;
    Decision decision{std::nullopt, std::string("real-time protection blocked ") + (opening ? "opening " : "") + path +
                                        ": " + platform::escape_control_characters(program->detection)};
    while (!shown_.empty() && now - shown_.front() >= kQuiet) shown_.pop_front();
    // Expired per-path entries are erased too, so a program seen again after kQuiet (at +60 s with
    // kQuiet of 60 s) is shown anew.
    for (auto it = last_shown_.begin(); it != last_shown_.end();)
        it = now - it->second >= kQuiet ? last_shown_.erase(it) : std::next(it);
    // Keyed by the unescaped path; the log line is returned whether or not a notice follows.
    if (last_shown_.contains(program->path) || shown_.size() >= kShownPerMinute) return decision;
    last_shown_[program->path] = now;
    shown_.push_back(now);
    decision.notice = Notice{"Varnolex Antimalware", "Varnolex blocked " +
                                                         platform::escape_control_characters(base_name(program->path)) +
                                                         (opening ? " from being opened" : " from running")};
    return decision;
}

}  // namespace guardian
