#include "platform/tests/service_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/daemon_pid.h"
#include "platform/process_probe.h"
#include "test_support/test_support.h"

namespace service_test {

std::string standin_daemon() {
    // The path comes from the VAM_STANDIN_VAMS macro, not from any search at run time.
    return VAM_STANDIN_VAMS;
}

std::string install_standin(const std::string& folder) {
    std::string target = folder + "/vams";
    std::filesystem::copy_file(standin_daemon(), target, std::filesystem::copy_options::overwrite_existing);
    // Mode 0755: the owner may do anything, and every other user may read and run the copy.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    return target;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is checked only after a failed poll. So `done` is called at least once even
        // with a zero limit, and a poll that succeeds just at the deadline still counts.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // With 20 ms between polls, the default 30 s limit allows roughly 1500 polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool standin_announced(const std::string& log, pid_t pid) {
    const std::string line = "stand-in vams " + std::to_string(pid) + " running";
    // The whole log is read again on each poll, so a line still being written is found once it
    // lands.
    return eventually([&] { return test_support::read_file(log).find(line) != std::string::npos; });
}

pid_t pid_in(const std::string& pid_file) {
    const auto contents = platform::read_pid_file(pid_file);
    // Every status other than Ok gives 0, and callers treat pid > 0 as "a daemon is named".
    return contents.status == platform::PidFileContents::Status::Ok ? contents.pid : 0;
}

// Read-only is enough for flock, and lets any user lock a file another user created.
FileLock::FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
        problem_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    // A non-blocking attempt is polled instead of a blocking flock so the wait stays bounded. If
    // the lock is not won in time, held_ stays false and problem_ says why.
    held_ = eventually([&] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }, std::chrono::seconds(120));
    if (!held_) problem_ = "another test run kept " + path + " locked for two minutes";
}

FileLock::~FileLock() {
    // Closing the descriptor drops the flock. When the open failed, fd_ is negative and nothing is
    // closed.
    if (fd_ >= 0) ::close(fd_);
}

DaemonCleanup::~DaemonCleanup() {
    // 0 means no readable pid file, so there is nothing to kill.
    const pid_t pid = pid_in(pid_file_);
    const platform::ProcProbe probe;
    // Checking the program as well as liveness keeps a pid now reused by an unrelated process from
    // being killed.
    if (pid > 0 && probe.runs_program(pid, program_)) {
        ::kill(pid, SIGKILL);
        // Waits up to 10 s for the killed process to vanish before the destructor returns.
        eventually([&] { return !probe.alive(pid); }, std::chrono::seconds(10));
    }
}

namespace {

platform::CommandResult scripted_result(const FakeCommandRunner& runner, const std::string& action) {
    const auto it = runner.results.find(action);
    // An action with no scripted result comes back as a command that never ran, so an unexpected
    // call shows up as an error.
    return it != runner.results.end() ? it->second : not_run("the fake has no answer for this command");
}

class FakeRunningCommand final : public platform::RunningCommand {
public:
    FakeRunningCommand(const FakeCommandRunner& runner, std::string action)
        : runner_(runner), action_(std::move(action)) {}
    std::optional<platform::CommandResult> outcome() override {
        // While the action is in `running` there is no outcome yet. Once a test removes it, the
        // next call returns the scripted result.
        if (runner_.running.count(action_) != 0) return std::nullopt;
        return scripted_result(runner_, action_);
    }

private:
    // A reference, so every started command depends on the runner staying alive.
    const FakeCommandRunner& runner_;
    std::string action_;
};

}  // namespace

platform::CommandResult FakeCommandRunner::run(const std::vector<std::string>& argv) {
    calls.push_back({argv, How::Run, {}});
    // The key is the last argument, so a privilege prefix such as sudo -n leaves the key
    // unchanged. An empty argv uses the empty key.
    return scripted_result(*this, argv.empty() ? "" : argv.back());
}

std::unique_ptr<platform::RunningCommand> FakeCommandRunner::start(const std::vector<std::string>& argv) {
    calls.push_back({argv, How::Start, {}});
    // The command keeps only the runner and its action and reads both again on every outcome()
    // call.
    return std::make_unique<FakeRunningCommand>(*this, argv.empty() ? "" : argv.back());
}

platform::LaunchResult FakeCommandRunner::launch_detached(const std::vector<std::string>& argv,
                                                          const std::string& stderr_path) {
    calls.push_back({argv, How::Detached, stderr_path});
    // The scripted `launch` is returned as it stands, so the test decides which pid the backend
    // believes it started.
    return launch;
}

platform::CommandResult exited(int code, std::string output) {
    platform::CommandResult result;
    // Marks a command that executed and exited with `code`, as opposed to one that could not be
    // run.
    result.ran = true;
    result.exit_code = code;
    result.output = std::move(output);
    return result;
}

// Only the error is filled in: a command that could not be run at all.
platform::CommandResult not_run(std::string error) {
    platform::CommandResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace service_test
