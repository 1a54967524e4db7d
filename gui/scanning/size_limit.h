// The size limit of a scan run: "Don't scan files larger than(MB):", 1 to 1000.
#pragma once
#include <cstdint>
#include <string>

namespace scanning {

inline constexpr std::int64_t kBytesPerMegabyte = 1'048'576;

// The file's size in bytes, or -1 when it cannot be looked up. A symbolic link is not
// followed (the walk reports regular files only).
std::int64_t file_size_probe(const std::string& path);

// A file of exactly the limit is scanned, and so is one whose size is unknown (-1): a file that
// cannot be looked up is still worth a request. The limit is taken within 1-1000.
bool within_size_limit(std::int64_t size, int limit_mb);

}  // namespace scanning
