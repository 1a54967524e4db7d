/*
 * Starts an executable file as a detached process through a double fork and reports whether the
 * exec worked. start_program checks the path, makes it absolute and takes its folder, then opens
 * /dev/null and a close-on-exec status pipe. It forks a middle child, which may start a new
 * session, forks the grandchild and exits. The parent reaps the middle child at once and then
 * reads the pipe. A ChildFailure record means the grandchild failed at a step; end of file means
 * exec closed the pipe.
 */
#include "companions/update/src/program_start.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace update {
namespace {

// What the grandchild reports through the status pipe when it cannot go on.
struct ChildFailure {
    int step;  // 1: fork, 2: working folder, 3: exec
    int error;
};

// Sends the step and errno as one record, then leaves with _exit(127), which runs no atexit
// handlers and flushes none of the stdio buffers copied from the caller.
[[noreturn]] void fail_in_child(int status_fd, int step) {
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t n = ::write(status_fd, &failure, sizeof failure);
    ::_exit(127);
}

// Runs in the grandchild, after fork() of a possibly threaded caller: async-signal-safe calls only.
[[noreturn]] void become_program(const char* program, const char* folder, int null_fd, int status_fd) {
    // Clears the signal mask inherited from the forking thread, since a blocked mask would
    // otherwise carry over into the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);  // ignored ones survive exec
    // Standard input becomes /dev/null; the copy made by dup2 has no close-on-exec flag, so it
    // stays open in the program.
    if (null_fd != STDIN_FILENO) ::dup2(null_fd, STDIN_FILENO);
    // Sockets and files of the caller stay with the caller; the status pipe closes on exec.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // The program runs in its own folder; a failed chdir is reported as step 2.
    if (::chdir(folder) != 0) fail_in_child(status_fd, 2);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    ::execv(program, argv);
    // execv returns only on failure, so reaching this line reports step 3 with its errno.
    fail_in_child(status_fd, 3);
}

std::string full_path(const std::string& path) {
    // path is non-empty here because start_program refuses an empty one first.
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    return std::string(cwd) + "/" + path;
}

}  // namespace

StartResult start_program(const std::string& path, bool new_session) {
    StartResult result;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        result.reason = "\"" + path + "\" is not an executable regular file";
        return result;
    }
    result.program = full_path(path);
    if (result.program.empty()) {
        result.reason = path + ": cannot tell the current folder: " + std::strerror(errno);
        return result;
    }
    const auto slash = result.program.rfind('/');
    // The folder is the text before the last slash; "/a/b/run" gives "/a/b", and "/run" has its
    // slash at 0, giving "/".
    const std::string folder = slash == 0 ? "/" : result.program.substr(0, slash);

    // Both are opened before forking, so a failure is reported by the parent with its errno.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int status[2];
    if (null_fd < 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        result.reason = path + ": " + std::strerror(errno);
        if (null_fd >= 0) ::close(null_fd);
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(status[0]);
        // After fork the middle child leads no process group, so setsid can succeed, and the
        // grandchild inherits the new session.
        if (new_session) ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) become_program(result.program.c_str(), folder.c_str(), null_fd, status[1]);
        if (grandchild < 0) fail_in_child(status[1], 1);
        ::_exit(0);
    }
    // errno is saved at once, before the calls below can change it; it is used only when fork
    // failed.
    const int fork_error = errno;
    ::close(status[1]);
    ::close(null_fd);
    // Reaping the middle child here keeps it from staying a zombie; its exit leaves the grandchild
    // orphaned. The write end was closed first, so the read below sees end of file once the
    // grandchild's copy closes.
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}

    ChildFailure failure{0, 0};
    ssize_t n = 0;
    if (child > 0)
        while ((n = ::read(status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {}
    ::close(status[0]);
    if (child < 0) {
        result.reason = path + ": cannot fork: " + std::strerror(fork_error);
    } else if (n == static_cast<ssize_t>(sizeof failure)) {
        const char* step = failure.step == 1   ? "cannot fork"
                           : failure.step == 2 ? "cannot enter its folder"
                                               : "cannot execute";
        result.reason = result.program + ": " + step + ": " + std::strerror(failure.error);
    } else {
        result.started = true;  // end of file without a report: the exec succeeded
    }
    return result;
}

}  // namespace update
