// The MD5 digest of a regular file's whole content.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/src/md5.h"

namespace engine {

// Read buffer of the content hash; chosen by measurement (bench/file_digest_vs_md5sum.sh).
// 4 KiB pays about 6% on a large cached file and 2-3% on small files in system calls; from
// 64 KiB up the figures are level. 128 KiB is the kernel's default readahead window and stays
// well inside a core's L2 cache.
inline constexpr std::size_t kFileReadBufferSize = 128 * 1024;

// Opens without blocking (a FIFO or device never stalls the caller) and hashes only regular
// files. Any failure - missing, unreadable, not a regular file, read error - gives nullopt.
// Thread-safe: each thread reads through its own buffer.
std::optional<Md5Digest> digest_regular_file(const char* path);

inline constexpr std::uint64_t kNoByteLimit = std::numeric_limits<std::uint64_t>::max();

enum class DigestEnd { Whole, ReadFailed, TooLarge, Stopped };
struct DescriptorDigest {
    DigestEnd end = DigestEnd::Whole;
    Md5Digest digest{};    // when Whole
    int error_number = 0;  // when ReadFailed
};

// Hashes an open regular file from its offset to the end of file. A file longer than max_bytes
// ends as TooLarge as soon as a read shows it; stop, when set from another thread, ends it
// before the next read. Thread-safe as digest_regular_file.
DescriptorDigest digest_descriptor(int fd, std::uint64_t max_bytes = kNoByteLimit,
                                   const std::atomic<bool>* stop = nullptr);

}  // namespace engine
