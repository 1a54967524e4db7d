/*
 * Builds and parses the text message about a refused program or file, and names the per-user
 * socket it travels over. It also reads a process's real uid from /proc to tell whose process it
 * is.
 */
#include "platform/blocked_notice.h"

#include <charconv>

#include "platform/text_file.h"

namespace platform {
namespace {

constexpr std::string_view kBlockedKind = "blocked|";
constexpr std::string_view kBlockedOpenKind = "blocked-open|";

}  // namespace

std::string blocked_notice_socket_name(uid_t uid, std::string_view instance) {
    // The leading NUL byte puts the name in Linux's abstract socket namespace, so no file is made;
    // the uid at the end gives each user a distinct name.
    return std::string(1, '\0') + std::string(instance) + "/vavvsep03/" + std::to_string(uid);
}

std::string format_blocked_notice(const BlockedProgram& program) {
    const std::string_view kind = program.access == BlockedAccess::Opening ? kBlockedOpenKind : kBlockedKind;
    return std::string(kind) + program.path + "\n" + program.detection;
}

std::optional<BlockedProgram> parse_blocked_notice(std::string_view message) {
    BlockedAccess access = BlockedAccess::Running;
    if (message.starts_with(kBlockedKind)) {
        message.remove_prefix(kBlockedKind.size());
    } else if (message.starts_with(kBlockedOpenKind)) {
        message.remove_prefix(kBlockedOpenKind.size());
        access = BlockedAccess::Opening;
    } else {
        return std::nullopt;
    }
    // The last line break splits, so a path may hold line breaks itself: "blocked|/a\nb\nX" gives
    // path "/a\nb" and detection "X". An empty path or an empty detection is refused.
    const auto line_break = message.rfind('\n');
    if (line_break == std::string_view::npos || line_break == 0 || line_break + 1 == message.size())
        return std::nullopt;
    return BlockedProgram{std::string(message.substr(0, line_break)), std::string(message.substr(line_break + 1)),
                          access};
}

std::optional<uid_t> process_owner(pid_t pid) {
    const FileRead status = read_regular_file("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    if (status.failure != FileRead::Failure::None) return std::nullopt;
    const std::string_view text = status.text;
    const auto at = text.find("\nUid:");
    if (at == std::string_view::npos) return std::nullopt;
    // Adding 5 skips the line break and "Uid:"; after the blanks comes the first of the uid
    // fields, the real uid, which from_chars reads.
    std::size_t start = at + 5;
    while (start < text.size() && (text[start] == '\t' || text[start] == ' ')) ++start;
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), uid);
    if (error != std::errc() || end == text.data() + start) return std::nullopt;
    return uid;
}

}  // namespace platform
