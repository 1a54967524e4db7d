// Running other programs: the seam between the service backends and the system, so tests can
// hand the backends a fake that records commands instead of running them.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct CommandResult {
    bool ran = false;    // false: could not be started, died of a signal or timed out (`error`)
    int exit_code = -1;  // meaningful when `ran`
    std::string output;  // standard output and standard error, interleaved as written
    std::string error;
};

struct LaunchResult {
    pid_t pid = -1;  // > 0 when the program is running
    std::string error;
};

// A program started by CommandRunner::start that runs on while the caller does other things.
class RunningCommand {
public:
    virtual ~RunningCommand() = default;
    // nullopt while the program runs; once it has ended, or could not be started, what run()
    // would have answered, on this and every later call.
    virtual std::optional<CommandResult> outcome() = 0;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs argv[0] (an absolute path; no shell, no PATH search) to completion, standard input
    // from /dev/null. Returns when the program exits, even if something it started in the
    // background still holds its output open.
    virtual CommandResult run(const std::vector<std::string>& argv) = 0;

    // Starts argv[0] as run() does and returns at once, for a command whose outcome matters
    // but whose duration must not hold up the caller. The program is our child: outcome()
    // reaps it, so ask until it answers (a program left running when the RunningCommand goes
    // is left to finish, and stays our zombie until we exit).
    virtual std::unique_ptr<RunningCommand> start(const std::vector<std::string>& argv) = 0;

    // Starts argv[0] detached from this process: a new session, never a child of ours (so it
    // cannot become our zombie), standard input and output on /dev/null, standard error
    // appended to `stderr_path` (/dev/null when empty). Returns once the program has been
    // executed (an exec failure is reported) without waiting for it to finish.
    virtual LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& stderr_path) = 0;
};

// The real runner: posix_spawn for run() and start(), a double fork for launch_detached().
class ProcessCommandRunner final : public CommandRunner {
public:
    // A command still running after `timeout` is killed (with everything in its process
    // group) and reported as timed out, so a hung init script cannot freeze the caller; for
    // start() that happens at the first outcome() past the time-out.
    explicit ProcessCommandRunner(std::chrono::milliseconds timeout = std::chrono::seconds(90));

    CommandResult run(const std::vector<std::string>& argv) override;
    std::unique_ptr<RunningCommand> start(const std::vector<std::string>& argv) override;
    LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& stderr_path) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace platform
