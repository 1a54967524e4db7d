/*
 * Checks request text in a fixed order (length, separator, level, path) and stops at the first
 * failure, whose reason reaches the caller only when why is given.
 */
#include "companions/vams/scan_request.h"

namespace vams {
namespace {

std::optional<ScanRequest> refuse(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
}

}  // namespace

std::optional<ScanRequest> parse_scan_request(std::string_view text, std::string* why) {
    if (text.empty()) return refuse(why, "empty request");
    if (text.size() > kMaxRequestSize) return refuse(why, "request too long");
    // The last "|" wins: "/tmp/a|b|3" gives the path "/tmp/a|b" and level 3.
    const auto bar = text.rfind('|');
    if (bar == std::string_view::npos) return refuse(why, "no \"|\" before the level");
    const std::string_view level = text.substr(bar + 1);
    // Exactly one character: "12" and an empty level both fail.
    if (level.size() != 1 || level[0] < '0' || level[0] > '4') return refuse(why, "level is not one digit 0-4");
    const std::string_view path = text.substr(0, bar);
    if (path.empty() || path.front() != '/') return refuse(why, "path is not absolute");
    if (path.find('\0') != std::string_view::npos) return refuse(why, "path holds a NUL byte");
    return ScanRequest{std::string(path), level[0] - '0'};
}

std::string verdict_text(const char* detection, const std::string& path) {
    // A null detection means clean content.
    if (detection == nullptr) return "ok";
    return std::string(detection) + "=" + path;
}

}  // namespace vams
