// The MD5 digest of a regular file's whole content.
#pragma once
#include <cstddef>
#include <optional>

#include "md5.h"

namespace engine {

// Read buffer of the content hash; chosen by measurement (see bench/).
inline constexpr std::size_t kFileReadBufferSize = 4096;

// Opens without blocking (a FIFO or device never stalls the caller) and hashes only regular
// files. Any failure - missing, unreadable, not a regular file, read error - gives nullopt.
// Thread-safe: each call uses its own buffer.
std::optional<Md5Digest> digest_regular_file(const char* path);

}  // namespace engine
