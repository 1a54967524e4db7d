/*
 * Builds the "path|level" text of a scan request and splits a verdict reply into its clean flag,
 * detection name and path.
 */
#include "gui/scanlink/scan_messages.h"

#include <stdexcept>

namespace scanlink {

std::string scan_request(std::string_view path, int level) {
    if (level < 0 || level > 4) throw std::out_of_range("heuristics level " + std::to_string(level) + " is not 0-4");
    // An empty result means the scan server would refuse the path, so the caller sends nothing.
    if (path.empty() || path.front() != '/' || path.size() > kMaxRequestPathBytes ||
        path.find('\0') != std::string_view::npos)
        return {};
    std::string request;
    request.reserve(path.size() + 2);
    request.append(path);
    request.push_back('|');
    // Level 3 becomes the byte '3', so "/a" at 3 gives "/a|3".
    request.push_back(static_cast<char>('0' + level));
    return request;
}

VerdictReply parse_verdict_reply(std::string_view reply) {
    if (reply == "ok") return VerdictReply{true, {}, {}};
    const auto equals = reply.find('=');
    if (equals == std::string_view::npos) return VerdictReply{false, std::string(reply), {}};
    // Splitting at the first "=" keeps any later "=" in the path: "X=/a=b" gives "X" and "/a=b".
    return VerdictReply{false, std::string(reply.substr(0, equals)), std::string(reply.substr(equals + 1))};
}

}  // namespace scanlink
