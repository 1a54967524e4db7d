#include "companions/cleaner/src/listed_process.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace cleaner {
namespace {

// How the kernel shows an executable whose name was removed while it runs.
constexpr std::string_view kDeletedSuffix = " (deleted)";

int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// "PATH (deleted)" may also be the live name of a file; then it names the running file itself.
bool name_was_removed(const std::string& exe_link, const std::string& shown_name) {
    struct stat running {
    }, named{};
    if (::stat(exe_link.c_str(), &running) != 0) return false;
    if (::lstat(shown_name.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR;
    return named.st_dev != running.st_dev || named.st_ino != running.st_ino;
}

bool runs(pid_t pid, const std::string& executable) {
    const std::string exe_link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(exe_link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    const std::string_view shown(target, static_cast<std::size_t>(n));
    if (shown == executable) return true;
    // A threat that removed or replaced its file still runs what the listed path held.
    return shown.size() == executable.size() + kDeletedSuffix.size() && shown.starts_with(executable) &&
           shown.ends_with(kDeletedSuffix) && name_was_removed(exe_link, std::string(shown));
}

pid_t pid_of(const char* name) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    return (*name >= '1' && *name <= '9' && *end == '\0' && value <= INT_MAX) ? static_cast<pid_t>(value) : 0;
}

// Checked while the pidfd holds the process; alive afterwards means the id was not recycled in
// between.
void end_held_process(pid_t pid, int pidfd, EndResult& result) {
    if (pidfd_signal(pidfd, 0) != 0) {
        if (errno == EPERM) result.refused.emplace_back(pid, EPERM);
    } else if (pidfd_signal(pidfd, SIGKILL) == 0) {
        ++result.ended;
    } else {
        result.refused.emplace_back(pid, errno);
    }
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
        if (runs(pid, executable)) end_held_process(pid, pidfd, result);
        ::close(pidfd);
    }
    return result;
}

}  // namespace cleaner
