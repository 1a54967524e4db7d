// Running other programs: the seam between the service backends and the system, so tests can
// hand the backends a fake that records commands instead of running them.
#pragma once
#include <sys/types.h>

#include <chrono>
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

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs argv[0] (an absolute path; no shell, no PATH search) to completion, standard input
    // from /dev/null. Returns when the program exits, even if something it started in the
    // background still holds its output open.
    virtual CommandResult run(const std::vector<std::string>& argv) = 0;

    // Starts argv[0] detached from this process: a new session, never a child of ours (so it
    // cannot become our zombie), standard input and output on /dev/null, standard error
    // appended to `stderr_path` (/dev/null when empty). Returns once the program has been
    // executed (an exec failure is reported) without waiting for it to finish.
    virtual LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& stderr_path) = 0;
};

// The real runner: posix_spawn for run(), a double fork for launch_detached().
class ProcessCommandRunner final : public CommandRunner {
public:
    // A command still running after `timeout` is killed (with everything in its process
    // group) and reported as timed out, so a hung init script cannot freeze the caller.
    explicit ProcessCommandRunner(std::chrono::milliseconds timeout = std::chrono::seconds(90));

    CommandResult run(const std::vector<std::string>& argv) override;
    LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& stderr_path) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace platform
