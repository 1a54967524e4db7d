#include "platform/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

// More than any init script prints; the rest is dropped so a chatty program cannot bloat an
// error dialog.
constexpr std::size_t kMaxOutput = 64 * 1024;

// Signals a caller (a GUI toolkit, a test harness) may have ignored or blocked; the programs we
// run get them back at their defaults.
constexpr int kResetSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2};

std::string reason(int error_number) {
    return std::strerror(error_number);
}

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::string read_all_from_start(int fd) {
    std::string text;
    char buffer[8192];
    off_t offset = 0;
    while (text.size() < kMaxOutput) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    if (text.size() > kMaxOutput) text.resize(kMaxOutput);
    return text;
}

void sleep_briefly() {
    const timespec ten_ms{0, 10'000'000};
    ::nanosleep(&ten_ms, nullptr);
}

// Spawn attributes: own process group (so a timeout can kill what the command started in
// it), an empty signal mask and default handling of the signals above.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    explicit SpawnSetup(int output_fd) {
        ::posix_spawn_file_actions_init(&actions);
        // Duplicated before fd 0 is reopened, in case the output file itself landed on fd 0.
        ::posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
        ::posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes, &signals);
        for (const int signal_number : kResetSignals) ::sigaddset(&signals, signal_number);
        ::posix_spawnattr_setsigdefault(&attributes, &signals);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// What the detaching children tell the parent through the report pipe.
enum class Stage : int { Launched, Fork, DevNull, Log, Exec };
struct Report {
    Stage stage;
    int value;  // the pid for Launched, otherwise errno
};

// Runs in the forked children: async-signal-safe calls only, since the caller may have threads.
void report(int fd, Stage stage, int value) {
    const Report message{stage, value};
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &message, sizeof message);
}

[[noreturn]] void become_detached_program(char* const* args, const char* stderr_path, int report_fd) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal_number : kResetSignals) ::signal(signal_number, SIG_DFL);

    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) {
        report(report_fd, Stage::DevNull, errno);
        ::_exit(127);
    }
    const int err = stderr_path[0] == '\0' ? ::open("/dev/null", O_WRONLY)
                                           : ::open(stderr_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err < 0) {
        report(report_fd, Stage::Log, errno);
        ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Descriptors the caller forgot to mark close-on-exec must not live on in a daemon.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // A daemon must not keep the caller's working folder (and its file system) busy.
    [[maybe_unused]] const int ignored = ::chdir("/");
    ::execv(args[0], args);
    report(report_fd, Stage::Exec, errno);
    ::_exit(127);
}

std::string describe_failure(const Report& failure, const std::string& program, const std::string& stderr_path) {
    const std::string why = reason(failure.value);
    switch (failure.stage) {
        case Stage::Fork:
            return "cannot start " + program + ": " + why;
        case Stage::DevNull:
            return "cannot open /dev/null for " + program + ": " + why;
        case Stage::Log:
            return "cannot open the log file " + stderr_path + ": " + why;
        case Stage::Exec:
        case Stage::Launched:
            break;
    }
    return "cannot run " + program + ": " + why;
}

CommandResult not_started(std::string error) {
    CommandResult result;
    result.error = std::move(error);
    return result;
}

// A program spawned by start(), collected without blocking; the time-out runs from the spawn.
class ChildCommand final : public RunningCommand {
public:
    explicit ChildCommand(CommandResult not_started) : outcome_(std::move(not_started)) {}
    ChildCommand(pid_t pid, UniqueFd output, std::string program, std::chrono::milliseconds timeout)
        : pid_(pid),
          output_(std::move(output)),
          program_(std::move(program)),
          timeout_(timeout),
          deadline_(std::chrono::steady_clock::now() + timeout) {}
    ~ChildCommand() override {
        if (!outcome_) ::waitpid(pid_, nullptr, WNOHANG);
    }
    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;

    std::optional<CommandResult> outcome() override {
        if (outcome_) return outcome_;
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) {
            if (std::chrono::steady_clock::now() < deadline_) return std::nullopt;
            outcome_ = stopped_for_time();
        } else if (done < 0) {
            outcome_ = not_started("lost track of " + program_ + ": " + reason(errno));
        } else {
            outcome_ = ended(status);
        }
        output_.reset();
        return outcome_;
    }

