// A stand-in for the scan server daemon, which the tests copy into scratch folders as "vams":
// the same command line (--foreground, --pidfile PATH, --help), writes its pid file, waits,
// exits cleanly on SIGTERM and removes its pid file. It scans nothing.
//
// For tests that must see a stop under way: while a file "hold-stop" exists beside the
// executable, a received SIGTERM does not end it yet (for at most a minute).
// It reports on standard error what its standard input and output are, so tests can check
// how it was launched.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A stand-in orphaned by a crashed test ends on its own.
constexpr time_t kMaxLifetimeSeconds = 600;
constexpr int kMaxHoldMilliseconds = 60'000;

std::string link_target(const char* path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("?");
}

std::string own_folder() {
    const std::string exe = link_target("/proc/self/exe");
    return exe.substr(0, exe.find_last_of('/'));
}

bool write_pid_file(const std::string& path) {
    const std::string temp = path + ".standin";
    const std::string text = std::to_string(::getpid()) + "\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written && ::rename(temp.c_str(), path.c_str()) == 0;
}

void remove_pid_file_if_ours(const std::string& path) {
    char buffer[32] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n > 0 && std::atoi(buffer) == ::getpid()) ::unlink(path.c_str());
}

void hold_while_asked() {
    const std::string hold = own_folder() + "/hold-stop";
    const timespec twenty_ms{0, 20'000'000};
    for (int waited = 0; waited < kMaxHoldMilliseconds && ::access(hold.c_str(), F_OK) == 0; waited += 20)
        ::nanosleep(&twenty_ms, nullptr);
}

// Detaches like a classic daemon. The parent exits only once the child reports through the
// returned pipe that its pid file is written, so whoever started us can read it at once.
int daemonize() {
    int ready[2];
    if (::pipe(ready) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child < 0) std::exit(1);
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        std::_Exit(::read(ready[0], &byte, 1) == 1 ? 0 : 1);
    }
    ::close(ready[0]);
    ::setsid();
    return ready[1];
}

}  // namespace

int main(int argc, char** argv) {
    bool foreground = false;
    std::string pid_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("usage: vams [--foreground] [--pidfile PATH]   (test stand-in)\n");
            return 0;
        }
        if (arg == "--foreground") {
            foreground = true;
        } else if (arg == "--pidfile" && i + 1 < argc) {
            pid_file = argv[++i];
        } else {
            std::fprintf(stderr, "vams: unknown option %s\n", arg.c_str());
            return 2;
        }
    }

    sigset_t stop_signals;
    ::sigemptyset(&stop_signals);
    ::sigaddset(&stop_signals, SIGTERM);
    ::sigaddset(&stop_signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);

    const int ready = foreground ? -1 : daemonize();
    if (!pid_file.empty() && !write_pid_file(pid_file)) {
        std::fprintf(stderr, "vams: cannot write %s: %s\n", pid_file.c_str(), std::strerror(errno));
        return 1;
    }
    if (ready >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(ready, &byte, 1);
        ::close(ready);
    }
    std::fprintf(stderr, "stand-in vams %d running; stdin=%s stdout=%s\n", static_cast<int>(::getpid()),
                 link_target("/proc/self/fd/0").c_str(), link_target("/proc/self/fd/1").c_str());

    const timespec lifetime{kMaxLifetimeSeconds, 0};
    const int received = ::sigtimedwait(&stop_signals, nullptr, &lifetime);
    if (received == SIGTERM) hold_while_asked();
    if (!pid_file.empty()) remove_pid_file_if_ours(pid_file);
    std::fprintf(stderr, "stand-in vams %d stopping\n", static_cast<int>(::getpid()));
    return 0;
}
