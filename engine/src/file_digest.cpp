#include "engine/src/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/unique_fd.h"

namespace engine {
namespace {

// The read buffer is too large for the stack of a small worker thread and too costly to allocate
// per file when scanning many small ones, so each thread allocates one on first use and keeps it
// until it exits. Only the pointer lives in TLS: threads that never hash a file pay nothing. The
// buffer is never handed out, and digest_regular_file does not re-enter itself, so no two users
// ever share it. Null when memory is short: the file then fails like an unreadable one instead of
// throwing through callers that cannot take an exception (the C exports).
std::byte* thread_read_buffer() {
    thread_local std::unique_ptr<std::byte[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) std::byte[kFileReadBufferSize]);
    return buffer.get();
}

}  // namespace

std::optional<Md5Digest> digest_regular_file(const char* path) {
    if (path == nullptr) return std::nullopt;
    // O_NONBLOCK so that opening a FIFO without a writer or a tty-like device returns at once;
    // the type check below then rejects it before any read. Reads of regular files do not honour
    // the flag on local file systems, so it can stay set.
    const platform::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Only a file longer than one read can gain from the readahead hint; shorter ones would
    // pay a system call for nothing.
    if (info.st_size > static_cast<off_t>(kFileReadBufferSize))
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const DescriptorDigest result = digest_descriptor(file.get());
    if (result.end != DigestEnd::Whole) return std::nullopt;
    return result.digest;
}

DescriptorDigest digest_descriptor(int fd, std::uint64_t max_bytes, const std::atomic<bool>* stop) {
    std::byte* const buffer = thread_read_buffer();
    if (buffer == nullptr) return {DigestEnd::ReadFailed, {}, ENOMEM};
    Md5 hash;
    std::uint64_t hashed = 0;
    // To the end of file, not to st_size: the content is whatever a reader sees now.
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return {DigestEnd::Stopped};
        // One byte past the bound is enough to tell a file over it.
        const std::uint64_t left = max_bytes - hashed;
        const std::size_t wanted =
            left >= kFileReadBufferSize ? kFileReadBufferSize : static_cast<std::size_t>(left) + 1;
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got > 0) {
            if (static_cast<std::uint64_t>(got) > left) return {DigestEnd::TooLarge};
            hashed += static_cast<std::uint64_t>(got);
            hash.update(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return {DigestEnd::Whole, hash.finish()};
        } else if (errno == EAGAIN) {
            // A file system that honours O_NONBLOCK on regular files (some FUSE ones): the type
            // check is done, so blocking reads are safe from here on.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return {DigestEnd::ReadFailed, {}, errno};
        } else if (errno != EINTR) {
            return {DigestEnd::ReadFailed, {}, errno};
        }
    }
}

}  // namespace engine
