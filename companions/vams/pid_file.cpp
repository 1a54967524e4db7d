#include "companions/vams/pid_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/daemon_pid.h"
#include "platform/escaped_text.h"
#include "platform/write_all.h"

namespace vams {
namespace {

// Another process could take the name between our open and our lock; a few tries settle it.
constexpr int kLockAttempts = 5;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("pid file " + platform::escape_control_characters(path) + " " + why);
}

bool same_file(int fd, const std::string& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Opens path without following a link and locks it; -1 when another process holds the lock.
int open_locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) fail(path, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(path, "is not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int error_number = errno;
    ::close(fd);
    if (error_number != EWOULDBLOCK) fail(path, std::string("cannot be locked: ") + std::strerror(error_number));
    return -1;
}

// A locked copy holding our pid, renamed over path: a reader sees the old text or the new.
int write_locked_copy(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail(path, std::string("cannot be written: ") + std::strerror(errno));
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && platform::write_all(fd, text) &&
                         ::fchmod(fd, 0644) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    if (written) return fd;
    const int error_number = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    fail(path, std::string("cannot be written: ") + std::strerror(error_number));
}

}  // namespace

PidFile::PidFile(std::string path) : path_(std::move(path)) {
    for (int attempt = 0; attempt < kLockAttempts && fd_ < 0; ++attempt) {
        const int held = open_locked(path_);
        if (held < 0) {
            const auto owner = platform::read_pid_file(path_);
            fail(path_, "is held by another process" + (owner.status == platform::PidFileContents::Status::Ok
                                                            ? " (" + std::to_string(owner.pid) + ")"
                                                            : std::string()));
        }
        // A server leaving removes the name while it holds the lock: ours may be a file gone.
        try {
            if (same_file(held, path_)) fd_ = write_locked_copy(path_);
        } catch (...) {
            ::close(held);
            throw;
        }
        ::close(held);  // from here the locked copy holds the name
    }
    if (fd_ < 0) fail(path_, "keeps changing under us");
}

PidFile::~PidFile() {
    // Only the file we locked is ours; one put in its place since belongs to someone else.
    if (same_file(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace vams
