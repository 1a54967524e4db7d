// The scan server tells a user's resident program that real-time protection refused to run a
// program the user started, or to open a file in a folder whose files are scanned when opened: one message over a
// socket of that user's own, which the server writes to only when that user serves it, and which takes messages only
// from root or the user.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/message_socket.h"

namespace platform {

std::string blocked_notice_socket_name(uid_t uid, std::string_view instance = kDefaultInstance);

enum class BlockedAccess { Running, Opening };

struct BlockedProgram {
    std::string path;
    std::string detection;
    BlockedAccess access = BlockedAccess::Running;
    bool operator==(const BlockedProgram&) const = default;
};

// "blocked|PATH\nDETECTION" for a program refused to run, "blocked-open|PATH\nDETECTION" for a
// file refused to open: a path may hold any byte but NUL, a detection name no line break, so the
// last line break parts them.
std::string format_blocked_notice(const BlockedProgram& program);
std::optional<BlockedProgram> parse_blocked_notice(std::string_view message);

// Who started the process: the real uid of /proc/PID/status, or nullopt once it is gone.
std::optional<uid_t> process_owner(pid_t pid);

}  // namespace platform
