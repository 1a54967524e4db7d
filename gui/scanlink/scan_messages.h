// The two message formats of the scan link: the scan request the windowed program sends and
// the verdict reply the scan server sends back.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace scanlink {

// The longest path the scan server accepts (its request limit is this plus "|" and the digit).
inline constexpr std::size_t kMaxRequestPathBytes = 4096;

// "path|level": the full path, "|", the heuristics level 0-4 as one digit. Empty when the scan
// server would refuse the request (empty, relative or over-long path, a NUL byte), since it
// ends a connection that sends one; an empty request is not sent. Throws std::out_of_range for
// a level outside 0-4, which no track bar position gives.
std::string scan_request(std::string_view path, int level);

struct VerdictReply {
    bool clean = false;          // exactly "ok"
    std::string detection_name;  // before the first "="; the whole reply when it has none
    std::string path;            // after the first "=", verbatim; empty when there is no "="
    friend bool operator==(const VerdictReply&, const VerdictReply&) = default;
};

// Any text but "ok" (compared byte for byte) is a detection. A detection name cannot hold "=",
// so everything after the first "=" is the path, "=" included.
VerdictReply parse_verdict_reply(std::string_view reply);

}  // namespace scanlink
