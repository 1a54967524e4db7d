// A scan request as the windowed program sends it: the file's full path, "|", and the
// heuristics level as one digit.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vams {

struct ScanRequest {
    std::string path;
    int level = 0;
};

// Longest request text accepted: a path of PATH_MAX bytes plus "|" and the digit.
inline constexpr std::size_t kMaxRequestSize = 4096 + 2;

// Splits at the LAST "|", so a path may itself hold "|". The level must be one digit 0-4 and
// the path absolute (the daemon's working folder means nothing to the requester) and free of
// NUL bytes. Returns the reason in why when the text is refused.
std::optional<ScanRequest> parse_scan_request(std::string_view text, std::string* why = nullptr);

// The verdict for a scanned path: "ok", or the detection name, "=", and the path as requested.
std::string verdict_text(const char* detection, const std::string& path);

}  // namespace vams
