// Small POSIX helpers shared by the quarantine index and the quarantine library: an owning
// file descriptor and write/read loops that survive EINTR and short transfers.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace quarantine {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A std::system_error for the current errno (or `error`), whose what() reads "WHAT: reason".
inline std::system_error sys_error(const std::string& what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

// Writes all of data; false with errno set when a write fails (ENOSPC, EIO ...).
bool write_all(int fd, std::string_view data);
// Reads the whole file behind fd from its current offset; throws sys_error(what) on failure.
std::string read_all(int fd, const std::string& what);

}  // namespace quarantine
