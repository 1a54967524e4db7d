// Helpers for the service-control tests: the stand-in daemon, bounded waiting, clean-up of
// daemons a failed test may leave, and fakes for the command runner and process probe.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/process_probe.h"

namespace service_test {

// The stand-in daemon built with the tests.
std::string standin_daemon();
// Copies the stand-in into `folder` as "vams" and returns that path. A copy, not a link, so
// /proc/PID/exe names the file in `folder`.
std::string install_standin(const std::string& folder);

// Waits until the stand-in `pid` has written its "running" line to `log`: from then on it has
// blocked SIGTERM, so a stop is seen through instead of killing it by the default action.
bool standin_announced(const std::string& log, pid_t pid);

// Polls `done` until it holds; false after `limit`. The limit only keeps a broken build from
// hanging the run, it is no expectation about speed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The process id in `pid_file`, 0 when there is none.
pid_t pid_in(const std::string& pid_file);

// An exclusive lock on `path` (flock), waited for up to two minutes: serialises tests that use
// something only one may use at a time, across test processes and build folders.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }
    const std::string& problem() const { return problem_; }  // why it is not held

private:
    int fd_;
    bool held_ = false;
    std::string problem_;
};

// On destruction, kills (SIGKILL) the process `pid_file` names if it still runs `program`,
// so a failing test leaves no daemon behind.
class DaemonCleanup {
public:
    DaemonCleanup(std::string pid_file, std::string program)
        : pid_file_(std::move(pid_file)), program_(std::move(program)) {}
    ~DaemonCleanup();
    DaemonCleanup(const DaemonCleanup&) = delete;
    DaemonCleanup& operator=(const DaemonCleanup&) = delete;

private:
    std::string pid_file_;
    std::string program_;
};

// Records every command; answers run() from `results` keyed by the last argument (the
// action, e.g. "status"), and launch_detached() with `launch`. A started command runs while
// its action is in `running`, then ends with its entry in `results`; it asks the runner each
// time, so the runner must outlive it.
class FakeCommandRunner final : public platform::CommandRunner {
public:
    enum class How { Run, Start, Detached };
    struct Call {
        std::vector<std::string> argv;
        How how = How::Run;
        std::string stderr_path;
    };
    std::vector<Call> calls;
    std::map<std::string, platform::CommandResult> results;
    std::set<std::string> running;
    platform::LaunchResult launch{4242, {}};

    platform::CommandResult run(const std::vector<std::string>& argv) override;
    std::unique_ptr<platform::RunningCommand> start(const std::vector<std::string>& argv) override;
    platform::LaunchResult launch_detached(const std::vector<std::string>& argv,
                                           const std::string& stderr_path) override;
};

// Live processes and the program each runs; every other pid is dead.
class FakeProcessProbe final : public platform::ProcessProbe {
public:
    std::map<pid_t, std::string> processes;
    bool alive(pid_t pid) const override { return processes.count(pid) != 0; }
    bool runs_program(pid_t pid, const std::string& program) const override {
        const auto it = processes.find(pid);
        return it != processes.end() && it->second == program;
    }
};

platform::CommandResult exited(int code, std::string output = {});
platform::CommandResult not_run(std::string error);

}  // namespace service_test
