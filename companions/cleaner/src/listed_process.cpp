#include "companions/cleaner/src/listed_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

enum class Runs {
    No,
    Yes,
    Unverified,  // its program name is the listed path, but its executable cannot be read
};

// The first argument of the command line, which /proc shows for every process.
std::string program_name(const std::string& proc_dir) {
    const int fd = ::open((proc_dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[PATH_MAX + 1];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return {};
    return std::string(text, ::strnlen(text, static_cast<std::size_t>(n)));
}

// "PATH (deleted)" may also be the live name of a file; then it names the running file itself.
bool name_was_removed(const std::string& exe_link, const std::string& shown_name) {
    struct stat running {};
    struct stat named {};
    if (::stat(exe_link.c_str(), &running) != 0) return false;
    if (::lstat(shown_name.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR;
    return named.st_dev != running.st_dev || named.st_ino != running.st_ino;
}

Runs runs(pid_t pid, const std::string& executable) {
    const std::string proc_dir = "/proc/" + std::to_string(pid);
    const std::string exe_link = proc_dir + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(exe_link.c_str(), target, sizeof target);
    if (n < 0) {
        // Another user's process: only its command line can be read. A program name is too weak
        // to signal on, but enough to say that a process was not ended.
        const bool denied = errno == EACCES || errno == EPERM;
        return denied && program_name(proc_dir) == executable ? Runs::Unverified : Runs::No;
    }
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof target) return Runs::No;
    const std::string_view shown(target, static_cast<std::size_t>(n));
    if (shown == executable) return Runs::Yes;
    // A threat that removed or replaced its file still runs what the listed path held.
    const bool removed = shown.size() == executable.size() + kDeletedSuffix.size() && shown.starts_with(executable) &&
                         shown.ends_with(kDeletedSuffix) && name_was_removed(exe_link, std::string(shown));
    return removed ? Runs::Yes : Runs::No;
}

pid_t pid_of(const char* name) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    return (*name >= '1' && *name <= '9' && *end == '\0' && value <= INT_MAX) ? static_cast<pid_t>(value) : 0;
}

// Checked while the pidfd holds the process; alive afterwards means the id was not recycled in
// between.
void end_held_process(pid_t pid, int pidfd, Runs match, EndResult& result) {
    if (pidfd_signal(pidfd, 0) != 0) {
        if (errno == EPERM) result.refused.emplace_back(pid, EPERM);
    } else if (match == Runs::Unverified) {
        result.refused.emplace_back(pid, EACCES);  // it may be signalled, but what it runs is unknown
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
        const Runs match = runs(pid, executable);
        if (match != Runs::No) end_held_process(pid, pidfd, match, result);
        ::close(pidfd);
    }
    return result;
}

}  // namespace cleaner
