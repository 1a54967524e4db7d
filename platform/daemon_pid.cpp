/*
 * Reads and writes a daemon's pid file. parse_pid checks the text, and read_pid_file uses it on a
 * bounded prefix of the file to report Missing, Unreadable, Invalid or Ok with the pid.
 * write_pid_file never edits the file in place: it writes a private temporary file and renames it
 * over the path.
 */
#include "platform/daemon_pid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/write_all.h"

namespace platform {
namespace {

// A pid file is a handful of bytes; anything longer is not one.
constexpr std::size_t kMaxPidFileSize = 64;

// Matches the six ASCII white-space characters by hand, so the locale cannot change what parse_pid
// accepts.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<pid_t> parse_pid(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Checking every character first rejects a leading '-', which from_chars would accept for a
    // signed type, and a '+'.
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digit run too long for long long, e.g. twenty nines, comes back from from_chars as an
    // error rather than a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Zero and values past INT_MAX, e.g. 2147483648, are refused here.
    if (value < 1 || value > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(value);
}

PidFileContents read_pid_file(const std::string& path) {
    PidFileContents contents;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; ENOENT or ENOTDIR leave the
    // default status Missing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return contents;
        contents.status = PidFileContents::Status::Unreadable;
        contents.error = "cannot read " + path + ": " + std::strerror(errno);
        return contents;
    }
    // One byte past the limit is read, so a 65-byte file can be told from a 64-byte one; the
    // longer one becomes Invalid.
    char buffer[kMaxPidFileSize + 1];
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        // An interrupted read is retried; an error or end of file ends the loop with whatever was
        // read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (size == sizeof buffer) break;
    }
    ::close(fd);
    const auto pid = size <= kMaxPidFileSize ? parse_pid(std::string_view(buffer, size)) : std::nullopt;
    contents.status = pid ? PidFileContents::Status::Ok : PidFileContents::Status::Invalid;
    contents.pid = pid.value_or(0);
    return contents;
}

std::string write_pid_file(const std::string& path, pid_t pid) {
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively, so
    // concurrent writers never share a temporary.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
    const std::string text = std::to_string(pid) + "\n";
    const bool written = write_all(fd, text) && ::fchmod(fd, 0644) == 0;
    // errno is saved before close() can overwrite it; when the write succeeded but the rename
    // fails, the rename's errno is reported instead.
    const int write_errno = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error_number = written ? errno : write_errno;
        ::unlink(temp.c_str());
        return "cannot write " + path + ": " + std::strerror(error_number);
    }
    return {};
}

}  // namespace platform