private:
    CommandResult stopped_for_time() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        CommandResult result = not_started(program_ + " did not finish within " +
                                           std::to_string(std::chrono::ceil<std::chrono::seconds>(timeout_).count()) +
                                           " s and was stopped");
        result.output = read_all_from_start(output_.get());
        return result;
    }

    CommandResult ended(int status) {
        CommandResult result;
        result.output = read_all_from_start(output_.get());
        if (WIFEXITED(status)) {
            result.ran = true;
            result.exit_code = WEXITSTATUS(status);
        } else {
            const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            result.error = program_ + " was ended by signal " + std::to_string(signal_number) + " (" +
                           ::strsignal(signal_number) + ")";
        }
        return result;
    }

    pid_t pid_ = -1;
    UniqueFd output_;
    std::string program_;
    std::chrono::milliseconds timeout_{};
    std::chrono::steady_clock::time_point deadline_;
    std::optional<CommandResult> outcome_;
};

}  // namespace

ProcessCommandRunner::ProcessCommandRunner(std::chrono::milliseconds timeout) : timeout_(timeout) {}

CommandResult ProcessCommandRunner::run(const std::vector<std::string>& argv) {
    const auto command = start(argv);
    for (;;) {
        if (auto outcome = command->outcome()) return std::move(*outcome);
        sleep_briefly();
    }
}

std::unique_ptr<RunningCommand> ProcessCommandRunner::start(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::make_unique<ChildCommand>(not_started("no program to run"));
    const std::string& program = argv.front();
    // Output goes to an in-memory file rather than a pipe: reading a pipe to its end would
    // also wait for any daemon the command started that kept the pipe open.
    UniqueFd output(::memfd_create("command-output", MFD_CLOEXEC));
    if (!output) return std::make_unique<ChildCommand>(not_started("cannot run " + program + ": " + reason(errno)));
    SpawnSetup setup(output.get());
    auto args = argv_pointers(argv);
    pid_t pid = -1;
    const int spawn_error =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, args.data(), environ);
    if (spawn_error != 0)
        return std::make_unique<ChildCommand>(not_started("cannot run " + program + ": " + reason(spawn_error)));
    return std::make_unique<ChildCommand>(pid, std::move(output), program, timeout_);
}

LaunchResult ProcessCommandRunner::launch_detached(const std::vector<std::string>& argv,
                                                   const std::string& stderr_path) {
    LaunchResult result;
    if (argv.empty()) {
        result.error = "no program to run";
        return result;
    }
    const std::string& program = argv.front();
    auto args = argv_pointers(argv);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        result.error = "cannot start " + program + ": " + reason(errno);
        return result;
    }
    const UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);

    // Double fork: the middle child starts a new session and exits at once, so the program
    // is adopted by init and can never become our zombie.
    const pid_t middle = ::fork();
    if (middle < 0) {
        result.error = "cannot start " + program + ": " + reason(errno);
        return result;
    }
    if (middle == 0) {
        ::setsid();
        const pid_t program_pid = ::fork();
        if (program_pid < 0) report(write_end.get(), Stage::Fork, errno);
        if (program_pid != 0) {
            if (program_pid > 0) report(write_end.get(), Stage::Launched, program_pid);
            ::_exit(0);
        }
        become_detached_program(args.data(), stderr_path.c_str(), write_end.get());
    }
    write_end.reset();

    // The pipe closes when the program has been executed (close-on-exec) or has given up.
    Report failure{Stage::Exec, 0};
    bool failed = false;
    Report message{};
    for (;;) {
        const ssize_t n = ::read(read_end.get(), &message, sizeof message);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;
        if (message.stage == Stage::Launched) {
            result.pid = message.value;
        } else {
            failure = message;
            failed = true;
        }
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    if (failed || result.pid <= 0) {
        result.pid = -1;
        result.error = failed ? describe_failure(failure, program, stderr_path)
                              : "cannot start " + program + ": the launcher gave no answer";
    }
    return result;
}

}  // namespace platform
