#include "companions/cleaner/src/listed_process.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace cleaner {
namespace {

int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool runs(pid_t pid, const std::string& executable) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && static_cast<std::size_t>(n) < sizeof target &&
           executable.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0;
}

pid_t pid_of(const char* name) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    return (*name >= '1' && *name <= '9' && *end == '\0' && value <= INT_MAX) ? static_cast<pid_t>(value) : 0;
}

}  // namespace

EndResult end_processes_running(const std::string& executable) {
    EndResult result;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        result.refused.emplace_back(0, errno);
        return result;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const pid_t pid = pid_of(entry->d_name);
        if (pid == 0 || pid == self) continue;
        const int pidfd = pidfd_open(pid);
        if (pidfd < 0) continue;  // gone already
        // Checked while the pidfd holds the process; alive afterwards means the id was not
        // recycled in between.
        if (runs(pid, executable)) {
            if (pidfd_signal(pidfd, 0) != 0) {
                if (errno == EPERM) result.refused.emplace_back(pid, EPERM);
            } else if (pidfd_signal(pidfd, SIGKILL) == 0) {
                ++result.ended;
            } else {
                result.refused.emplace_back(pid, errno);
            }
        }
        ::close(pidfd);
    }
    return result;
}

}  // namespace cleaner
