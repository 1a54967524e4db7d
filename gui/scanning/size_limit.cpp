/*
 * Sizes a file with lstat, giving -1 for an empty path or a failed lookup, and checks it against a
 * megabyte limit clamped to 1–1000; -1 always passes.
 */
#include "gui/scanning/size_limit.h"

#include <sys/stat.h>

#include <algorithm>

namespace scanning {

std::int64_t file_size_probe(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool within_size_limit(std::int64_t size, int limit_mb) {
    return size <= static_cast<std::int64_t>(std::clamp(limit_mb, 1, 1000)) * kBytesPerMegabyte;
}

}  // namespace scanning
